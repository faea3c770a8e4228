#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "RawTcpServer.hpp"

namespace PellucorTest {

// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, on plain sockets (RawTcpServer) so
// that ThreadSanitizer sees all of it (cpp-httplib's shared library is not instrumented).
// Connections are kept alive; every request gets the reply `answer` gives for its path. Stops in
// its destructor, and by itself after `lifetime`.
class CannedHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    using Answer = std::function<Reply(const std::string& path)>;

    explicit CannedHttpServer(Answer answer, std::chrono::milliseconds lifetime = std::chrono::seconds(60));

    std::string baseURL() const { return server_.baseURL(); }
    std::size_t requestCount() const { return server_.requests().size(); }

private:
    RawTcpServer server_;
};

} // namespace PellucorTest
