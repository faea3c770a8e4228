/*
 * Holds one service call's base URL, method, path, type and optional body, and builds the URL
 * request from them when the session asks.
 */
#include "PellucorSDK/service/RequestRouter.hpp"

#include "PellucorSDK/platform/http/URL.hpp"

namespace PellucorSDK {

RequestRouter::RequestRouter(std::string baseURL, std::string method, std::string path, ServiceApiType type,
                             std::optional<platform::JSONValue> params)
    : baseURL_(std::move(baseURL)), method_(std::move(method)), path_(std::move(path)), type_(type), params_(std::move(params))
{
}

platform::http::URLRequest RequestRouter::makeURLRequest() const
{
    // Parsing happens here, not in the constructor, so a bad base URL surfaces only when the
    // session builds the request.
    const auto url = platform::http::URL::parse(baseURL_).appendingPathComponent(path_);
    platform::http::URLRequest request;
    request.url = url.absoluteString();
    request.timeoutInterval = timeout;
    request.method = method_;
    if (params_) {
        request.body = platform::JSON::writePretty(*params_);
    }
    return request;
}

} // namespace PellucorSDK
