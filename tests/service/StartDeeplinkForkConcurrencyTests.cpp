// Children forked while other threads start deeplinks, each of which formats its amount in the
// process's locale on the way, start deeplinks of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ForkedChild.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/Reachability.hpp"

using namespace PellucorSDK;
using PellucorTest::ChildExit;
using PellucorTest::runInForkedChild;

namespace {

// A deeplink whose call ends at once: the probe reports the network unreachable, after the amount
// has been formatted for the checksum. True when it ended in noInternetConnection.
bool startDeeplinkEndsAtOnce(const PellucorSDKService& sdk)
{
    bool unreachable = false;
    sdk.startDeeplink(std::make_shared<Merchant>("M1", "https://shop.example/back"),
                      std::make_shared<Transaction>("R3", "AGENT", "Tea", "1,250.50", "EUR"),
                      std::make_shared<Buyer>("b@mail.example", "+1555", "en", false), {},
                      [&unreachable](const ErrorEvent& event) {
                          unreachable = event.kind() == ErrorEvent::Kind::noInternetConnection;
                      });
    return unreachable;
}

} // namespace

TEST(StartDeeplinkFork, ChildrenForkedWhileOtherThreadsFormatAmountsStartDeeplinks)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "this AddressSanitizer's allocator is not fork-safe: a child forked while another thread "
                    "allocates can hang inside it; the ThreadSanitizer run covers this test";
#endif
    platform::Reachability::overrideForTesting(std::optional<platform::Reachability::Flags>{0});
    const PellucorSDKService sdk(false, "checksum-key", PellucorTest::serviceCertificate(),
                                 PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    ASSERT_TRUE(startDeeplinkEndsAtOnce(sdk));

    std::atomic<bool> stop{false};
    std::atomic<int> parentCalls{0};
    std::vector<std::thread> threads;
    for (int caller = 0; caller < 4; ++caller) {
        threads.emplace_back([&] {
            while (!stop) {
                parentCalls += startDeeplinkEndsAtOnce(sdk) ? 1 : 0;
            }
        });
    }
    // Busy threads beside them, so that the callers are often preempted midway.
    const unsigned busy = std::max(2U, std::thread::hardware_concurrency());
    for (unsigned index = 0; index < busy; ++index) {
        threads.emplace_back([&stop] {
            while (!stop) {
            }
        });
    }
    constexpr int forks = 100;
    int hung = 0;
    int failed = 0;
    // Each hung child costs the stall limit: three tell enough.
    for (int index = 0; index < forks && hung < 3; ++index) {
        const auto child = runInForkedChild([&sdk] { return startDeeplinkEndsAtOnce(sdk); }, ChildExit::immediately);
        hung += child.hung ? 1 : 0;
        failed += !child.hung && !child.succeeded() ? 1 : 0;
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    platform::Reachability::overrideForTesting(std::nullopt);

    EXPECT_EQ(hung, 0) << "of " << forks << " children";
    EXPECT_EQ(failed, 0) << "of " << forks << " children";
    EXPECT_GT(parentCalls.load(), 0);
}
