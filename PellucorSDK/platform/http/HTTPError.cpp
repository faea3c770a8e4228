/*
 * Builds each kind of HTTP client error through a named factory that fixes its kind, composes its
 * readable description and fills in only that kind's extra fields, leaving the others absent. The
 * private constructor sets just kind and description, so a factory adds a URL, status code,
 * transfer failure or the two retry errors afterwards.
 */
#include "PellucorSDK/platform/http/HTTPError.hpp"

#include <utility>

namespace PellucorSDK::platform::http {

HTTPError::HTTPError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

HTTPError HTTPError::invalidURL(std::string url)
{
    // The URL is quoted in the text before it is moved into url_; the order matters, as the move
    // leaves url unspecified.
    HTTPError error(Kind::invalidURL, "The URL is not valid: \"" + url + "\"");
    error.url_ = std::move(url);
    return error;
}

HTTPError HTTPError::createURLRequestFailed(std::string reason)
{
    return {Kind::createURLRequestFailed, "The URL request could not be made: " + reason};
}

HTTPError HTTPError::requestAdaptationFailed(std::string reason)
{
    return {Kind::requestAdaptationFailed, "The request could not be adapted: " + reason};
}

HTTPError HTTPError::sessionTaskFailed(TaskFailure failure, long code, std::string reason)
{
    HTTPError error(Kind::sessionTaskFailed, "The request failed: " + reason);
    error.taskFailure_ = failure;
    error.taskCode_ = code;
    return error;
}

HTTPError HTTPError::unacceptableStatusCode(int statusCode)
{
    // For 404 the description reads "The response status code 404 is not acceptable."
    HTTPError error(Kind::responseValidationFailed, "The response status code " + std::to_string(statusCode) + " is not acceptable.");
    error.statusCode_ = statusCode;
    return error;
}

HTTPError HTTPError::emptyBody()
{
    return {Kind::responseSerializationFailed, "The response could not be read: the body is empty."};
}

HTTPError HTTPError::textDecodingFailed(std::string charset)
{
    return {Kind::responseSerializationFailed, "The response could not be read as text in the charset " + charset + "."};
}

HTTPError HTTPError::jsonReadingFailed(std::string reason)
{
    return {Kind::responseSerializationFailed, "The response could not be read as JSON: " + reason};
}

HTTPError HTTPError::readingFailed(std::string reason)
{
    return {Kind::responseSerializationFailed, "The response could not be read: " + reason};
}

HTTPError HTTPError::requestRetryFailed(const HTTPError& retryError, const HTTPError& originalError)
{
    HTTPError error(Kind::requestRetryFailed, "The request failed and was not retried: " + retryError.description_ +
                                                  " (original error: " + originalError.description_ + ")");
    // Both errors are copied into shared, immutable storage, so copying this error shares them
    // instead of duplicating them.
    error.retryError_ = std::make_shared<const HTTPError>(retryError);
    error.originalError_ = std::make_shared<const HTTPError>(originalError);
    return error;
}

HTTPError HTTPError::sessionDeinitialized()
{
    return {Kind::sessionDeinitialized, "The session was closed before the request finished."};
}

bool HTTPError::isTimeout() const noexcept
{
    // Only the two timeout failures count; for any kind other than sessionTaskFailed taskFailure_
    // is empty and this is false.
    return taskFailure_ == TaskFailure::idleTimeout || taskFailure_ == TaskFailure::resourceTimeout;
}

} // namespace PellucorSDK::platform::http
