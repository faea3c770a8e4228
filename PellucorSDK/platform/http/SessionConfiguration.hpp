#pragma once

#include <chrono>
#include <cstddef>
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
    // Longest reply body, counted after any content decoding, as it arrives: a longer one ends
    // the transfer as a failure. Replies of the payment service are a few KiB; this bounds what a
    // hostile or broken peer (a compressed bomb, say) can make the process hold.
    std::size_t maximumReplySize = std::size_t{4} << 20U;
};

} // namespace PellucorSDK::platform::http
