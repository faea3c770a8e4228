#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/platform/http/HTTPHeaders.hpp"

namespace PellucorSDK::platform::http {

// The status line and header fields of the final response (after redirects).
struct HTTPURLResponse {
    int statusCode = 0;
    std::string url;
    HTTPHeaders headers;

    // The charset parameter of the "Content-Type" field, if it names one.
    std::optional<std::string> textEncodingName() const;
};

} // namespace PellucorSDK::platform::http
