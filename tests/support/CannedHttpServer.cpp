#include "CannedHttpServer.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PellucorTest {

namespace {

constexpr int pollMilliseconds = 20;

std::string reasonFor(int status) { return status == 200 ? "OK" : "Status"; }

} // namespace

CannedHttpServer::CannedHttpServer(Answer answer, std::chrono::milliseconds idleLimit)
    : answer_(std::move(answer)), idleLimit_(idleLimit), lastRequest_(std::chrono::steady_clock::now().time_since_epoch().count())
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("The canned test server cannot listen on 127.0.0.1.");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptConnections(); });
}

CannedHttpServer::~CannedHttpServer()
{
    stopping_ = true;
    acceptor_.join();
    const std::scoped_lock lock(mutex_);
    for (auto& connection : connections_) {
        connection.join();
    }
    ::close(listener_);
}

std::string CannedHttpServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void CannedHttpServer::acceptConnections()
{
    while (!stopping_) {
        const auto idleFor = std::chrono::steady_clock::now().time_since_epoch().count() - lastRequest_.load();
        if (std::chrono::steady_clock::duration(idleFor) > idleLimit_) {
            stopping_ = true;
            return;
        }
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, pollMilliseconds) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            const std::scoped_lock lock(mutex_);
            connections_.emplace_back([this, connection] { serveConnection(connection); });
        }
    }
}

void CannedHttpServer::serveConnection(int connection)
{
    std::string path;
    while (readRequest(connection, path)) {
        ++requests_;
        lastRequest_ = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto reply = answer_(path);
        const std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) +
                                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                     "\r\n\r\n" + reply.body;
        if (::send(connection, response.data(), response.size(), MSG_NOSIGNAL) < 0) {
            break;
        }
    }
    ::close(connection);
}

bool CannedHttpServer::readRequest(int connection, std::string& path)
{
    std::string received;
    std::size_t needed = std::string::npos;
    char buffer[4096];
    while (received.size() < needed) {
        pollfd waiting{connection, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, pollMilliseconds);
        if (stopping_ || ready < 0) {
            return false;
        }
        if (ready == 0) {
            continue;
        }
        const auto count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return false;
        }
        received.append(buffer, static_cast<std::size_t>(count));
        const auto headersEnd = received.find("\r\n\r\n");
        if (headersEnd != std::string::npos && needed == std::string::npos) {
            const auto lengthField = received.find("Content-Length: ");
            const auto bodyLength = lengthField < headersEnd ? std::stoul(received.substr(lengthField + 16)) : 0UL;
            needed = headersEnd + 4 + bodyLength;
        }
    }
    const auto pathStart = received.find(' ') + 1;
    path = received.substr(pathStart, received.find(' ', pathStart) - pathStart);
    return true;
}

} // namespace PellucorTest
