#pragma once

#include "PellucorSDK/platform/http/RequestInterceptor.hpp"

namespace PellucorSDK {

// The shared session's interceptor: gives every request its one header and never retries.
class SDKInterceptor final : public platform::http::RequestInterceptor {
public:
    // Sets "Content-Type: application/json" (a field of that name in any letter case is replaced
    // in its place) and prints the resulting headers after "\nAdapter Headers: ". Never fails.
    platform::http::URLRequest adapt(platform::http::URLRequest request) const override;

    // Always "do not retry, with this error", handing back the error it was asked about.
    platform::http::RetryResult retry(const platform::http::DataRequest& request,
                                      const platform::http::HTTPError& error) const override;
};

} // namespace PellucorSDK
