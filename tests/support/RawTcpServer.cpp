/*
 * A loopback TCP server: an acceptor thread hands each admitted connection to a worker thread that
 * runs the test's script on a Connection. A Connection reads requests by their head and
 * Content-Length, sends with non-blocking writes, and can pause or reset. Every socket wait is a
 * short poll slice that gives up once stopping_ is set. The mutex guards the connection count and
 * the recorded requests, and the condition variable wakes paused scripts when stop is called.
 * shutdown joins the acceptor before the workers, so workers_ has stopped growing while it is
 * walked.
 */
#include "RawTcpServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace PellucorTest {

namespace {

// Socket calls wait in slices of this length, so that a stop is seen soon.
constexpr int pollSliceMilliseconds = 20;
// readRequest gives up once more than 1 MiB has arrived without the end of a head, so pending_
// cannot grow without end.
constexpr std::size_t maximumHeadSize = 1 << 20;

// Non-blocking sockets keep recv and send from hanging. All waiting happens in poll, with a
// timeout.
void makeNonBlocking(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

std::string lowercase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// The Content-Length that a request head names, 0 when it names none.
std::size_t contentLength(std::string_view head)
{
    // Lowercasing the head lets the header name match in any letter case. The leading "\r\n" makes
    // it match only at the start of a line.
    const std::string lower = lowercase(head);
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    // 17 is the length of "\r\ncontent-length:", and spaces after the colon are skipped.
    // from_chars stops at the first non-digit and leaves length at 0 when nothing parses, so
    // "Content-Length: 42\r\n" gives 42.
    const auto value = lower.find_first_not_of(' ', at + 17);
    std::size_t length = 0;
    if (value != std::string::npos) {
        std::from_chars(lower.data() + value, lower.data() + lower.size(), length);
    }
    return length;
}

} // namespace

RawTcpServer::Connection::Connection(RawTcpServer& server, int descriptor) : server_(server), socket_(descriptor)
{
    makeNonBlocking(socket_.get());
}

RawTcpServer::Connection::~Connection() = default;

// Polls in 20 ms slices and rechecks the stop flag and the socket between them. A timeout or EINTR
// retries; any other poll error, or a stop, gives false.
bool RawTcpServer::Connection::waitFor(short events)
{
    while (!server_.stopping() && socket_.valid()) {
        pollfd watched{socket_.get(), events, 0};
        const int ready = poll(&watched, 1, pollSliceMilliseconds);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

std::string RawTcpServer::Connection::readRequest()
{
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    while (true) {
        if (headEnd == std::string::npos) {
            // The head end is searched for only until it is found. A 100-byte head with
            // Content-Length 10 then wants 100 + 4 + 10 = 114 bytes.
            headEnd = pending_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                wanted = headEnd + 4 + contentLength(std::string_view(pending_).substr(0, headEnd));
            } else if (pending_.size() > maximumHeadSize) {
                return {};
            }
        }
        if (headEnd != std::string::npos && pending_.size() >= wanted) {
            // Bytes beyond `wanted` stay in pending_ for the next call, so pipelined requests are
            // kept apart.
            std::string request = pending_.substr(0, wanted);
            pending_.erase(0, wanted);
            server_.record(request);
            return request;
        }
        if (!waitFor(POLLIN)) {
            return {};
        }
        const ssize_t received = recv(socket_.get(), buffer, sizeof buffer, 0);
        // 0 means the peer closed; EAGAIN or EINTR loops back to poll.
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
            return {};
        }
        if (received > 0) {
            pending_.append(buffer, static_cast<std::size_t>(received));
        }
    }
}

bool RawTcpServer::Connection::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!socket_.valid() || server_.stopping()) {
            return false;
        }
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in
        // the test process.
        const ssize_t sent = send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full send buffer waits for POLLOUT, and that wait also ends the write when the
            // server stops.
            if (!waitFor(POLLOUT)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool RawTcpServer::Connection::writeRepeated(std::string_view filler, std::size_t count)
{
    // The piece is built from whole repeats of filler, so the pattern continues unbroken from one
    // piece to the next.
    std::string piece;
    while (piece.size() < (1U << 20)) {
        piece += filler;
    }
    while (count > 0) {
        const auto length = std::min(count, piece.size());
        if (!write(std::string_view(piece).substr(0, length))) {
            return false;
        }
        count -= length;
    }
    return true;
}

bool RawTcpServer::Connection::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(server_.mutex_);
    // wait_for returns the predicate's value, so true means the server stopped. The negation
    // reports whether the full duration passed.
    return !server_.stopped_.wait_for(lock, duration, [this] { return server_.stopping(); });
}

