#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PellucorTest {

// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, written with plain sockets so that
// ThreadSanitizer sees all of it (cpp-httplib's shared library is not instrumented). One thread per
// connection, connections kept alive; every request gets the reply `answer` gives for its path.
// Stops in its destructor, and by itself after `idleLimit` without a request.
class CannedHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    using Answer = std::function<Reply(const std::string& path)>;

    explicit CannedHttpServer(Answer answer, std::chrono::milliseconds idleLimit = std::chrono::seconds(60));
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    std::string baseURL() const;
    std::size_t requestCount() const { return requests_; }

private:
    void acceptConnections();
    void serveConnection(int connection);
    bool readRequest(int connection, std::string& path);

    Answer answer_;
    std::chrono::milliseconds idleLimit_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> requests_{0};
    std::atomic<std::chrono::steady_clock::rep> lastRequest_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace PellucorTest
