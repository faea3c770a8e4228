// A host that forks: a call made in the child is served by a session of the child's own and ends
// in exactly one callback, while the parent's session (whose connections the child shares) goes on;
// forks on one thread never stop replies that the host's executor runs at once on another; a child
// is exiting only when its own thread is; and every process forked during an exit removes its own
// scratch directory when it exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "CallbackProbe.hpp"
#include "ForkedChild.hpp"
#include "LocalServiceProcess.hpp"
#include "TemporaryFolder.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"

using namespace PellucorSDK;
using namespace std::chrono_literals;
using PellucorTest::CallbackProbe;
using PellucorTest::ChildExit;
using PellucorTest::ForkingThread;
using PellucorTest::runInForkedChild;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";

PellucorSDKService facade()
{
    return PellucorSDKService(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                              PellucorTest::merchantPassphrase());
}

// One status call served from the calling thread; true when it ended in exactly one completion
// with the service's answer.
bool statusCallCompletes(const PellucorSDKService& sdk)
{
    CallbackProbe<GetDeeplinkStatusResponse> probe;
    sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    return probe.awaitExactlyOneCallback(std::chrono::seconds(30)) && probe.completions() == 1 &&
           probe.record()->responseDesc == "Unknown payment";
}

// The host's own event loop, turned by one thread of the host; the queue's tasks are handed to it.
class HostLoopThread {
public:
    HostLoopThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              while (!stopped_) {
                  changed_.wait(lock, [this] { return stopped_ || !posted_.empty(); });
                  while (!posted_.empty()) {
                      auto task = std::move(posted_.front());
                      posted_.pop_front();
                      lock.unlock();
                      task();
                      lock.lock();
                  }
              }
          })
    {
        platform::MainQueue::setExecutor([this](platform::MainQueue::Task task) {
            const std::scoped_lock lock(mutex_);
            posted_.push_back(std::move(task));
            changed_.notify_one();
        });
    }
    ~HostLoopThread()
    {
        platform::MainQueue::setExecutor({});
        {
            const std::scoped_lock lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    HostLoopThread(const HostLoopThread&) = delete;
    HostLoopThread& operator=(const HostLoopThread&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<platform::MainQueue::Task> posted_;
    bool stopped_ = false;
    std::thread thread_;
};

void expectChildSucceeded(const PellucorTest::ChildEnd& child) { EXPECT_TRUE(child.succeeded()) << child.description(); }

// Set in a child forked on the library's thread: the parent's other threads did not come along, so
// a leak check at the child's exit would take what they hold for leaks.
bool leakCheckOff = false;

// Where a callback run on the library's own thread forks, and what the child does then.
struct ForkOnTheLibraryThread {
    const char* name;
    // In the executor, before it runs the task; else in the completion.
    bool inTheExecutor;
    // Returns from the callback once its own call is answered; else leaves with _exit.
    bool childReturns;
};

// Waits, for at most `limit`, until `done` holds; gives whether it did.
bool awaitUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What a child forked during its parent's exit found, written where the test can read it.
struct ForkedDuringExit {
    PellucorTest::SharedProgress forked;
    PellucorTest::SharedProgress sawItselfExiting;
    PellucorTest::SharedProgress callAnswered;
    PellucorTest::SharedProgress callRefusedAtOnce;
    PellucorTest::SharedProgress endedWithZero;
};

// In a process forked during its parent's exit: notes whether it sees itself exiting and whether its
// one call is answered.
void callInAProcessForkedDuringExit(const ForkedDuringExit& seen, const PellucorSDKService& sdk)
{
    leakCheckOff = true;
    if (platform::ProcessLifetime::exiting()) {
        seen.sawItselfExiting.increment();
    }
    if (statusCallCompletes(sdk)) {
        seen.callAnswered.increment();
    }
    PellucorTest::reportProgress();
}

// Forks; the child runs `inChild` and then goes on from where fork() returned, while the parent waits
// for it and notes whether it ended with 0.
void forkAndAwait(const ForkedDuringExit& seen, const std::function<void()>& inChild)
{
    const PellucorTest::SharedProgress progress;
    const pid_t child = ::fork();
    if (child == 0) {
        progress.reportHere();
        inChild();
        return;
    }
    seen.forked.increment();
    if (child > 0 && PellucorTest::awaitChild(child, progress.counter(), {}).succeeded()) {
        seen.endedWithZero.increment();
    }
}

// A handler of the process's exit that runs after the library's exit steps (it was registered
// before the library's first use): in a process that a test arms, the exiting thread forks there.
const ForkedDuringExit* forkAtTheEndOfExit = nullptr;

struct ForkInAnExitHandler {
    ~ForkInAnExitHandler()
    {
        if (forkAtTheEndOfExit == nullptr) {
            return;
        }
        const auto& seen = *forkAtTheEndOfExit;
        forkAndAwait(seen, [&seen] {
            leakCheckOff = true;
            if (platform::ProcessLifetime::exiting()) {
                seen.sawItselfExiting.increment();
            }
            // A call made now ends at once, on this thread, in noInternetConnection.
            CallbackProbe<GetDeeplinkStatusResponse> probe;
            facade().getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
            const auto event = probe.event();
            if (probe.calls() == 1 && event && event->kind() == ErrorEvent::Kind::noInternetConnection) {
                seen.callRefusedAtOnce.increment();
            }
            PellucorTest::reportProgress();
        });
        // The child goes on with its exit from here.
    }
} forkInAnExitHandler;

} // namespace

// LeakSanitizer asks this before its check at exit.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return leakCheckOff ? 1 : 0; }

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

    expectChildSucceeded(runInForkedChild([&sdk] { return statusCallCompletes(sdk); }));

    platform::MainQueue::stop();
    server.join();
    EXPECT_TRUE(statusCallCompletes(sdk)) << "the parent's session no longer serves";
    EXPECT_EQ(service.stop(), 3);
}