void RawTcpServer::Connection::reset()
{
    if (!socket_.valid()) {
        return;
    }
    // SO_LINGER with l_onoff 1 and l_linger 0 makes the close abortive, so it sends a TCP reset.
    // socket_ is then emptied, so later calls see an invalid socket.
    const linger abort{1, 0};
    setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket_ = PellucorSDK::platform::FileDescriptor();
}

RawTcpServer::RawTcpServer(Script script) : RawTcpServer(std::move(script), Options{}) {}

RawTcpServer::RawTcpServer(Script script, Options options) : script_(std::move(script)), options_(options)
{
    listenerSocket_ = PellucorSDK::platform::FileDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int listener = listenerSocket_.get();
    if (listener < 0) {
        throw std::runtime_error("cannot open a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    makeNonBlocking(listener);
    // The acceptor starts last, once port_ and the listener are ready.
    acceptor_ = std::thread([this] { acceptConnections(); });
}

RawTcpServer::~RawTcpServer()
{
    shutdown();
}

void RawTcpServer::shutdown()
{
    stop();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

std::string RawTcpServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::size_t RawTcpServer::connectionCount() const
{
    const std::scoped_lock lock(mutex_);
    return connections_;
}

std::vector<std::string> RawTcpServer::requests() const
{
    const std::scoped_lock lock(mutex_);
    return requests_;
}

void RawTcpServer::stop()
{
    {
        const std::scoped_lock lock(mutex_);
        // stopping_ is set under the mutex so that a pause cannot test its predicate and begin
        // waiting between the store and notify_all, which would lose the wakeup.
        stopping_ = true;
    }
    stopped_.notify_all();
}

void RawTcpServer::record(std::string request)
{
    const std::scoped_lock lock(mutex_);
    requests_.push_back(std::move(request));
}

// Runs on its own thread until the server stops or its lifetime has passed; it alone touches workers_.
void RawTcpServer::acceptConnections()
{
    // The lifetime is counted from when the acceptor starts. Reaching it calls stop, which also
    // ends running scripts.
    const auto end = std::chrono::steady_clock::now() + options_.lifetime;
    while (!stopping_) {
        if (std::chrono::steady_clock::now() >= end) {
            stop();
            break;
        }
        pollfd watched{listenerSocket_.get(), POLLIN, 0};
        if (poll(&watched, 1, pollSliceMilliseconds) <= 0) {
            continue;
        }
        const int accepted = accept4(listenerSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped, for example a connection that the peer has already dropped.
        if (accepted < 0) {
            continue;
        }
        bool admitted = false;
        {
            const std::scoped_lock lock(mutex_);
            // connections_ is never decremented, so maximumConnections caps the total admitted
            // over the server's life, not those open at once.
            if (connections_ < options_.maximumConnections) {
                ++connections_;
                admitted = true;
            }
        }
        if (!admitted) {
            close(accepted);
            continue;
        }
        // Each worker owns its descriptor through its Connection, which closes the socket when the
        // script returns.
        workers_.emplace_back([this, accepted] { serve(accepted); });
    }
}

void RawTcpServer::serve(int descriptor)
{
    Connection connection(*this, descriptor);
    script_(connection);
}

} // namespace PellucorTest
