#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "ForkedChild.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"

using PellucorSDK::platform::ProcessLifetime;
using ExitStep = ProcessLifetime::ExitStep;

// Exit runs its steps in their fixed order, whatever order the parts of the library were first
// used in; a part first used once exit has passed its step takes that step at once.
TEST(ProcessLifetime, ExitStepsRunInTheirOrderWhateverOrderTheyWereAddedIn)
{
    int written[2];
    ASSERT_EQ(::pipe(written), 0);
    const auto child = PellucorTest::runInForkedChild(
        [&written] {
            ::close(written[0]);
            const auto note = [out = written[1]](std::string_view step) {
                static_cast<void>(::write(out, step.data(), step.size()));
            };
            ProcessLifetime::atExit(ExitStep::removeScratchFiles, [note] { note("scratch;"); });
            ProcessLifetime::atExit(ExitStep::stopSessions, [note] {
                note("sessions;");
                ProcessLifetime::atExit(ExitStep::closeMainQueue, [note] { note("late queue;"); });
            });
            ProcessLifetime::atExit(ExitStep::closeMainQueue, [note] {
                note(ProcessLifetime::exiting() ? "queue while exiting;" : "queue too early;");
            });
            return !ProcessLifetime::exiting();
        });
    ::close(written[1]);
    std::string steps;
    char buffer[256];
    for (ssize_t count = 0; (count = ::read(written[0], buffer, sizeof buffer)) > 0;) {
        steps.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(written[0]);

    EXPECT_TRUE(child.succeeded()) << child.description();
    EXPECT_EQ(steps, "queue while exiting;sessions;late queue;scratch;");
}
