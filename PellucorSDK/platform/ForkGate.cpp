/*
 * Keeps the section and fork counts under one mutex. Every change ends with notify_all, so waiters
 * in enter and closeForFork recheck their conditions.
 */
#include "PellucorSDK/platform/ForkGate.hpp"

namespace PellucorSDK::platform {

void ForkGate::enter()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return forks_ == 0; });
    ++sections_;
}

void ForkGate::leave()
{
    {
        const std::scoped_lock lock(mutex_);
        --sections_;
    }
    changed_.notify_all();
}

bool ForkGate::closeForFork()
{
    {
        std::unique_lock lock(mutex_);
        // Raising forks_ before waiting stops new sections from entering while this fork waits for
        // running ones to finish.
        ++forks_;
        changed_.wait(lock, [this] { return sections_ == 0 || forksLetGo_; });
        if (!forksLetGo_) {
            // Returns with forks_ still raised; reopenAfterFork lowers it.
            return true;
        }
        --forks_;
    }
    changed_.notify_all();
    return false;
}

void ForkGate::reopenAfterFork()
{
    {
        const std::scoped_lock lock(mutex_);
        --forks_;
    }
    changed_.notify_all();
}

void ForkGate::letForksGo()
{
    {
        const std::scoped_lock lock(mutex_);
        forksLetGo_ = true;
    }
    changed_.notify_all();
}

} // namespace PellucorSDK::platform
