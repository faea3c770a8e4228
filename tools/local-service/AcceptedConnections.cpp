/*
 * Shuts down, in both directions, this process's connected sockets whose IPv4 local port is the
 * given one. It lists /proc/self/fd, parses each entry name as a descriptor number, keeps only
 * sockets that have a peer, and then compares their local port; an entry that fails any step is
 * skipped.
 */
#include "AcceptedConnections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace PellucorLocal {

namespace {

std::uint16_t localPort(int descriptor)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // A failed getsockname or a non-IPv4 address gives 0, which never equals a port the service
    // actually bound.
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(address.sin_port);
}

bool isConnectedSocket(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return false;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A listening socket has no peer, so getpeername fails on it and the server's own listener is
    // left open.
    return ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

} // namespace

void AcceptedConnections::shutDown(std::uint16_t port)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int descriptor = -1;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), descriptor);
        if (parsed.ec == std::errc() && isConnectedSocket(descriptor) && localPort(descriptor) == port) {
            ::shutdown(descriptor, SHUT_RDWR);
        }
    }
}

} // namespace PellucorLocal
