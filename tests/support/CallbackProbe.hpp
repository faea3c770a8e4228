/*
 * Hands out two callbacks bound to one probe that count their calls, note whether the latest one
 * ran on the main queue and keep the latest value of each kind. All of this sits under one mutex,
 * so a test thread can read it while the callbacks run on other threads. A test passes
 * completion() and failureBlock() to one call, then awaitExactlyOneCallback() serves the main
 * queue until either of them has run.
 */
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "MainQueueServing.hpp"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"

namespace PellucorTest {

// Records the two callbacks of one call: how often each ran, on which queue, and with what.
template <class Record>
class CallbackProbe {
public:
    std::function<void(Record)> completion()
    {
        // The lambda captures this, so the probe must outlive every call that may still invoke it;
        // a second completion replaces the stored record.
        return [this](Record record) {
            const std::scoped_lock lock(mutex_);
            ++completions_;
            onMainQueue_ = PellucorSDK::platform::MainQueue::isCurrent();
            record_.emplace(std::move(record));
        };
    }

    std::function<void(PellucorSDK::ErrorEvent)> failureBlock()
    {
        return [this](PellucorSDK::ErrorEvent event) {
            const std::scoped_lock lock(mutex_);
            ++failures_;
            // Shared with completion, so this holds whether the most recent callback of either
            // kind ran on the main queue.
            onMainQueue_ = PellucorSDK::platform::MainQueue::isCurrent();
            event_.emplace(std::move(event));
        };
    }

    int calls() const
    {
        const std::scoped_lock lock(mutex_);
        return completions_ + failures_;
    }
    int completions() const
    {
        const std::scoped_lock lock(mutex_);
        return completions_;
    }
    int failures() const
    {
        const std::scoped_lock lock(mutex_);
        return failures_;
    }
    bool onMainQueue() const
    {
        const std::scoped_lock lock(mutex_);
        return onMainQueue_;
    }
    std::optional<PellucorSDK::ErrorEvent> event() const
    {
        const std::scoped_lock lock(mutex_);
        return event_;
    }
    std::optional<Record> record() const
    {
        const std::scoped_lock lock(mutex_);
        return record_;
    }

    // Serves the main queue until a callback ran, then a little longer to catch a second one.
    bool awaitExactlyOneCallback(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        if (!serveMainQueueUntil([this] { return calls() > 0; }, limit)) {
            return false;
        }
        // The extra 50 ms catch a late duplicate, or a failure after a completion, which makes
        // calls() 2 and the result false.
        serveMainQueueFor(std::chrono::milliseconds(50));
        return calls() == 1;
    }

private:
    mutable std::mutex mutex_;
    int completions_ = 0;
    int failures_ = 0;
    bool onMainQueue_ = false;
    std::optional<PellucorSDK::ErrorEvent> event_;
    std::optional<Record> record_;
};

} // namespace PellucorTest
