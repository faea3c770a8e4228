/*
 * Tests the rule that turns reachability flags into a yes or no, and the override that fixes what
 * the zero-address probe reports.
 */
#include <gtest/gtest.h>

#include "PellucorSDK/platform/Reachability.hpp"

using PellucorSDK::platform::Reachability;

TEST(Reachability, RuleTable)
{
    using R = Reachability;
    struct Case {
        std::optional<R::Flags> flags;
        bool reachable;
    };
    // Reachable on its own is enough. ConnectionRequired blocks it unless ConnectionOnTraffic or
    // ConnectionOnDemand is also set, and with on-demand, InterventionRequired blocks it again. No
    // case here without Reachable counts as reachable, including absent flags.
    const Case cases[] = {
        {std::nullopt, false},
        {R::Flags{0}, false},
        {R::Flags{R::Reachable}, true},
        {R::Flags{R::Reachable | R::IsDirect}, true},
        {R::Flags{R::ConnectionRequired}, false},
        {R::Flags{R::Reachable | R::ConnectionRequired}, false},
        {R::Flags{R::Reachable | R::ConnectionRequired | R::ConnectionOnTraffic}, true},
        {R::Flags{R::Reachable | R::ConnectionRequired | R::ConnectionOnDemand}, true},
        {R::Flags{R::Reachable | R::ConnectionRequired | R::ConnectionOnDemand | R::InterventionRequired}, false},
        {R::Flags{R::Reachable | R::InterventionRequired}, true},
        {R::Flags{R::ConnectionOnTraffic | R::ConnectionRequired}, false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(Reachability::isReachable(entry.flags), entry.reachable)
            << "flags " << (entry.flags ? std::to_string(*entry.flags) : "absent");
    }
}

TEST(Reachability, OverrideForcesTheProbeAndCanBeLifted)
{
    // An empty optional of Flags makes the probe report no flags, while the bare std::nullopt
    // further down lifts the override.
    Reachability::overrideForTesting(std::optional<Reachability::Flags>{});
    EXPECT_FALSE(Reachability::zeroAddressFlags());
    Reachability::overrideForTesting(Reachability::Flags{Reachability::Reachable});
    EXPECT_EQ(Reachability::zeroAddressFlags(), Reachability::Flags{Reachability::Reachable});
    Reachability::overrideForTesting(std::nullopt);
    // The real probe reads the routing tables of this machine; either answer is a valid reading.
    const auto flags = Reachability::zeroAddressFlags();
    ASSERT_TRUE(flags);
    // The real probe may or may not set Reachable, but any other bit fails this check.
    EXPECT_EQ(*flags & ~Reachability::Flags{Reachability::Reachable}, 0u);
}
