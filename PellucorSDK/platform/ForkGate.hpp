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

    // Before fork(): waits until no section is under way and keeps new ones waiting, then gives
    // true; gives false, leaving the gate open, once forks have been let go.
    bool closeForFork();
    // After fork(), in the parent, when closeForFork gave true. A child starts with a gate of its own.
    void reopenAfterFork();
    // From now on closeForFork waits for nothing and gives false, also where it waits now.
    void letForksGo();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int sections_ = 0;
    int forks_ = 0;
    bool forksLetGo_ = false;
};

} // namespace PellucorSDK::platform
