#include "PellucorSDK/platform/ProcessLifetime.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "PellucorSDK/platform/ForkGate.hpp"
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
    // A forked child's: the same hooks, and a lock and a fork gate of its own (the parent's lock
    // stays held by the forking thread, which the child does not have).
    Hooks(const Hooks& parent, ForkedChild)
        : exitBegun(parent.exitBegun.load()),
          stepsBegun(parent.stepsBegun),
          exit(parent.exit),
          fork(parent.fork),
          inherited(&parent)
    {
    }

    std::atomic<bool> exitBegun{false};
    ForkGate gate;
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

// The process's hooks, made on first use, when the process's own fork and exit hooks are
// registered. Never destroyed: exit hooks and calls made during exit read them.
std::atomic<Hooks*> currentHooks{nullptr};
pthread_once_t hooksMade = PTHREAD_ONCE_INIT;

// Run once per process by pthread_once, which starts it again in a child forked before it ended:
// nothing a thread the child lacks was doing is waited for. The fork hooks are registered before
// the hooks are published, so every fork after that runs them, and a fork that runs them while
// this is under way waits here for it to end.
void makeHooks()
{
    auto* const made = new Hooks;
    pthread_atfork(prepareFork, resumeInParent, resumeInChild);
    // Registered before anything of ours initialises OpenSSL, so that if the host initialised it
    // first, its exit hook runs after ours.
    std::atexit(runExitHooks);
    currentHooks.store(made, std::memory_order_release);
}

Hooks& hooks()
{
    if (Hooks* const made = currentHooks.load(std::memory_order_acquire)) {
        return *made;
    }
    pthread_once(&hooksMade, makeHooks);
    return *currentHooks.load(std::memory_order_acquire);
}

// Adds the hook to its step and gives true, or gives false when exit has begun that step.
bool addExitHook(ProcessLifetime::ExitStep step, std::function<void()>& hook)
{
    auto& state = hooks();
    const auto index = static_cast<std::size_t>(step);
    const std::scoped_lock lock(state.mutex);
    if (index < state.stepsBegun) {
        return false;
    }
    state.exit[index].push_back(std::move(hook));
    return true;
}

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
    auto& state = hooks();
    state.gate.closeForFork();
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
    state.gate.reopenAfterFork();
}

void resumeInChild()
{
    auto* const fresh = new Hooks(hooks(), ForkedChild{});
    currentHooks.store(fresh, std::memory_order_release);
    runAfterFork(*fresh, &ForkHooks::child);
}

} // namespace

void ProcessLifetime::begin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        hooks();
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
}

bool ProcessLifetime::exiting() noexcept { return hooks().exitBegun; }

void ProcessLifetime::atExit(ExitStep step, std::function<void()> hook)
{
    if (!addExitHook(step, hook)) {
        // A part first used once exit has passed its step takes that step at once.
        hook();
    }
}

void ProcessLifetime::atExitOnce(std::atomic_flag& added, ExitStep step, std::function<void()> hook)
{
    if (added.test(std::memory_order_acquire)) {
        return;
    }
    bool addedNow = false;
    {
        // No fork comes between setting the flag and adding the hook: a child has both or neither.
        const ForkGuard section;
        if (added.test_and_set(std::memory_order_acq_rel)) {
            return;
        }
        addedNow = addExitHook(step, hook);
    }
    if (!addedNow) {
        hook();
    }
}

ForkGate& ProcessLifetime::forkGate() { return hooks().gate; }

void ProcessLifetime::atFork(std::function<void()> prepare, std::function<void()> parent, std::function<void()> child)
{
    auto& state = hooks();
    const std::scoped_lock lock(state.mutex);
    state.fork.push_back({std::move(prepare), std::move(parent), std::move(child)});
}

} // namespace PellucorSDK::platform
