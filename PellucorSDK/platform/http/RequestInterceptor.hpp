#pragma once

#include "PellucorSDK/platform/http/HTTPError.hpp"
#include "PellucorSDK/platform/http/RetryResult.hpp"
#include "PellucorSDK/platform/http/URLRequest.hpp"

namespace PellucorSDK::platform::http {

class DataRequest;

// The session's two hooks. Both run on the session's thread.
class RequestInterceptor {
public:
    virtual ~RequestInterceptor() = default;

    // Changes a URL request before it is sent. An exception fails the request (adaptation failed)
    // before anything is sent. Leaves the request as it is unless overridden.
    virtual URLRequest adapt(URLRequest request) const { return request; }

    // Asked about every failure of a request (including each reply handler whose reading fails)
    // before its handlers see it. Does not retry unless overridden.
    virtual RetryResult retry(const DataRequest& request, const HTTPError& error) const;
};

} // namespace PellucorSDK::platform::http
