#include "LocalHttpServer.hpp"

#include <algorithm>
#include <stdexcept>

#include "AcceptedConnections.hpp"
#include "TestKeys.hpp"

namespace PellucorTest {

namespace {

bool sameName(const std::string& left, const std::string& right)
{
    // Header names compare case-insensitively, and ranges::equal also requires equal lengths, so
    // "Host" matches "host" but not "Hosts".
    return std::ranges::equal(left, right, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

std::unique_ptr<httplib::Server> makeServer(const LocalHttpServer::Options& options)
{
    if (!options.https) {
        return std::make_unique<httplib::Server>();
    }
    // Empty paths fall back to the test keys service.crt and service.key.
    const auto certificate = options.certificateFile.empty() ? keyPath("service.crt") : options.certificateFile;
    const auto key = options.keyFile.empty() ? keyPath("service.key") : options.keyFile;
    return std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    const auto found = std::ranges::find_if(headers, [&name](const auto& field) { return sameName(field.first, name); });
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t RecordedRequest::headerCount(const std::string& name) const
{
    return static_cast<std::size_t>(std::ranges::count_if(headers, [&name](const auto& field) { return sameName(field.first, name); }));
}

LocalHttpServer::LocalHttpServer() : LocalHttpServer(Options{}) {}

LocalHttpServer::LocalHttpServer(Options options) : options_(std::move(options)), server_(makeServer(options_))
{
    if (!server_->is_valid()) {
        throw std::runtime_error("The local test server cannot be made (certificate or key unreadable).");
    }
    const auto threads = options_.threads;
    // The server calls this for its worker pool, so options_.threads sets how many requests are
    // handled at once.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // A busy client may be slow between the steps of a TLS handshake or before its request.
    server_->set_read_timeout(60);
    // Idle connections are kept long enough that a client reusing one rarely meets its close;
    // stop() ends them at once.
    server_->set_keep_alive_timeout(5);
    // Replies leave at once instead of waiting on the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    const auto route = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    const std::string anyPath = ".*";
    // The pattern ".*" sends every path of these six methods to handle(), which does its own
    // lookup.
    server_->Get(anyPath, route);
    server_->Post(anyPath, route);
    server_->Put(anyPath, route);
    server_->Patch(anyPath, route);
    server_->Delete(anyPath, route);
    server_->Options(anyPath, route);
    // bind_to_any_port returns the chosen port, or a non-positive value when binding fails.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("The local test server cannot listen on 127.0.0.1.");
    }
    lastRequest_ = std::chrono::steady_clock::now();
    listener_ = std::thread([this] {
        server_->listen_after_bind();
        // Cleared once listen_after_bind returns, which ends the retry loop in stop().
        listening_ = false;
    });
    watchdog_ = std::thread([this] { watchIdleTime(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

LocalHttpServer LocalHttpServer::https()
{
    Options options;
    options.https = true;
    return LocalHttpServer(options);
}

void LocalHttpServer::on(const std::string& path, Handler handler)
{
    const std::scoped_lock lock(mutex_);
    handlers_[path] = std::move(handler);
}

LocalHttpServer::Handler LocalHttpServer::reply(int status, std::string body, std::string contentType)
{
    return [status, body = std::move(body), contentType = std::move(contentType)](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!body.empty()) {
            response.set_content(body, contentType);
        }
    };
}

std::string LocalHttpServer::baseURL() const
{
    return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LocalHttpServer::handle(const httplib::Request& request, httplib::Response& response)
{
    Handler handler;
    {
        const std::scoped_lock lock(mutex_);
        ++requestCount_;
        if (options_.recordRequests) {
            RecordedRequest recorded{request.method, request.path, {}, request.body, request.remote_port};
            for (const auto& [name, value] : request.headers) {
                // cpp-httplib adds these itself; they were not sent.
                if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                    continue;
                }
                recorded.headers.emplace_back(name, value);
            }
            requests_.push_back(std::move(recorded));
        }
        // Each request pushes the watchdog's deadline out by the idle limit.
        lastRequest_ = std::chrono::steady_clock::now();
        const auto found = handlers_.find(request.path);
        if (found != handlers_.end()) {
            // The handler is copied so that it runs after the lock is released, and a slow handler
            // then does not hold up the recording of other requests or the getters.
            handler = found->second;
        }
    }
    // Wakes waitForRequests callers and the watchdog, which then recomputes its deadline.
    changed_.notify_all();
    if (handler) {
        handler(request, response);
    } else {
        // A path with no handler gets 404 with no body, but it was still counted and recorded.
        response.status = 404;
    }
}

std::vector<RecordedRequest> LocalHttpServer::requests() const
{
    const std::scoped_lock lock(mutex_);
    return requests_;
}

std::size_t LocalHttpServer::requestCount() const
{
    const std::scoped_lock lock(mutex_);
    return requestCount_;
}

std::size_t LocalHttpServer::requestCount(const std::string& path) const
{
    const std::scoped_lock lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(requests_, [&path](const auto& request) { return request.path == path; }));
}

bool LocalHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    // Compares against requestCount_, which counts every request, so this also works with
    // recordRequests off.
    return changed_.wait_for(lock, limit, [&] { return requestCount_ >= count; });
}

bool LocalHttpServer::pause(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(mutex_);
    // Returns false when stop() ends the wait early, and true after the full duration.
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void LocalHttpServer::stop()
{
    {
        const std::scoped_lock lock(mutex_);
        // Only the first call goes on; later ones, such as the destructor's after the watchdog has
        // stopped the server, return at once.
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    changed_.notify_all();
    // stop() only takes effect once the server listens, so repeat it until the listener is done.
    while (listening_) {
        server_->stop();
        PellucorLocal::AcceptedConnections::shutDown(static_cast<std::uint16_t>(port_));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LocalHttpServer::watchIdleTime()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto deadline = lastRequest_ + options_.idleLimit;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The lock is released first because stop() takes the same mutex.
            lock.unlock();
            stop();
            return;
        }
        // Woken early by any request or by stop(), after which the loop checks stopping_ and a
        // deadline moved by lastRequest_. For example, with an idle limit of 30 s, a request at 20
        // s moves the deadline from 30 s to 50 s.
        changed_.wait_until(lock, deadline);
    }
}

} // namespace PellucorTest

