#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/platform/http/CurlResources.hpp"
#include "PellucorSDK/platform/http/DataRequestState.hpp"
#include "PellucorSDK/platform/http/HTTPURLResponse.hpp"
#include "PellucorSDK/platform/http/RequestOutcome.hpp"
#include "PellucorSDK/platform/http/SessionConfiguration.hpp"
#include "PellucorSDK/platform/http/TrustStore.hpp"

namespace PellucorSDK::platform::http {

// One attempt of a request on libcurl: the easy handle with its options, the body going out and
// the response coming in, and the time limits. Used on the session's thread only; it is made and
// attached inside a ForkGuard section, and leaves libcurl inside one of its own.
class Transfer {
public:
    using Clock = std::chrono::steady_clock;

    // Throws HTTPError when libcurl cannot set the transfer up.
    Transfer(std::shared_ptr<DataRequest::State> request, URLRequest urlRequest, const SessionConfiguration& configuration,
             std::shared_ptr<TrustStore> trust);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Hands the transfer to the multi handle; it leaves it again when destroyed.
    void attach(CURLM* multi);
    CURL* handle() const noexcept { return easy_.get(); }
    const std::shared_ptr<DataRequest::State>& request() const noexcept { return request_; }

    // The outcome once libcurl reports the transfer done with this result.
    RequestOutcome outcome(CURLcode result) const;
    // The outcome when the transfer is ended early with this error.
    RequestOutcome outcome(HTTPError error) const;

    // The time-out error when a limit has passed at `now`.
    std::optional<HTTPError> exceededTimeLimit(Clock::time_point now) const;
    Clock::time_point nextDeadline() const;

private:
    static std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* transfer);
    static int rewindBody(void* transfer, curl_off_t offset, int origin);
    static std::size_t receiveHeader(char* buffer, std::size_t size, std::size_t count, void* transfer);
    static std::size_t receiveBody(char* buffer, std::size_t size, std::size_t count, void* transfer);
    static curl_socket_t openSocket(void* unused, curlsocktype purpose, curl_sockaddr* address);
    static CURLcode useTrustStore(CURL* easy, void* sslContext, void* transfer);

    void configure();
    void configureTrust();
    void configureMethodAndBody();
    void configureHeaders();
    void noteActivity() { lastActivity_ = Clock::now(); }
    std::optional<HTTPError> abortError() const;

    std::shared_ptr<DataRequest::State> request_;
    URLRequest urlRequest_;
    // The authorities this transfer's connections trust; none: libcurl's defaults.
    std::shared_ptr<TrustStore> trust_;
    // Why the store could not be read, when a connection asked for it and it could not.
    std::string trustFailure_;
    std::chrono::milliseconds idleLimit_;
    std::chrono::milliseconds resourceLimit_;
    Clock::time_point startedAt_;
    Clock::time_point lastActivity_;

    CurlEasy easy_;
    CurlList headerList_;
    CURLM* multi_ = nullptr;
    std::array<char, CURL_ERROR_SIZE> errorText_{};

    // Why a callback of ours ended the transfer early, if one did.
    enum class Abort { none, replyTooLarge, outOfMemory, trustUnavailable };

    std::size_t bodySent_ = 0;
    bool responseSinceBodySent_ = false;
    const std::size_t maximumReplySize_;
    Abort abort_ = Abort::none;
    HTTPURLResponse response_;
    std::string received_;
};

} // namespace PellucorSDK::platform::http
