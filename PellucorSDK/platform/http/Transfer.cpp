#include "PellucorSDK/platform/http/Transfer.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

#include <openssl/ssl.h>

#include "PellucorSDK/platform/ForkGuard.hpp"

namespace PellucorSDK::platform::http {

namespace {

constexpr long maximumRedirects = 16;

std::chrono::milliseconds idleLimitFor(const URLRequest& request, const SessionConfiguration& configuration)
{
    auto limit = configuration.requestTimeout;
    if (request.timeoutInterval.count() > 0 && (limit.count() <= 0 || request.timeoutInterval < limit)) {
        limit = request.timeoutInterval;
    }
    return limit;
}

std::string_view withoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

template <class Value>
void setOption(CURL* easy, CURLoption option, Value value)
{
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
        throw HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_FAILED_INIT,
                                           "The transfer could not be set up.");
    }
}

long milliseconds(std::chrono::milliseconds duration) { return static_cast<long>(duration.count()); }

bool isHTTPS(std::string_view url)
{
    constexpr std::string_view scheme = "https:";
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char expected, char actual) { return expected == std::tolower(static_cast<unsigned char>(actual)); });
}

} // namespace

Transfer::Transfer(std::shared_ptr<DataRequest::State> request, URLRequest urlRequest, const SessionConfiguration& configuration,
                   std::shared_ptr<TrustStore> trust)
    : request_(std::move(request)),
      urlRequest_(std::move(urlRequest)),
      trust_(std::move(trust)),
      idleLimit_(idleLimitFor(urlRequest_, configuration)),
      resourceLimit_(configuration.resourceTimeout),
      startedAt_(Clock::now()),
      lastActivity_(startedAt_),
      easy_(curl_easy_init()),
      maximumReplySize_(configuration.maximumReplySize)
{
    if (!easy_) {
        throw HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_FAILED_INIT,
                                           "The transfer could not be set up.");
    }
    configure();
}

Transfer::~Transfer()
{
    if (multi_ != nullptr) {
        // Leaving the multi handle may close the connection, and its TLS session with it.
        const ForkGuard section;
        curl_multi_remove_handle(multi_, easy_.get());
    }
}

void Transfer::attach(CURLM* multi)
{
    if (curl_multi_add_handle(multi, easy_.get()) != CURLM_OK) {
        throw HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_FAILED_INIT,
                                           "The transfer could not be started.");
    }
    multi_ = multi;
}

void Transfer::configure()
{
    CURL* easy = easy_.get();
    setOption(easy, CURLOPT_URL, urlRequest_.url.c_str());
    setOption(easy, CURLOPT_PRIVATE, this);
    setOption(easy, CURLOPT_ERRORBUFFER, errorText_.data());
    // Time-outs are enforced by the session's thread; libcurl must not use signals for them, and
    // no SIGPIPE may reach the host.
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    // Ending a transfer never waits for a name lookup still under way (libcurl's resolver thread
    // is let go instead of joined): a lookup can take minutes, and the transfer ends inside a
    // ForkGuard section, for which every fork waits.
    setOption(easy, CURLOPT_QUICK_EXIT, 1L);
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request made over HTTPS is never redirected to plain HTTP, where its body would travel in
    // clear and the reply could come from anyone on the way.
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, isHTTPS(urlRequest_.url) ? "https" : "http,https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(easy, CURLOPT_MAXREDIRS, maximumRedirects);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(easy, CURLOPT_ACCEPT_ENCODING, "");
    setOption(easy, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader);
    setOption(easy, CURLOPT_HEADERDATA, this);
    setOption(easy, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody);
    setOption(easy, CURLOPT_WRITEDATA, this);
    // Every socket is close-on-exec from the call that makes it: a program that another thread of
    // the host starts meanwhile must not inherit the payment connection.
    setOption(easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::openSocket);
    if (trust_) {
        configureTrust();
    }
    configureMethodAndBody();
    configureHeaders();
}

