#include "PellucorSDK/platform/ForkGuard.hpp"

#include "PellucorSDK/platform/ForkGate.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

namespace {

// How many guards the calling thread holds: only the outermost one passes the gate.
thread_local int heldGuards = 0;

} // namespace

ForkGuard::ForkGuard()
{
    if (heldGuards == 0) {
        ProcessLifetime::forkGate().enter();
    }
    ++heldGuards;
    ProcessLifetime::begin();
}

ForkGuard::~ForkGuard()
{
    if (--heldGuards == 0) {
        ProcessLifetime::endSection();
        ProcessLifetime::forkGate().leave();
    }
}

} // namespace PellucorSDK::platform
