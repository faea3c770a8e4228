#include "PellucorSDK/platform/ForkGuard.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace PellucorSDK::platform {

namespace {

class Gate {
public:
    Gate() = default;
    explicit Gate(Gate* inherited) : inherited_(inherited) { }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void enter()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return forks_ == 0; });
        ++guards_;
    }

    void leave()
    {
        {
            const std::scoped_lock lock(mutex_);
            --guards_;
        }
        changed_.notify_all();
    }

    void closeForFork()
    {
        std::unique_lock lock(mutex_);
        ++forks_;
        changed_.wait(lock, [this] { return guards_ == 0; });
    }

    void reopenAfterFork()
    {
        {
            const std::scoped_lock lock(mutex_);
            --forks_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int guards_ = 0;
    int forks_ = 0;
    // In a forked child, the parent's gate: left as it was, never used again.
    [[maybe_unused]] Gate* inherited_ = nullptr;
};

// Replaced, never destroyed: guards may still be made while the process exits. A forked child
// gets a fresh gate, since the parent's may be locked, or waited on, by threads the child lacks.
std::atomic<Gate*> sharedGate { nullptr };

void beforeFork()
{
    if (Gate* const current = sharedGate.load()) {
        current->closeForFork();
    }
}

void afterForkInParent()
{
    if (Gate* const current = sharedGate.load()) {
        current->reopenAfterFork();
    }
}

void afterForkInChild() { sharedGate = new Gate(sharedGate.load()); }

// Set up without any thread waiting for another (as a function-local static would): a child
// forked in the middle of the setup must not wait for a thread it does not have.
Gate& gate()
{
    if (Gate* const current = sharedGate.load()) {
        return *current;
    }
    static std::atomic_flag handlersRegistered;
    if (!handlersRegistered.test_and_set()) {
        ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild);
    }
    auto* const fresh = new Gate;
    Gate* published = nullptr;
    if (!sharedGate.compare_exchange_strong(published, fresh)) {
        delete fresh;
        return *published;
    }
    return *fresh;
}

} // namespace

ForkGuard::ForkGuard() { gate().enter(); }

ForkGuard::~ForkGuard() { gate().leave(); }

} // namespace PellucorSDK::platform
