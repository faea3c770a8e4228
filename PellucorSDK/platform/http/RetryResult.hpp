#pragma once

#include <chrono>
#include <optional>

#include "PellucorSDK/platform/http/HTTPError.hpp"

namespace PellucorSDK::platform::http {

// The retry hook's answer about a failed request.
class RetryResult {
public:
    enum class Kind { retry, retryWithDelay, doNotRetry, doNotRetryWithError };

    static RetryResult retry() { return RetryResult(Kind::retry, {}, std::nullopt); }
    static RetryResult retryWithDelay(std::chrono::milliseconds delay) { return RetryResult(Kind::retryWithDelay, delay, std::nullopt); }
    static RetryResult doNotRetry() { return RetryResult(Kind::doNotRetry, {}, std::nullopt); }
    // Ends the request; its handlers receive a retry-declined failure carrying this error and the
    // error the hook was asked about.
    static RetryResult doNotRetryWithError(HTTPError error) { return RetryResult(Kind::doNotRetryWithError, {}, std::move(error)); }

    Kind kind() const noexcept { return kind_; }
    bool retries() const noexcept { return kind_ == Kind::retry || kind_ == Kind::retryWithDelay; }
    std::chrono::milliseconds delay() const noexcept { return delay_; }
    const std::optional<HTTPError>& error() const noexcept { return error_; }

private:
    RetryResult(Kind kind, std::chrono::milliseconds delay, std::optional<HTTPError> error)
        : kind_(kind), delay_(delay), error_(std::move(error))
    {
    }

    Kind kind_;
    std::chrono::milliseconds delay_;
    std::optional<HTTPError> error_;
};

} // namespace PellucorSDK::platform::http
