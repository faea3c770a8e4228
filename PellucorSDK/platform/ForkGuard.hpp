#pragma once

namespace PellucorSDK::platform {

// Keeps fork() out while the library works inside a library that keeps internal locks (OpenSSL,
// ICU, libcurl). A child forked midway would inherit those locks as held by a thread it does not
// have, and hang at its first use of them. While any ForkGuard lives, fork() in any thread waits
// for it to go; a ForkGuard made while a fork is under way waits for the fork, unless its thread
// already holds one (guards nest). Cheap to hold; never hold one across host code, nor make one
// while holding a lock that the fork hooks take. Nothing inside a section may wait without a bound
// (for the network, another thread, or a write to a pipe or terminal): every fork would wait too.
// Making one also sets up the process's OpenSSL, and ends the calling thread's OpenSSL state inside a
// section when the thread ends (ProcessLifetime::begin); on a thread that is ending, every section
// ends that state again as it ends (ProcessLifetime::endSection).
class ForkGuard {
public:
    ForkGuard();
    ~ForkGuard();

    ForkGuard(const ForkGuard&) = delete;
    ForkGuard& operator=(const ForkGuard&) = delete;
};

} // namespace PellucorSDK::platform
