#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PellucorSDK/platform/MainQueue.hpp"

using PellucorSDK::platform::MainQueue;

namespace {

// Tasks queued from many producer threads at once; each notes whether it overlapped another task
// or ran out of its producer's order.
class ProducedTasks {
public:
    static constexpr int producers = 8;
    static constexpr int tasksEach = 2000;

    // Queues every producer's tasks and returns once the producers are done.
    void queueFromEveryProducer()
    {
        std::vector<std::thread> threads;
        for (int producer = 0; producer < producers; ++producer) {
            threads.emplace_back([this, producer] {
                for (int index = 0; index < tasksEach; ++index) {
                    MainQueue::async([this, producer, index] { run(producer, index); });
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }

    void expectEachRanOnceAloneAndInOrder() const
    {
        EXPECT_EQ(finished_.load(), producers * tasksEach);
        EXPECT_EQ(overlaps_.load(), 0);
        EXPECT_EQ(outOfOrder_.load(), 0);
    }

private:
    void run(int producer, int index)
    {
        if (running_.fetch_add(1) != 0) {
            ++overlaps_;
        }
        if (lastSeen_[producer] != index - 1) {
            ++outOfOrder_;
        }
        lastSeen_[producer] = index;
        ++finished_;
        running_.fetch_sub(1);
    }

    std::vector<int> lastSeen_ = std::vector<int>(producers, -1); // touched by queue tasks only
    std::atomic<int> running_{0};
    std::atomic<int> overlaps_{0};
    std::atomic<int> outOfOrder_{0};
    std::atomic<int> finished_{0};
};

} // namespace

// Producers on many threads while one thread serves: every task runs once, one at a time, and
// each producer's tasks run in the order it queued them.
TEST(MainQueueConcurrency, ManyProducersOneServer)
{
    ProducedTasks tasks;
    std::thread server([] { MainQueue::run(); });
    tasks.queueFromEveryProducer();
    MainQueue::async([] { MainQueue::stop(); });
    server.join();
    tasks.expectEachRanOnceAloneAndInOrder();
}

// Drains on one thread while another runs the queue: tasks never run two at a time, and the
// drains return instead of waiting for the run to end.
TEST(MainQueueConcurrency, DrainAndRunOnTwoThreadsStaySerial)
{
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> finished{0};
    constexpr int total = 5000;
    std::thread server([] { MainQueue::run(); });
    std::thread producer([&] {
        for (int index = 0; index < total; ++index) {
            MainQueue::async([&] {
                if (running.fetch_add(1) != 0) {
                    ++overlaps;
                }
                ++finished;
                running.fetch_sub(1);
            });
        }
    });
    while (finished.load() < total) {
        MainQueue::drain();
    }
    producer.join();
    MainQueue::stop();
    server.join();
    EXPECT_EQ(overlaps.load(), 0);
}

// An executor that runs each task at once, on the thread that queues it, with producers on many
// threads: the queue still hands tasks over one at a time, so they never overlap, and each
// producer's tasks run in the order it queued them.
TEST(MainQueueConcurrency, AnExecutorThatRunsTasksAtOnceStillRunsThemOneAtATimeInOrder)
{
    ProducedTasks tasks;
    MainQueue::setExecutor([](MainQueue::Task task) { task(); });
    tasks.queueFromEveryProducer();
    MainQueue::setExecutor({});
    tasks.expectEachRanOnceAloneAndInOrder();
}
