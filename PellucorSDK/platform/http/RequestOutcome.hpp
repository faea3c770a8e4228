#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/HTTPURLResponse.hpp"
#include "PellucorSDK/platform/http/URLRequest.hpp"

namespace PellucorSDK::platform::http {

// How one attempt of a request ended, before any reply handler has read it.
struct RequestOutcome {
    std::optional<URLRequest> request;
    std::optional<HTTPURLResponse> response;
    std::optional<std::string> data;
    std::optional<HTTPError> error;
};

} // namespace PellucorSDK::platform::http
