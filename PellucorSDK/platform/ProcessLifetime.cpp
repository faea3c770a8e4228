#include "PellucorSDK/platform/ProcessLifetime.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "PellucorSDK/platform/ForkGuard.hpp"

namespace PellucorSDK::platform {

namespace {

struct ForkHooks {
    std::function<void()> prepare;
    std::function<void()> parent;
    std::function<void()> child;
};

struct Hooks {
    std::atomic<bool> exitBegun{false};
    // Guards the two lists; held by the forking thread from its prepare hooks until after fork().
    std::mutex mutex;
    std::vector<std::function<void()>> exit;
    std::vector<ForkHooks> fork;
};

// Never destroyed: exit hooks and calls made during exit read it.
Hooks& hooks()
{
    static auto* const shared = new Hooks;
    return *shared;
}

void runExitHooks()
{
    auto& state = hooks();
    state.exitBegun = true;
    std::vector<std::function<void()>> exitHooks;
    {
        const std::scoped_lock lock(state.mutex);
        exitHooks.swap(state.exit);
    }
    for (auto hook = exitHooks.rbegin(); hook != exitHooks.rend(); ++hook) {
        (*hook)();
    }
}

// Library sections that may hold locks of OpenSSL end first; then each part of the library
// makes its state consistent for the child.
void prepareFork()
{
    ForkGuard::closeForFork();
    auto& state = hooks();
    state.mutex.lock();
    for (auto hook = state.fork.rbegin(); hook != state.fork.rend(); ++hook) {
        if (hook->prepare) {
            hook->prepare();
        }
    }
}

// Runs one side of the fork hooks, in the order they were added, and lets hooks be added again.
void resumeAfterFork(std::function<void()> ForkHooks::*side)
{
    auto& state = hooks();
    for (const auto& hook : state.fork) {
        if (hook.*side) {
            (hook.*side)();
        }
    }
    state.mutex.unlock();
}

void resumeInParent()
{
    resumeAfterFork(&ForkHooks::parent);
    ForkGuard::reopenAfterFork();
}

void resumeInChild() { resumeAfterFork(&ForkHooks::child); }

} // namespace

void ProcessLifetime::begin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        hooks();
        // Registered before anything of ours initialises OpenSSL, so that if the host initialised
        // it first, its exit hook runs after ours.
        std::atexit(runExitHooks);
        pthread_atfork(prepareFork, resumeInParent, resumeInChild);
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
}

bool ProcessLifetime::exiting() noexcept { return hooks().exitBegun; }

void ProcessLifetime::atExit(std::function<void()> hook)
{
    begin();
    auto& state = hooks();
    const std::scoped_lock lock(state.mutex);
    state.exit.push_back(std::move(hook));
}

void ProcessLifetime::atFork(std::function<void()> prepare, std::function<void()> parent, std::function<void()> child)
{
    begin();
    auto& state = hooks();
    const std::scoped_lock lock(state.mutex);
    state.fork.push_back({std::move(prepare), std::move(parent), std::move(child)});
}

} // namespace PellucorSDK::platform
