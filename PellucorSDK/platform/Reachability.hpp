#pragma once

#include <cstdint>
#include <optional>

namespace PellucorSDK::platform {

// Whether the zero address (any network) can be reached, read from the kernel's routing tables.
// A default route on an interface that is up counts as Reachable.
class Reachability {
public:
    enum Flag : std::uint32_t {
        TransientConnection = 1u << 0,
        Reachable = 1u << 1,
        ConnectionRequired = 1u << 2,
        ConnectionOnTraffic = 1u << 3,
        InterventionRequired = 1u << 4,
        ConnectionOnDemand = 1u << 5,
        IsLocalAddress = 1u << 16,
        IsDirect = 1u << 17,
    };
    using Flags = std::uint32_t;

    // The flags of the zero-address probe; nothing when the routing tables cannot be read.
    static std::optional<Flags> zeroAddressFlags();

    // Reachable, and either no connection is required or one is made on traffic or on demand
    // without user intervention.
    static bool isReachable(std::optional<Flags> flags);

    // Test seam: forces the answer of zeroAddressFlags() (an absent inner value: the probe fails);
    // std::nullopt restores the real probe.
    static void overrideForTesting(std::optional<std::optional<Flags>> flags);
};

} // namespace PellucorSDK::platform
