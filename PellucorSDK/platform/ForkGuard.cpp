#include "PellucorSDK/platform/ForkGuard.hpp"

#include <condition_variable>
#include <mutex>

#include "PellucorSDK/platform/PerProcess.hpp"

namespace PellucorSDK::platform {

namespace {

class Gate {
public:
    Gate() = default;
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
};

PerProcess<Gate> gate;

// How many guards the calling thread holds: only the outermost one passes the gate.
thread_local int heldGuards = 0;

} // namespace

ForkGuard::ForkGuard()
{
    if (heldGuards == 0) {
        gate.get().enter();
    }
    ++heldGuards;
    ProcessLifetime::begin();
}

ForkGuard::~ForkGuard()
{
    if (--heldGuards == 0) {
        gate.get().leave();
    }
}

void ForkGuard::closeForFork() { gate.get().closeForFork(); }

void ForkGuard::reopenAfterFork() { gate.get().reopenAfterFork(); }

} // namespace PellucorSDK::platform