// The parent hands the queue's tasks to its own loop; the child hands them to a loop of its own.
TEST(Fork, AChildThatServesTheQueueWithAnExecutorOfItsOwnGetsItsCallAnswered)
{
    PellucorTest::LocalServiceProcess service(checksumKey);
    const auto sdk = facade();
    const auto answeredOnTheLoop = [&sdk] {
        std::atomic<int> completions{0};
        std::atomic<int> failures{0};
        sdk.getDeeplinkStatus(
            "M1", "P2", "R3", [&completions](const GetDeeplinkStatusResponse&) { ++completions; },
            [&failures](const ErrorEvent&) { ++failures; });
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (completions + failures == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(50ms);
        return completions == 1 && failures == 0;
    };
    const HostLoopThread parentLoop;
    ASSERT_TRUE(answeredOnTheLoop());

    expectChildSucceeded(runInForkedChild(
        [&answeredOnTheLoop] {
            const HostLoopThread childLoop;
            return answeredOnTheLoop();
        }));

    EXPECT_TRUE(answeredOnTheLoop()) << "the parent's loop no longer gets its replies";
}

// An executor that runs each task at once: replies are opened on the thread that queues them (the
// session's), while another thread forks again and again.
TEST(Fork, RepliesThatTheExecutorRunsAtOnceAndForksOnAnotherThreadBothGoOn)
{
    PellucorTest::LocalServiceProcess service(checksumKey);
    // The parent's session thread has started and waits when the child is forked (a thread still
    // starting up may hold the sanitizer's allocator lock, which no child could then take).
    ASSERT_TRUE(statusCallCompletes(facade()));
    expectChildSucceeded(runInForkedChild(
        [] {
            platform::MainQueue::setExecutor([](platform::MainQueue::Task task) { task(); });
            const auto sdk = facade();
            constexpr int calls = 40;
            std::atomic<int> completions{0};
            std::atomic<int> failures{0};
            const ForkingThread forking;
            const PellucorTest::LoopBesideForks loop(forking, calls);
            for (int call = 0; call < calls; ++call) {
                sdk.getDeeplinkStatus(
                    "M1", "P" + std::to_string(call), "R",
                    [&completions](const GetDeeplinkStatusResponse&) {
                        ++completions;
                        PellucorTest::reportProgress();
                    },
                    [&failures](const ErrorEvent&) { ++failures; });
            }
            while (completions + failures < calls || loop.goOn(completions + failures)) {
                std::this_thread::sleep_for(1ms);
            }
            return completions == calls;
        },
        ChildExit::immediately));
}

TEST(Fork, OpensThatTheExecutorRunsAtOnceAndForksOnAnotherThreadBothGoOn)
{
    const std::string sealed = pkcs7Security::encryptText("{\"response_code\":\"00\"}", PellucorTest::merchantCertificate())
                                   .value_or("");
    ASSERT_FALSE(sealed.empty());
    expectChildSucceeded(runInForkedChild(
        [&sealed] {
            platform::MainQueue::setExecutor([](platform::MainQueue::Task task) { task(); });
            const std::string key = PellucorTest::merchantKeyText();
            const std::string passphrase = PellucorTest::merchantPassphrase();
            int opened = 0;
            int open = 0;
            const ForkingThread forking;
            for (const PellucorTest::LoopBesideForks loop(forking, 300); loop.goOn(open); ++open) {
                platform::MainQueue::async([&] {
                    opened += pkcs7Security::decryptText(sealed, key, passphrase).empty() ? 0 : 1;
                    PellucorTest::reportProgress();
                });
            }
            return opened == open;
        },
        ChildExit::immediately));
}

// An executor that runs each task at once puts every completion on the session's thread. A child
// forked there gets its own call answered (through the executor it inherited) while still inside
// the callback; once it returns, the copy of the session's thread ends the child instead of serving
// the parent's session: the parent's replies never run in the child, and the parent's next call is
// answered at once, not when the session's 60 s wait runs out.
TEST(Fork, AChildForkedOnTheLibrarysThreadIsAnsweredAndNeverServesTheParent)
{
    PellucorTest::LocalServiceProcess service(checksumKey);
    const auto sdk = facade();
    const pid_t parent = ::getpid();
    const ForkOnTheLibraryThread cases[] = {
        {"fork in the completion, the child leaves", false, false},
        {"fork in the completion, the child returns", false, true},
        {"fork in the executor, the child leaves", true, false},
        {"fork in the executor, the child returns", true, true},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const PellucorTest::SharedProgress progress;
        const PellucorTest::SharedProgress parentRepliesInAChild;
        std::atomic<bool> forkNext{false};
        std::atomic<pid_t> child{0};
        // Returns in the parent, and in the child only when it is to return from the callback.
        const auto forkHere = [&] {
            const pid_t forked = ::fork();
            if (forked != 0) {
                child = forked;
                return;
            }
            leakCheckOff = true;
            progress.reportHere();
            const bool answered = statusCallCompletes(sdk);
            PellucorTest::reportProgress();
            if (!answered || !scenario.childReturns) {
                ::_exit(answered ? 0 : 1);
            }
        };
        platform::MainQueue::setExecutor([&](platform::MainQueue::Task task) {
            if (scenario.inTheExecutor && forkNext.exchange(false)) {
                forkHere();
            }
            task();
        });
        constexpr int calls = 4;
        std::atomic<int> completions{0};
        std::atomic<int> failures{0};
        forkNext = true;
        for (int call = 0; call < calls; ++call) {
            sdk.getDeeplinkStatus(
                "M1", "P" + std::to_string(call), "R",
                [&](const GetDeeplinkStatusResponse&) {
                    if (::getpid() != parent) {
                        parentRepliesInAChild.increment();
                        return;
                    }
                    if (!scenario.inTheExecutor && forkNext.exchange(false)) {
                        forkHere();
                    }
                    ++completions;
                },
                [&failures](const ErrorEvent&) { ++failures; });
        }
        ASSERT_TRUE(PellucorTest::serveMainQueueUntil([&] { return completions + failures == calls; }, 30s));
        EXPECT_EQ(completions, calls);

        const auto nextCall = std::chrono::steady_clock::now();
        EXPECT_TRUE(statusCallCompletes(sdk));
        EXPECT_LT(std::chrono::steady_clock::now() - nextCall, 30s) << "the parent's call waited for the session's 60 s poll";

        ASSERT_GT(child.load(), 0);
        expectChildSucceeded(PellucorTest::awaitChild(child, progress.counter(), {}));
        EXPECT_EQ(parentRepliesInAChild.value(), 0U) << "the parent's replies ran in the child";
        platform::MainQueue::setExecutor({});
    }
}

// In a process of the fork-during-exit table: whether its exit handler has been called (set by the
// handler's test hook, in the process that armed it; the processes of the line inherit the hook,
// which does nothing in them), and whether the line of processes has been forked, which the hook
// and the completion wait for.
std::atomic<bool> exitHandlerCalled{false};
std::atomic<bool> lineForked{false};
pid_t processThatPausesItsExit = 0;

void pauseBeforeTheExitSteps()
{
    if (::getpid() != processThatPausesItsExit) {
        return;
    }
    exitHandlerCalled = true;
    awaitUntil([] { return lineForked.load(); }, 90s);
}

// When, in the exit of the main thread, a process forks.
enum class InTheExit {
    // Once the exit steps have begun; they wait for a completion running on the library's thread.
    duringTheSteps,
    // In the instant between the C library's call of the exit handler (which takes it off the list
    // that a child copies) and the beginning of the steps, widened by the handler's test hook.
    beforeTheStepsBegin,
};

// Where a process forks while its main thread is in exit(), which waits for a completion running on
// the library's thread.
struct ForkWhileAnotherThreadExits {
    const char* name;
    // The completion forks; else a plain thread of the host does, while the completion waits.
    bool inTheCompletion;
    // How many processes are forked in a line, each forking the next at once, before its first call.
    int generations;
    InTheExit when = InTheExit::duringTheSteps;
};

// Forks a line of `generations` processes: each forks the next at once, before its first use of the
// library, then makes one call. Those below the first leave through exit(); the first too, unless
// it is to go on from where fork() returned.
void forkALine(const ForkedDuringExit& seen, const PellucorSDKService& sdk, int generations, bool leaveThroughExit)
{
    forkAndAwait(seen, [&] {
        if (generations > 1) {
            forkALine(seen, sdk, generations - 1, true);
        }
        callInAProcessForkedDuringExit(seen, sdk);
        if (leaveThroughExit) {
            std::exit(0);
        }
    });
}

// The thread that exits is not in a child forked by another thread, so the child is not exiting,
// nor is any process it forks in turn: each one's call is answered, and each ends with 0 after its
// own exit steps, which remove its scratch directory, whatever instant of the exit it was forked in.
// A child forked in the completion returns into it, and its copy of the library's thread ends it;
// the others leave through exit().
TEST(Fork, ProcessesForkedWhileAnotherThreadExitsStartFresh)
{
    PellucorTest::LocalServiceProcess service(checksumKey);
    // The session's thread has started and waits when the process is forked (a thread still
    // starting up may hold the sanitizer's allocator lock, which no child could then take).
    ASSERT_TRUE(statusCallCompletes(facade()));
    const ForkWhileAnotherThreadExits cases[] = {
        {"the completion forks a child", true, 1},
        {"the completion forks a child, which forks a grandchild", true, 2},
        {"a plain thread forks a child, which forks a grandchild", false, 2},
        {"a plain thread forks a child, which forks a grandchild, before the exit steps begin", false, 2,
         InTheExit::beforeTheStepsBegin},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const PellucorTest::TemporaryFolder scratch("fork-while-exiting");
        const ForkedDuringExit seen;
        expectChildSucceeded(runInForkedChild([&]() -> bool {
            ::setenv("TMPDIR", scratch.path().c_str(), 1);
            platform::MainQueue::setExecutor([](platform::MainQueue::Task task) { task(); });
            if (scenario.when == InTheExit::beforeTheStepsBegin) {
                processThatPausesItsExit = ::getpid();
                platform::ProcessLifetime::runBeforeExitStepsForTesting(pauseBeforeTheExitSteps);
            }
            const auto sdk = facade();
            std::atomic<bool> inCompletion{false};
            // The exit handler's call, or the exit steps' beginning, for at most the stall limit.
            const auto awaitTheInstant = [&scenario] {
                return scenario.when == InTheExit::beforeTheStepsBegin
                    ? awaitUntil([] { return exitHandlerCalled.load(); }, 30s)
                    : awaitUntil([] { return platform::ProcessLifetime::exiting(); }, 30s);
            };
            const auto forkDuringExit = [&] {
                if (awaitTheInstant()) {
                    forkALine(seen, sdk, scenario.generations, !scenario.inTheCompletion);
                }
                lineForked = true;
            };
            sdk.getDeeplinkStatus(
                "M1", "P2", "R3",
                [&](const GetDeeplinkStatusResponse&) {
                    inCompletion = true;
                    if (scenario.inTheCompletion) {
                        forkDuringExit();
                    }
                    awaitUntil([] { return lineForked.load(); }, 90s);
                },
                [](const ErrorEvent&) {});
            if (!scenario.inTheCompletion) {
                std::thread(forkDuringExit).detach();
            }
            while (!inCompletion) {
                std::this_thread::sleep_for(1ms);
            }
            std::exit(0);
        },
            // Longer than the stall limit by which this process judges its own child.
            ChildExit::throughExit, {90s, 240s}));
        const auto processes = static_cast<std::uint64_t>(scenario.generations);
        ASSERT_EQ(seen.forked.value(), processes);
        EXPECT_EQ(seen.sawItselfExiting.value(), 0U);
        EXPECT_EQ(seen.callAnswered.value(), processes) << "a call was refused as if its process were exiting";
        EXPECT_EQ(seen.endedWithZero.value(), processes) << "a process did not end with 0";
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a scratch file or folder was left behind";
    }
}

// The thread that exits forks in an exit handler that runs after the library's exit steps: that
// child is exiting. A call it makes ends at once, and it finishes its exit.
TEST(Fork, AChildForkedByTheExitingThreadGoesOnExiting)
{
    PellucorTest::LocalServiceProcess service(checksumKey);
    ASSERT_TRUE(statusCallCompletes(facade()));
    const ForkedDuringExit seen;
    expectChildSucceeded(runInForkedChild([&] {
        forkAtTheEndOfExit = &seen;
        return true;
    }));
    ASSERT_EQ(seen.forked.value(), 1U);
    EXPECT_EQ(seen.sawItselfExiting.value(), 1U);
    EXPECT_EQ(seen.callRefusedAtOnce.value(), 1U);
    EXPECT_EQ(seen.endedWithZero.value(), 1U) << "the child did not finish its exit";
}
