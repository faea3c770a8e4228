#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace PellucorTest {

// A request as the local server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = -1;

    // Value of the first header of that name (letter case ignored).
    std::optional<std::string> header(const std::string& name) const;
    std::size_t headerCount(const std::string& name) const;
};

// A real HTTP or HTTPS server on 127.0.0.1 and an ephemeral port, serving on its own threads.
// Each path has its handler (any method); other paths answer 404. Every request is recorded
// before its handler runs. The server stops in its destructor, and by itself once it has seen no
// request for `idleLimit`.
class LocalHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Options {
        bool https = false;
        // For HTTPS: the certificate and key files; the test service's pair when empty.
        std::string certificateFile;
        std::string keyFile;
        std::chrono::milliseconds idleLimit = std::chrono::seconds(60);
        std::size_t threads = 8;
        // Off: requests are only counted (for benchmarks that send very many).
        bool recordRequests = true;
    };

    LocalHttpServer();
    explicit LocalHttpServer(Options options);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    static LocalHttpServer https();

    // Sets the handler for requests to `path` (exact match).
    void on(const std::string& path, Handler handler);
    // A handler that answers with this status, body and content type.
    static Handler reply(int status, std::string body, std::string contentType = "application/json");

    int port() const noexcept { return port_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string baseURL() const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t requestCount(const std::string& path) const;
    // Waits until `count` requests have arrived, at most `limit`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

    // For slow handlers: sleeps for `duration`, or less when the server stops meanwhile. Returns
    // whether the whole duration passed.
    bool pause(std::chrono::milliseconds duration) const;

    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void watchIdleTime();

    Options options_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::atomic<bool> listening_{true};
    std::thread listener_;
    std::thread watchdog_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
    std::size_t requestCount_ = 0;
    std::chrono::steady_clock::time_point lastRequest_;
    bool stopping_ = false;
};

} // namespace PellucorTest