// Connections verify against the session's store instead of files that OpenSSL would open itself
// (see TrustStore). libcurl's own store cache is off: the session's store is that cache.
void Transfer::configureTrust()
{
    CURL* easy = easy_.get();
    setOption(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    if (trust_->holdsSystemBundle()) {
        // The system's bundle alone holds every system authority.
        setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    setOption(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::useTrustStore);
    setOption(easy, CURLOPT_SSL_CTX_DATA, this);
}

void Transfer::configureMethodAndBody()
{
    CURL* easy = easy_.get();
    const auto& method = urlRequest_.method;
    if (urlRequest_.body) {
        // The body goes out through the read callback, so that libcurl asks before sending it a
        // second time (see rewindBody).
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(urlRequest_.body->size()));
        setOption(easy, CURLOPT_READFUNCTION, &Transfer::readBody);
        setOption(easy, CURLOPT_READDATA, this);
        setOption(easy, CURLOPT_SEEKFUNCTION, &Transfer::rewindBody);
        setOption(easy, CURLOPT_SEEKDATA, this);
        if (method != "POST") {
            setOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "GET") {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        setOption(easy, CURLOPT_POSTFIELDS, "");
    } else {
        setOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

void Transfer::configureHeaders()
{
    std::vector<std::string> lines;
    for (const auto& header : urlRequest_.headers) {
        lines.push_back(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    // Headers libcurl would add on its own: no "Expect: 100-continue" wait, and no form content
    // type for a body the request did not type.
    if (!urlRequest_.headers.contains("Expect")) {
        lines.emplace_back("Expect:");
    }
    if (!urlRequest_.headers.contains("Content-Type")) {
        lines.emplace_back("Content-Type:");
    }
    for (const auto& line : lines) {
        curl_slist* const head = headerList_.release();
        curl_slist* const extended = curl_slist_append(head, line.c_str());
        headerList_.reset(extended != nullptr ? extended : head);
        if (extended == nullptr) {
            throw HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_OUT_OF_MEMORY,
                                               "The transfer could not be set up.");
        }
    }
    setOption(easy_.get(), CURLOPT_HTTPHEADER, headerList_.get());
}

std::size_t Transfer::readBody(char* buffer, std::size_t size, std::size_t count, void* transfer)
{
    auto& self = *static_cast<Transfer*>(transfer);
    const auto& body = *self.urlRequest_.body;
    const auto length = std::min(size * count, body.size() - self.bodySent_);
    std::memcpy(buffer, body.data() + self.bodySent_, length);
    self.bodySent_ += length;
    self.responseSinceBodySent_ = false;
    self.noteActivity();
    return length;
}

// libcurl rewinds the body to send it again. That is right after a reply asked for it (a 307 or
// 308 redirect), and wrong when a reused connection died before any reply: the service may
// already have the request, and it must never get it twice. So only the first case may rewind.
int Transfer::rewindBody(void* transfer, curl_off_t offset, int origin)
{
    auto& self = *static_cast<Transfer*>(transfer);
    if (offset != 0 || origin != SEEK_SET || !self.responseSinceBodySent_) {
        return CURL_SEEKFUNC_FAIL;
    }
    self.bodySent_ = 0;
    return CURL_SEEKFUNC_OK;
}

std::size_t Transfer::receiveHeader(char* buffer, std::size_t size, std::size_t count, void* transfer)
{
    auto& self = *static_cast<Transfer*>(transfer);
    const auto length = size * count;
    const auto line = withoutLineEnd(std::string_view(buffer, length));
    self.noteActivity();
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim reply): only the last one counts.
        self.responseSinceBodySent_ = true;
        self.response_.headers = HTTPHeaders();
        self.received_.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        try {
            self.response_.headers.add(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
        } catch (const std::bad_alloc&) {
            self.abort_ = Abort::outOfMemory;
            return 0;
        }
    }
    return length;
}

std::size_t Transfer::receiveBody(char* buffer, std::size_t size, std::size_t count, void* transfer)
{
    auto& self = *static_cast<Transfer*>(transfer);
    const auto length = size * count;
    self.noteActivity();
    // libcurl hands over the body after content decoding, so this counts what a compressed reply
    // really takes, and stops it as soon as it is too much.
    if (length > self.maximumReplySize_ - std::min(self.maximumReplySize_, self.received_.size())) {
        self.abort_ = Abort::replyTooLarge;
        return 0;
    }
    try {
        self.received_.append(buffer, length);
    } catch (const std::bad_alloc&) {
        self.abort_ = Abort::outOfMemory;
        return 0;
    }
    return length;
}

curl_socket_t Transfer::openSocket(void* /*unused*/, curlsocktype /*purpose*/, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called for each new TLS connection, before its handshake: the first one reads the store.
CURLcode Transfer::useTrustStore(CURL* /*easy*/, void* sslContext, void* transfer)
{
    auto& self = *static_cast<Transfer*>(transfer);
    try {
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), self.trust_->get());
        return CURLE_OK;
    } catch (const std::exception& error) {
        self.abort_ = Abort::trustUnavailable;
        try {
            self.trustFailure_ = error.what();
        } catch (const std::bad_alloc&) {
        }
        return CURLE_SSL_CACERT_BADFILE;
    }
}

std::optional<HTTPError> Transfer::abortError() const
{
    switch (abort_) {
    case Abort::replyTooLarge:
        return HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_FILESIZE_EXCEEDED,
                                            "The reply is longer than the limit of " +
                                                std::to_string(maximumReplySize_) + " bytes.");
    case Abort::outOfMemory:
        return HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_OUT_OF_MEMORY,
                                            "The reply could not be held in memory.");
    case Abort::trustUnavailable:
        return HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, CURLE_SSL_CACERT_BADFILE,
                                            "The trusted certificates could not be read: " + trustFailure_);
    case Abort::none:
        break;
    }
    return std::nullopt;
}

