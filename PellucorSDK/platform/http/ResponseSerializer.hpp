#pragma once

#include <optional>
#include <string>
#include <variant>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/HTTPURLResponse.hpp"

namespace PellucorSDK::platform::http {

// The two ways a reply body is read. An empty body is accepted only for the statuses 204 and 205.
class ResponseSerializer {
public:
    // The body as UTF-8 text, decoded from the charset the response declares, else ISO Latin 1
    // (also when the declared charset is unknown). Bytes the charset does not allow fail.
    static std::variant<std::string, HTTPError> text(const std::optional<HTTPURLResponse>& response,
                                                     const std::optional<std::string>& data);
    // Any JSON value, a bare top-level text, number, Boolean or null included; an accepted empty
    // body is JSON null.
    static std::variant<JSONValue, HTTPError> json(const std::optional<HTTPURLResponse>& response,
                                                   const std::optional<std::string>& data);

    static bool emptyBodyAllowed(const std::optional<HTTPURLResponse>& response);
};

} // namespace PellucorSDK::platform::http
