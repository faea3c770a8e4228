// Forks around the main queue: a child starts with an empty queue of its own, which it can serve,
// hand to an executor of its own and fork from again, whatever the parent's threads were doing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ForkedChild.hpp"
#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"

using PellucorSDK::platform::ForkGuard;
using PellucorSDK::platform::MainQueue;
using PellucorTest::ChildExit;
using PellucorTest::runInForkedChild;
using namespace std::chrono_literals;

namespace {

// A host's event loop at its simplest: what is posted runs when the loop turns.
class HostLoop {
public:
    MainQueue::Executor executor()
    {
        return [this](MainQueue::Task task) {
            const std::scoped_lock lock(mutex_);
            posted_.push_back(std::move(task));
        };
    }

    // Turns until `done` holds or `limit` has passed; gives whether `done` held.
    bool turnUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::deque<MainQueue::Task> turn;
            {
                const std::scoped_lock lock(mutex_);
                turn.swap(posted_);
            }
            for (const auto& task : turn) {
                task();
            }
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }

private:
    std::mutex mutex_;
    std::deque<MainQueue::Task> posted_;
};

bool forkAndExit() { return runInForkedChild([] { return true; }, ChildExit::immediately).succeeded(); }

} // namespace

// A daemon's double fork, from a process that served its queue before.
TEST(MainQueueFork, AChildForksAgainAfterTheParentDrainedTheQueue)
{
    MainQueue::drain();
    const auto child = runInForkedChild(forkAndExit, ChildExit::immediately);
    EXPECT_TRUE(child.succeeded()) << child.description();
}

TEST(MainQueueFork, AChildHandsItsTasksToAnExecutorOfItsOwn)
{
    HostLoop parentLoop;
    MainQueue::setExecutor(parentLoop.executor());
    MainQueue::async([] {});
    const auto child = runInForkedChild(
        [] {
            HostLoop childLoop;
            MainQueue::setExecutor(childLoop.executor());
            std::atomic<int> ran{0};
            MainQueue::async([&ran] { ++ran; });
            const bool served = childLoop.turnUntil([&ran] { return ran == 1; }, 30s);
            MainQueue::setExecutor({});
            return served;
        },
        ChildExit::immediately);
    MainQueue::setExecutor({});
    EXPECT_TRUE(child.succeeded()) << child.description();
    EXPECT_TRUE(parentLoop.turnUntil([] { return true; }, 0ms));
}

// An executor may run each task at once, on the thread that queues it. Here those tasks enter the
// library's fork-gated sections, as opening a reply does, while another thread forks in a loop.
TEST(MainQueueFork, TasksThatTheExecutorRunsAtOnceAndForksOnAnotherThreadBothGoOn)
{
    const auto scenario = runInForkedChild(
        [] {
            MainQueue::setExecutor([](MainQueue::Task task) { task(); });
            const PellucorTest::ForkingThread forking;
            const PellucorTest::LoopBesideForks loop(forking, 2000);
            int ran = 0;
            while (loop.goOn(ran)) {
                MainQueue::async([&ran] {
                    const ForkGuard section;
                    ++ran;
                    PellucorTest::reportProgress();
                });
            }
            return true;
        },
        ChildExit::immediately);
    EXPECT_TRUE(scenario.succeeded()) << scenario.description();
}
