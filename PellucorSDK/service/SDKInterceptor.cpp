/*
 * The session's interceptor: adapt forces a JSON content type on each outgoing request and logs
 * its headers; retry declines every failure.
 */
#include "PellucorSDK/service/SDKInterceptor.hpp"

#include "PellucorSDK/platform/Log.hpp"

namespace PellucorSDK {

platform::http::URLRequest SDKInterceptor::adapt(platform::http::URLRequest request) const
{
    // Set before logging, so the logged headers include it.
    request.headers.set("Content-Type", "application/json");
    platform::Log::line("\nAdapter Headers: " + request.headers.description() + "\n");
    return request;
}

platform::http::RetryResult SDKInterceptor::retry(const platform::http::DataRequest& /*request*/,
                                                  const platform::http::HTTPError& error) const
{
    return platform::http::RetryResult::doNotRetryWithError(error);
}

} // namespace PellucorSDK
