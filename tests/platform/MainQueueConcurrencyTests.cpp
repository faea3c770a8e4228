#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PellucorSDK/platform/MainQueue.hpp"

using PellucorSDK::platform::MainQueue;

// Producers on many threads while one thread serves: every task runs once, one at a time, and
// each producer's tasks run in the order it queued them.
TEST(MainQueueConcurrency, ManyProducersOneServer)
{
    constexpr int producers = 8;
    constexpr int tasksEach = 2000;
    std::vector<int> lastSeen(producers, -1); // touched by queue tasks only
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> finished{0};

    std::thread server([] { MainQueue::run(); });
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([&, producer] {
            for (int index = 0; index < tasksEach; ++index) {
                MainQueue::async([&, producer, index] {
                    if (running.fetch_add(1) != 0) {
                        ++overlaps;
                    }
                    if (lastSeen[producer] != index - 1) {
                        ++outOfOrder;
                    }
                    lastSeen[producer] = index;
                    ++finished;
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    MainQueue::async([] { MainQueue::stop(); });
    server.join();

    EXPECT_EQ(finished.load(), producers * tasksEach);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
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
