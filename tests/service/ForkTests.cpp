// A host that forks: a call made in the child is served by a session of the child's own and ends
// in exactly one callback, while the parent's session (whose connections the child shares) goes on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "CallbackProbe.hpp"
#include "LocalServiceProcess.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"

using namespace PellucorSDK;
using PellucorTest::CallbackProbe;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";

PellucorSDKService facade()
{
    return PellucorSDKService(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                              PellucorTest::merchantPassphrase());
}

// One status call; true when it ended in exactly one completion with the service's answer.
bool statusCallCompletes(const PellucorSDKService& sdk)
{
    CallbackProbe<GetDeeplinkStatusResponse> probe;
    sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    return probe.awaitExactlyOneCallback(std::chrono::seconds(30)) && probe.completions() == 1 &&
           probe.record()->responseDesc == "Unknown payment";
}

// Runs `child` in a forked child that exits with its result (through exit(), so the library's exit
// hooks run there too); a child that hangs is ended by an alarm. Gives the child's wait status.
template <class Child>
int inForkedChild(Child child)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        std::exit(child() ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(Fork, ACallInAForkedChildEndsInOneCallbackAndTheParentGoesOn)
{
    // The service runs in a process of its own, so the child inherits none of its threads.
    PellucorTest::LocalServiceProcess service(checksumKey);
    const auto sdk = facade();
    // The parent's session exists and has a kept-alive connection, and another thread of the
    // parent serves the main queue when the child is forked.
    ASSERT_TRUE(statusCallCompletes(sdk));
    std::thread server([] { platform::MainQueue::run(); });
    // Fork once that thread waits for work (a thread still starting up may hold the sanitizer's
    // allocator lock, which no child could then take).
    std::atomic<bool> serving{false};
    platform::MainQueue::async([&serving] { serving = true; });
    while (!serving) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const int status = inForkedChild([&sdk] { return statusCallCompletes(sdk); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "the child was killed by signal " + std::to_string(WTERMSIG(status))
                                : "the child exited with " + std::to_string(WEXITSTATUS(status)));

    platform::MainQueue::stop();
    server.join();
    EXPECT_TRUE(statusCallCompletes(sdk)) << "the parent's session no longer serves";
    EXPECT_EQ(service.stop(), 3);
}
