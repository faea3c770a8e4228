#pragma once

namespace PellucorSDK::platform {

// Keeps fork() out while the library works inside OpenSSL. A child forked midway would inherit
// OpenSSL's internal locks as held by a thread it does not have, and hang at its first use of
// OpenSSL. While any ForkGuard lives, fork() in any thread waits for it to go; a ForkGuard made
// while a fork is under way waits for the fork. Cheap to hold; never hold one across host code.
class ForkGuard {
public:
    ForkGuard();
    ~ForkGuard();

    ForkGuard(const ForkGuard&) = delete;
    ForkGuard& operator=(const ForkGuard&) = delete;
};

} // namespace PellucorSDK::platform
