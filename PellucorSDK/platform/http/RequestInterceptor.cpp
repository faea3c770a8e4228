/*
 * Declines every failure, so an interceptor that does not override retry never retries.
 */
#include "PellucorSDK/platform/http/RequestInterceptor.hpp"

namespace PellucorSDK::platform::http {

RetryResult RequestInterceptor::retry(const DataRequest& /*request*/, const HTTPError& /*error*/) const
{
    return RetryResult::doNotRetry();
}

} // namespace PellucorSDK::platform::http
