#pragma once

#include <condition_variable>
#include <mutex>

namespace PellucorSDK::platform {

// The gate behind ForkGuard: counts the sections under way and the forks waiting for them. A fork
// waits until no section is under way and keeps new ones waiting until it is done. Its lock is
// only ever held to change the counts.
class ForkGate {
public:
    ForkGate() = default;
    ForkGate(const ForkGate&) = delete;
    ForkGate& operator=(const ForkGate&) = delete;

    // A section begins; waits while a fork is under way.
    void enter();
    void leave();

    // Before fork(): waits until no section is under way and keeps new ones waiting.
    void closeForFork();
    // After fork(), in the parent. A child starts with a gate of its own.
    void reopenAfterFork();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int sections_ = 0;
    int forks_ = 0;
};

} // namespace PellucorSDK::platform
