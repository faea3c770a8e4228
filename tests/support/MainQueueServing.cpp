/*
 * Runs tasks from PellucorSDK's main queue on the calling thread, checking a condition after each
 * drain, until it holds or a deadline passes.
 */
#include "MainQueueServing.hpp"

#include <thread>

#include "PellucorSDK/platform/MainQueue.hpp"

namespace PellucorTest {

bool serveMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const std::size_t ran = PellucorSDK::platform::MainQueue::drain();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // It sleeps only after a drain that ran nothing, so queued work is served at once and an
        // idle wait does not spin.
        if (ran == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void serveMainQueueFor(std::chrono::milliseconds duration)
{
    serveMainQueueUntil([] { return false; }, duration);
}

} // namespace PellucorTest
