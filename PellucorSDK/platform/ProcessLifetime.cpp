#include "PellucorSDK/platform/ProcessLifetime.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace PellucorSDK::platform {

namespace {

struct ExitHooks {
    std::atomic<bool> begun{false};
    std::mutex mutex;
    std::vector<std::function<void()>> hooks;
};

// Never destroyed: exit hooks and calls made during exit read it.
ExitHooks& exitHooks()
{
    static auto* const shared = new ExitHooks;
    return *shared;
}

void runExitHooks()
{
    auto& state = exitHooks();
    state.begun = true;
    std::vector<std::function<void()>> hooks;
    {
        const std::scoped_lock lock(state.mutex);
        hooks.swap(state.hooks);
    }
    for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) {
        (*hook)();
    }
}

} // namespace

void ProcessLifetime::begin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        exitHooks();
        // Registered before anything of ours initialises OpenSSL, so that if the host initialised
        // it first, its exit hook runs after ours.
        std::atexit(runExitHooks);
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
}

bool ProcessLifetime::exiting() noexcept { return exitHooks().begun; }

void ProcessLifetime::atExit(std::function<void()> hook)
{
    begin();
    auto& state = exitHooks();
    const std::scoped_lock lock(state.mutex);
    state.hooks.push_back(std::move(hook));
}

} // namespace PellucorSDK::platform
