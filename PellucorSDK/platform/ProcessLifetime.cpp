#include "PellucorSDK/platform/ProcessLifetime.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/PerProcess.hpp"

namespace PellucorSDK::platform {

namespace {

constexpr std::size_t exitStepCount = static_cast<std::size_t>(ProcessLifetime::ExitStep::removeScratchFiles) + 1;

struct ForkHooks {
    std::function<void()> prepare;
    std::function<void()> parent;
    std::function<void()> child;
};

struct Hooks {
    Hooks() = default;
    // A forked child's: the same hooks, and a lock of its own (the parent's stays held by the
    // forking thread, which the child does not have).
    Hooks(const Hooks& parent, ForkedChild)
        : exitBegun(parent.exitBegun.load()),
          stepsBegun(parent.stepsBegun),
          exit(parent.exit),
          fork(parent.fork),
          inherited(&parent)
    {
    }

    std::atomic<bool> exitBegun{false};
    // Guards the members below; held by the forking thread from its prepare hooks until after fork().
    std::mutex mutex;
    std::size_t stepsBegun = 0;
    std::array<std::vector<std::function<void()>>, exitStepCount> exit;
    std::vector<ForkHooks> fork;
    // The parent's, kept reachable.
    const Hooks* inherited = nullptr;
};

void runExitHooks();
void prepareFork();
void resumeInParent();
void resumeInChild();

// The process's hooks, made on first use, when the process's own exit and fork hooks are
// registered. Never destroyed: exit hooks and calls made during exit read them.
std::atomic<Hooks*>& currentHooks()
{
    static std::atomic<Hooks*> current{[] {
        auto* const made = new Hooks;
        // Registered before anything of ours initialises OpenSSL, so that if the host initialised
        // it first, its exit hook runs after ours.
        std::atexit(runExitHooks);
        pthread_atfork(prepareFork, resumeInParent, resumeInChild);
        return made;
    }()};
    return current;
}

Hooks& hooks() { return *currentHooks().load(); }

void runExitHooks()
{
    auto& state = hooks();
    state.exitBegun = true;
    for (std::size_t step = 0; step < exitStepCount; ++step) {
        std::vector<std::function<void()>> stepHooks;
        {
            const std::scoped_lock lock(state.mutex);
            state.stepsBegun = step + 1;
            stepHooks.swap(state.exit[step]);
        }
        for (const auto& hook : stepHooks) {
            hook();
        }
    }
}

// Library sections that may hold locks of OpenSSL, ICU or libcurl end first; then each part of
// the library makes its state consistent for the child.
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

void runAfterFork(const Hooks& state, std::function<void()> ForkHooks::*side)
{
    for (const auto& hook : state.fork) {
        if (hook.*side) {
            (hook.*side)();
        }
    }
}

void resumeInParent()
{
    auto& state = hooks();
    runAfterFork(state, &ForkHooks::parent);
    state.mutex.unlock();
    ForkGuard::reopenAfterFork();
}

void resumeInChild()
{
    auto* const fresh = new Hooks(hooks(), ForkedChild{});
    currentHooks().store(fresh);
    runAfterFork(*fresh, &ForkHooks::child);
}

} // namespace

void ProcessLifetime::begin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        currentHooks();
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
}

bool ProcessLifetime::exiting() noexcept { return hooks().exitBegun; }

void ProcessLifetime::atExit(ExitStep step, std::function<void()> hook)
{
    auto& state = hooks();
    const auto index = static_cast<std::size_t>(step);
    {
        const std::scoped_lock lock(state.mutex);
        if (index >= state.stepsBegun) {
            state.exit[index].push_back(std::move(hook));
            return;
        }
    }
    // A part first used once exit has passed its step takes that step at once.
    hook();
}

void ProcessLifetime::atFork(std::function<void()> prepare, std::function<void()> parent, std::function<void()> child)
{
    auto& state = hooks();
    const std::scoped_lock lock(state.mutex);
    state.fork.push_back({std::move(prepare), std::move(parent), std::move(child)});
}

} // namespace PellucorSDK::platform
