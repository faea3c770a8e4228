/*
 * Maps each service call to its path under the endpoint.
 */
#include "PellucorSDK/service/ServiceApiType.hpp"

namespace PellucorSDK {

std::string_view servicePath(ServiceApiType type) noexcept
{
    switch (type) {
    case ServiceApiType::startDeeplink:
        return "/start-deeplink-request";
    case ServiceApiType::getDeeplinkStatus:
        return "/get-deeplink-status";
    case ServiceApiType::cancelDeeplink:
        return "/cancel-deeplink";
    }
    // Reached only for a value outside the three enumerators, giving an empty view.
    return {};
}

} // namespace PellucorSDK
