#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/http/URLRequestConvertible.hpp"
#include "PellucorSDK/service/ServiceApiType.hpp"

namespace PellucorSDK {

// One call to the payment service, as the session turns it into its URL request.
class RequestRouter final : public platform::http::URLRequestConvertible {
public:
    static constexpr std::chrono::seconds timeout{60};

    // `params`, when present, is a JSON object: the members of the request body.
    RequestRouter(std::string baseURL, std::string method, std::string path, ServiceApiType type,
                  std::optional<platform::JSONValue> params);

    const std::string& baseURL() const noexcept { return baseURL_; }
    const std::string& method() const noexcept { return method_; }
    const std::string& path() const noexcept { return path_; }
    ServiceApiType type() const noexcept { return type_; }
    const std::optional<platform::JSONValue>& params() const noexcept { return params_; }

    // The base URL with the path appended, the method, a 60-second time-out and the parameters as
    // pretty-printed JSON (no body without them), and no header. Throws HTTPError::invalidURL
    // carrying the base URL when it is not a URL, and the JSON writer's error when the parameters
    // cannot be written.
    platform::http::URLRequest makeURLRequest() const override;

private:
    std::string baseURL_;
    std::string method_;
    std::string path_;
    ServiceApiType type_;
    std::optional<platform::JSONValue> params_;
};

} // namespace PellucorSDK
