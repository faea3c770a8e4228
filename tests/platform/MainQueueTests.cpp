/*
 * Tests the process-wide main queue when it is served on the calling thread. run() serves until
 * stop(), and drain() serves only the tasks that were queued before it was called. Once an
 * executor is set, tasks go to it instead of staying in the queue. The queue is shared by every
 * test, so the fixture clears the executor and then drains until nothing runs, which hands each
 * test an empty queue that serves itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PellucorSDK/platform/MainQueue.hpp"

using PellucorSDK::platform::MainQueue;

namespace {

// Leaves the queue empty and served by itself for the next test.
class MainQueueTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Clearing the executor first keeps any later tasks in the queue itself, where the drain
        // loop below can reach them.
        MainQueue::setExecutor({});
        // One drain leaves behind the tasks queued by the tasks it ran, so the loop keeps draining
        // until a pass runs nothing.
        while (MainQueue::drain() > 0) {
        }
    }
};

} // namespace

TEST_F(MainQueueTest, RunServesInOrderOnTheCallingThreadUntilStop)
{
    std::vector<std::string> seen;
    // Outside run() and drain(), the test thread does not count as being on the queue.
    EXPECT_FALSE(MainQueue::isCurrent());
    MainQueue::async([&] { seen.push_back(MainQueue::isCurrent() ? "first on queue" : "first off queue"); });
    MainQueue::async([&] {
        seen.emplace_back("second");
        MainQueue::async([&] { seen.emplace_back("queued by a task"); });
    });
    MainQueue::async([&] {
        MainQueue::async([&] { seen.emplace_back("after stop"); });
        MainQueue::stop();
    });
    // Serves on this thread and returns once the stop requested by the third task takes effect.
    MainQueue::run();
    // The stop task was queued before the task that "second" queued, so run() ended first.
    EXPECT_EQ(seen, (std::vector<std::string>{"first on queue", "second"}));
    EXPECT_FALSE(MainQueue::isCurrent());
    // The two tasks left behind, "queued by a task" and then "after stop", run now in the order
    // they were queued.
    EXPECT_EQ(MainQueue::drain(), 2U);
    EXPECT_EQ(seen, (std::vector<std::string>{"first on queue", "second", "queued by a task", "after stop"}));
}

TEST_F(MainQueueTest, StopRequestedBeforeRunEndsTheNextRunOnly)
{
    // A stop made before any run is kept and ends the next run.
    MainQueue::stop();
    MainQueue::run(); // returns at once
    bool ran = false;
    MainQueue::async([&] {
        ran = true;
        MainQueue::stop();
    });
    // The previous run used up the earlier stop, so this run serves until the task makes its own
    // stop.
    MainQueue::run();
    EXPECT_TRUE(ran);
}

TEST_F(MainQueueTest, DrainRunsWhatWasQueuedAndLeavesWhatTasksQueue)
{
    int count = 0;
    MainQueue::async([&] {
        ++count;
        MainQueue::async([&] { ++count; });
    });
    MainQueue::async([&] { ++count; });
    // Only the two tasks queued before the call run; the task queued by the first one waits, so
    // count is 2 and not 3.
    EXPECT_EQ(MainQueue::drain(), 2U);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(MainQueue::drain(), 1U);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(MainQueue::drain(), 0U);
    MainQueue::async({}); // an empty task is ignored
    EXPECT_EQ(MainQueue::drain(), 0U);
}

TEST_F(MainQueueTest, ServingFromInsideATaskReturnsAtOnce)
{
    // Starts nonzero, so reading 0 below shows the value came from the nested drain itself.
    std::size_t nestedDrain = 99;
    bool nestedRunReturned = false;
    MainQueue::async([&] {
        MainQueue::async([] {});
        // The outer task is already being served here, so drain runs nothing and returns 0, and
        // run() returns instead of blocking.
        nestedDrain = MainQueue::drain();
        MainQueue::run();
        nestedRunReturned = true;
    });
    // Only the outer task counts; the empty task it queued runs in the last drain.
    EXPECT_EQ(MainQueue::drain(), 1U);
    EXPECT_EQ(nestedDrain, 0U);
    EXPECT_TRUE(nestedRunReturned);
    EXPECT_EQ(MainQueue::drain(), 1U);
}

TEST_F(MainQueueTest, ExecutorReceivesQueuedTasksFirstThenNewOnesInOrder)
{
    std::vector<MainQueue::Task> hostLoop;
    std::vector<std::string> seen;
    MainQueue::async([&] { seen.emplace_back("queued before"); });
    // Setting the executor hands it the task that was already queued, then each new task in order,
    // so hostLoop ends up with two.
    MainQueue::setExecutor([&](MainQueue::Task task) { hostLoop.push_back(std::move(task)); });
    MainQueue::async([&] { seen.push_back(MainQueue::isCurrent() ? "handed over, on queue" : "handed over, off queue"); });
    ASSERT_EQ(hostLoop.size(), 2U);
    EXPECT_EQ(MainQueue::drain(), 0U);
    for (const auto& task : hostLoop) {
        // Tasks run by the executor count as being on the queue, so isCurrent() is true inside
        // them.
        task();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"queued before", "handed over, on queue"}));

    // With the executor cleared, new tasks stay in the queue again and hostLoop stays at two.
    MainQueue::setExecutor({});
    MainQueue::async([&] { seen.emplace_back("kept again"); });
    EXPECT_EQ(hostLoop.size(), 2U);
    EXPECT_EQ(MainQueue::drain(), 1U);
    EXPECT_EQ(seen.back(), "kept again");
}

TEST_F(MainQueueTest, ExecutorThatRunsTasksAtOnceMayQueueFromThem)
{
    std::vector<int> seen;
    // A task run at once that queues another must not block; seen shows the outer task's step
    // first and the inner one's second.
    MainQueue::setExecutor([](MainQueue::Task task) { task(); });
    MainQueue::async([&] {
        seen.push_back(1);
        MainQueue::async([&] { seen.push_back(2); });
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(MainQueueExit, ProcessExitsCleanlyWithTasksPending)
{
    // The threadsafe style runs the death-test child by re-executing the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int index = 0; index < 100; ++index) {
                // Each task aborts if it runs, so exit code 0 shows that no pending task ran
                // during exit.
                MainQueue::async([text = std::string(1000, 'x')] { std::abort(); });
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
