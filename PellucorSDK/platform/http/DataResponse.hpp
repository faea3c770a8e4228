#pragma once

#include <optional>
#include <string>
#include <variant>

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/HTTPURLResponse.hpp"
#include "PellucorSDK/platform/http/URLRequest.hpp"

namespace PellucorSDK::platform::http {

// What one reply handler receives: the request as sent, the response and body if any arrived, and
// the handler's result, a value or the failure.
template <class Value>
struct DataResponse {
    std::optional<URLRequest> request;
    std::optional<HTTPURLResponse> response;
    std::optional<std::string> data;
    std::variant<Value, HTTPError> result;

    bool succeeded() const noexcept { return std::holds_alternative<Value>(result); }
    const Value* value() const noexcept { return std::get_if<Value>(&result); }
    const HTTPError* error() const noexcept { return std::get_if<HTTPError>(&result); }
};

} // namespace PellucorSDK::platform::http
