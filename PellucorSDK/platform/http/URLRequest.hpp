#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "PellucorSDK/platform/http/HTTPHeaders.hpp"

namespace PellucorSDK::platform::http {

// One HTTP request as the session sends it.
struct URLRequest {
    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    // Absent: the request has no body.
    std::optional<std::string> body;
    // The longest wait for further data; zero leaves it to the session's request time-out.
    std::chrono::milliseconds timeoutInterval{0};

    // The request as a command for the curl tool, one option a line, every argument quoted for
    // a POSIX shell, so it can be pasted to replay the request.
    std::string cURLDescription() const;

    bool operator==(const URLRequest&) const = default;
};

} // namespace PellucorSDK::platform::http
