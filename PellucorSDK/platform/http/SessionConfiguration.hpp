#pragma once

#include <chrono>
#include <memory>

#include "PellucorSDK/platform/http/RequestInterceptor.hpp"

namespace PellucorSDK::platform::http {

struct SessionConfiguration {
    // Idle limit: a request fails when no data moves for this long (connecting included). A URL
    // request's own, shorter time-out wins.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    // Limit on the whole exchange of one attempt, redirects included.
    std::chrono::milliseconds resourceTimeout = std::chrono::hours(24 * 7);
    // Adapts every request and answers every retry question; none means no change and no retry.
    std::shared_ptr<const RequestInterceptor> interceptor;
    // Connections open at once to one host; further requests wait for a free one.
    long maximumConnectionsPerHost = 6;
};

} // namespace PellucorSDK::platform::http
