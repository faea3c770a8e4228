#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace PellucorSDK::platform::http {

// Every failure of the HTTP client. Each has a readable description (what()). The retry-declined
// kind carries both the error the retry hook handed back and the error it was asked about, and is
// told apart from every other kind by its kind() alone.
class HTTPError : public std::exception {
public:
    enum class Kind {
        invalidURL,                  // the text is not a URL
        createURLRequestFailed,      // the request source threw while building the URL request
        requestAdaptationFailed,     // the interceptor's adapter threw
        sessionTaskFailed,           // transport failure, time-out, TLS failure, ...
        responseValidationFailed,    // the status code is not acceptable
        responseSerializationFailed, // the body cannot be read as asked (empty, not text, not JSON)
        requestRetryFailed,          // the retry hook declined and handed back an error
        sessionDeinitialized,        // the session went away while the request was in flight
    };

    // What a transfer failure is about, for the session task kind.
    enum class TaskFailure { transport, idleTimeout, resourceTimeout };

    static HTTPError invalidURL(std::string url);
    static HTTPError createURLRequestFailed(std::string reason);
    static HTTPError requestAdaptationFailed(std::string reason);
    static HTTPError sessionTaskFailed(TaskFailure failure, long code, std::string reason);
    static HTTPError unacceptableStatusCode(int statusCode);
    static HTTPError emptyBody();
    static HTTPError textDecodingFailed(std::string charset);
    static HTTPError jsonReadingFailed(std::string reason);
    static HTTPError readingFailed(std::string reason);
    static HTTPError requestRetryFailed(const HTTPError& retryError, const HTTPError& originalError);
    static HTTPError sessionDeinitialized();

    Kind kind() const noexcept { return kind_; }
    bool isRequestRetryFailed() const noexcept { return kind_ == Kind::requestRetryFailed; }
    bool isTimeout() const noexcept;

    // The URL text of invalidURL.
    const std::optional<std::string>& url() const noexcept { return url_; }
    // The status code of responseValidationFailed.
    std::optional<int> statusCode() const noexcept { return statusCode_; }
    // The transport's own code of sessionTaskFailed (a libcurl code).
    std::optional<long> taskCode() const noexcept { return taskCode_; }
    std::optional<TaskFailure> taskFailure() const noexcept { return taskFailure_; }
    // The two errors of requestRetryFailed; null for every other kind.
    const HTTPError* retryError() const noexcept { return retryError_.get(); }
    const HTTPError* originalError() const noexcept { return originalError_.get(); }

    const std::string& localizedDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    HTTPError(Kind kind, std::string description);

    Kind kind_;
    std::string description_;
    std::optional<std::string> url_;
    std::optional<int> statusCode_;
    std::optional<long> taskCode_;
    std::optional<TaskFailure> taskFailure_;
    std::shared_ptr<const HTTPError> retryError_;
    std::shared_ptr<const HTTPError> originalError_;
};

} // namespace PellucorSDK::platform::http
