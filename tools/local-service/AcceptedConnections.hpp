#pragma once

#include <cstdint>

namespace PellucorLocal {

// The connections a server in this process accepted on a port of 127.0.0.1.
class AcceptedConnections {
public:
    AcceptedConnections() = delete;

    // Shuts down (both ways) every connected socket of this process whose local port is `port`.
    // A cpp-httplib worker waiting for the next request on a kept-alive connection then sees its
    // end at once, instead of holding up the server's stop until the keep-alive time has passed.
    static void shutDown(std::uint16_t port);
};

} // namespace PellucorLocal
