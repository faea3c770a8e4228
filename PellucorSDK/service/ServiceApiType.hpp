#pragma once

#include <string_view>

namespace PellucorSDK {

// The three calls of the payment service.
enum class ServiceApiType {
    startDeeplink,
    getDeeplinkStatus,
    cancelDeeplink,
};

// The path of the call under the endpoint, with its leading "/".
std::string_view servicePath(ServiceApiType type) noexcept;

} // namespace PellucorSDK
