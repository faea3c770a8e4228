#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PellucorSDK/platform/FileDescriptor.hpp"

namespace PellucorTest {

// A TCP server on 127.0.0.1 and an ephemeral port that plays a script on every connection it
// accepts, for the faults an HTTP server library will not commit: a reset in the middle of a
// reply, a body shorter than its Content-Length, a reply that stalls or never ends.
//
// Bounded in every way: at most `maximumConnections` connections are served (later ones are
// closed at once), no socket call waits for long, and the server stops by itself once `lifetime`
// has passed. Stopping (also in the destructor) ends every script at its next socket call or pause.
class RawTcpServer {
public:
    class Connection;
    using Script = std::function<void(Connection&)>;

    struct Options {
        std::chrono::milliseconds lifetime = std::chrono::seconds(60);
        std::size_t maximumConnections = 32;
    };

    // One accepted connection as a script sees it. The socket closes when the script returns.
    class Connection {
    public:
        Connection(RawTcpServer& server, int descriptor);
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // Reads one HTTP request: its head and as many body bytes as its Content-Length names.
        // Empty when the peer closed first or the server stops.
        std::string readRequest();
        // Writes all the bytes; false when the peer has gone or the server stops.
        bool write(std::string_view bytes);
        // Writes `count` bytes of `filler`, repeated, in large pieces.
        bool writeRepeated(std::string_view filler, std::size_t count);
        // Waits, cut short when the server stops; true when the whole time passed.
        bool pause(std::chrono::milliseconds duration);
        // Aborts the connection with a TCP reset instead of an orderly close.
        void reset();
        // Bytes received that do not (yet) make a whole request.
        std::size_t unreadBytes() const noexcept { return pending_.size(); }

    private:
        bool waitFor(short events);

        RawTcpServer& server_;
        PellucorSDK::platform::FileDescriptor socket_;
        std::string pending_;
    };

    explicit RawTcpServer(Script script);
    RawTcpServer(Script script, Options options);
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    int port() const noexcept { return port_; }
    // "http://127.0.0.1:PORT"
    std::string baseURL() const;

    std::size_t connectionCount() const;
    // Every request that a script read, in order of arrival.
    std::vector<std::string> requests() const;

    void stop();
    // Stops and waits until every script has ended; what was recorded stays readable.
    void shutdown();
    bool stopping() const noexcept { return stopping_; }

private:
    void acceptConnections();
    void serve(int descriptor);
    void record(std::string request);

    const Script script_;
    const Options options_;
    PellucorSDK::platform::FileDescriptor listenerSocket_;
    int port_ = -1;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::size_t connections_ = 0;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace PellucorTest