RequestOutcome Transfer::outcome(CURLcode result) const
{
    if (auto aborted = abortError(); aborted && result != CURLE_OK) {
        return outcome(std::move(*aborted));
    }
    if (result != CURLE_OK) {
        const std::string reason = errorText_[0] != '\0' ? errorText_.data() : curl_easy_strerror(result);
        return outcome(HTTPError::sessionTaskFailed(HTTPError::TaskFailure::transport, result, reason));
    }
    RequestOutcome ended{urlRequest_, response_, received_, std::nullopt};
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    ended.response->statusCode = static_cast<int>(status);
    char* url = nullptr;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
        ended.response->url = url;
    }
    return ended;
}

RequestOutcome Transfer::outcome(HTTPError error) const
{
    return RequestOutcome{urlRequest_, std::nullopt, std::nullopt, std::move(error)};
}

std::optional<HTTPError> Transfer::exceededTimeLimit(Clock::time_point now) const
{
    if (resourceLimit_.count() > 0 && now - startedAt_ >= resourceLimit_) {
        return HTTPError::sessionTaskFailed(HTTPError::TaskFailure::resourceTimeout, CURLE_OPERATION_TIMEDOUT,
                                            "The request timed out: the exchange took longer than " +
                                                std::to_string(milliseconds(resourceLimit_)) + " ms.");
    }
    if (idleLimit_.count() > 0 && now - lastActivity_ >= idleLimit_) {
        return HTTPError::sessionTaskFailed(HTTPError::TaskFailure::idleTimeout, CURLE_OPERATION_TIMEDOUT,
                                            "The request timed out: no data for " + std::to_string(milliseconds(idleLimit_)) +
                                                " ms.");
    }
    return std::nullopt;
}

Transfer::Clock::time_point Transfer::nextDeadline() const
{
    auto deadline = Clock::time_point::max();
    if (resourceLimit_.count() > 0) {
        deadline = std::min(deadline, startedAt_ + resourceLimit_);
    }
    if (idleLimit_.count() > 0) {
        deadline = std::min(deadline, lastActivity_ + idleLimit_);
    }
    return deadline;
}

} // namespace PellucorSDK::platform::http
