#include "PellucorSDK/platform/ProcessLifetime.hpp"

#include <openssl/crypto.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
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

// Set on a thread once its end-of-thread step has run. Trivially destructible, so end-of-thread
// code that runs later (the host's thread_local objects made before ours, the host's key
// destructors) still reads it: each section such code opens frees OpenSSL's state for the thread
// again as it ends (ProcessLifetime::endSection).
thread_local bool threadEnding = false;

// Ends, when its thread ends, what OpenSSL keeps for that thread (its error state, random
// generators and the like), inside a ForkGuard section. Left to OpenSSL, its own thread-end hook
// frees them under a process-wide lock of OpenSSL's, outside any section, and a child forked in
// that moment would find the lock held by a thread it does not have. The C library destroys a
// thread's C++ thread-local objects before it runs such hooks, which then find nothing left to do.
// Of the libraries the calls use, only OpenSSL frees per-thread state when a thread ends: libcurl
// and ICU keep none.
struct ThreadState {
    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState()
    {
        // In a process forked without our hooks the gate and OpenSSL's locks are the parent's.
        if (ProcessLifetime::forkedWithoutHooks()) {
            return;
        }
        threadEnding = true;
        // Its end frees OpenSSL's state for the thread, as every later section's end does.
        const ForkGuard section;
    }
};

thread_local ThreadState threadState;

// Whether this thread runs the process's exit steps. A forked child's one thread keeps the value of
// the thread that forked.
thread_local bool runsTheExitSteps = false;

struct Hooks {
    Hooks() = default;
    // A forked child's: the same hooks, and a lock and a fork gate of its own (the parent's lock
    // stays held by the forking thread, which the child does not have). The child is exiting only
    // if the thread that forked was: a thread that runs exit() in the parent is not in the child.
    // Whatever instant of its parent's exit it was forked in, the child registers an exit handler
    // of its own, on its first use of the exit steps: the parent's may already have been taken off
    // the list that the child copied, and nothing tells the child whether it was.
    Hooks(const Hooks& parent, ForkedChild)
        : exitBegun(parent.exitBegun.load() && runsTheExitSteps),
          stepsBegun(runsTheExitSteps ? parent.stepsBegun : 0),
          exit(parent.exit),
          fork(parent.fork),
          exitHandlerToRegister(true),
          inherited(&parent)
    {
    }

    // The process these hooks belong to: a child forked without our fork hooks still has its
    // parent's.
    const pid_t process = ::getpid();
    // Set when the exit steps begin; they run at most once in a process.
    std::atomic<bool> exitBegun{false};
    ForkGate gate;
    // Guards the members below; held by the forking thread from its prepare hooks until after fork().
    std::mutex mutex;
    std::size_t stepsBegun = 0;
    // Every hook added, also those already run: a child that starts its exit afresh runs them all.
    std::array<std::vector<std::function<void()>>, exitStepCount> exit;
    std::vector<ForkHooks> fork;
    // Set in a forked child: the process's exit handler is to be registered, on the child's next
    // use of the exit steps (not in the fork's child hook: a child that goes on to exec never needs
    // it, and registering takes a lock of the C library that an exiting thread may have held at
    // the fork). Should the child's copy of its parent's handler still be on its list, whichever
    // runs second finds the steps begun.
    std::atomic<bool> exitHandlerToRegister{false};
    // Set once the library is being unloaded (see noteUnloading), and the number of fork prepare
    // hooks of ours under way.
    std::atomic<bool> unloading{false};
    std::atomic<int> forksPreparing{0};
    // The parent's, kept reachable.
    const Hooks* inherited = nullptr;
};

// Whether this thread's fork under way was prepared by our hooks; a forked child's one thread keeps
// the value of the thread that forked.
thread_local bool forkPrepared = false;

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

// In a forked child: registers the process's exit handler, once. No fork comes between taking the
// flag and registering, so a child forked meanwhile has one or the other.
void registerExitHandlerOfThisProcess(Hooks& state)
{
    if (!state.exitHandlerToRegister.load(std::memory_order_acquire)) {
        return;
    }
    const ForkGuard section;
    if (state.exitHandlerToRegister.exchange(false)) {
        std::atexit(runExitHooks);
    }
}

// Adds the hook to its step and gives true, or gives false when exit has begun that step (the hook
// is kept all the same, for a child that starts its exit afresh).
bool addExitHook(ProcessLifetime::ExitStep step, const std::function<void()>& hook)
{
    auto& state = hooks();
    registerExitHandlerOfThisProcess(state);
    const auto index = static_cast<std::size_t>(step);
    const std::scoped_lock lock(state.mutex);
    state.exit[index].push_back(hook);
    return index >= state.stepsBegun;
}

// Widens, in tests, the instant between the C library's call of the exit handler and the exit
// steps' beginning.
std::atomic<void (*)()> beforeExitStepsForTesting{nullptr};

void runExitHooks()
{
    if (const auto hook = beforeExitStepsForTesting.load()) {
        hook();
    }
    if (hooks().exitBegun.exchange(true)) {
        return;
    }
    runsTheExitSteps = true;
    for (std::size_t step = 0; step < exitStepCount; ++step) {
        std::vector<std::function<void()>> stepHooks;
        {
            // Looked up again for each step: should a hook's thread fork, the child goes on here
            // with hooks of its own.
            auto& state = hooks();
            const std::scoped_lock lock(state.mutex);
            state.stepsBegun = step + 1;
            stepHooks = state.exit[step];
        }
        for (const auto& hook : stepHooks) {
            hook();
        }
    }
}

// Library sections that may hold locks of OpenSSL, ICU or libcurl end first; then each part of
// the library makes its state consistent for the child. Once the library is being unloaded, a fork
// prepares nothing, and the other two hooks leave the parent and the child as they are.
void prepareFork()
{
    auto& state = hooks();
    state.forksPreparing.fetch_add(1);
    forkPrepared = !state.unloading.load() && state.gate.closeForFork();
    if (forkPrepared) {
        state.mutex.lock();
        for (auto hook = state.fork.rbegin(); hook != state.fork.rend(); ++hook) {
            if (hook->prepare) {
                hook->prepare();
            }
        }
    }
    state.forksPreparing.fetch_sub(1);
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
    if (!forkPrepared) {
        return;
    }
    auto& state = hooks();
    runAfterFork(state, &ForkHooks::parent);
    state.mutex.unlock();
    state.gate.reopenAfterFork();
}

// A child of a fork that was not prepared keeps its parent's state, and with it the parent's process
// id: it counts as forked without our hooks.
void resumeInChild()
{
    if (!forkPrepared) {
        return;
    }
    auto* const fresh = new Hooks(hooks(), ForkedChild{});
    currentHooks.store(fresh, std::memory_order_release);
    runAfterFork(*fresh, &ForkHooks::child);
}

// Run when the library is unloaded: by exit(), once every exit handler has run, just before glibc
// removes the library's fork hooks (and, moments later, those of the libraries below it). From then
// on the library is of no use to a child: its dependencies are being unloaded too. A fork no longer
// waits for sections, and its child counts as forked without our hooks, whether or not glibc still
// runs them. Returns once no prepare hook of ours is under way: glibc 2.36 reads past the end of its
// list of fork hooks when two of them are removed while one of them runs, and ours waits for
// sections.
__attribute__((destructor)) void noteUnloading()
{
    Hooks* const state = currentHooks.load(std::memory_order_acquire);
    if (state == nullptr) {
        return;
    }
    state->unloading.store(true);
    state->gate.letForksGo();
    while (state->forksPreparing.load() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

} // namespace

void ProcessLifetime::begin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        hooks();
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
    // The first use on this thread arranges for its state to end inside a section.
    static_cast<void>(&threadState);
}

void ProcessLifetime::endSection() noexcept
{
    if (threadEnding) {
        OPENSSL_thread_stop();
    }
}

bool ProcessLifetime::exiting() noexcept { return hooks().exitBegun; }

bool ProcessLifetime::forkedWithoutHooks() noexcept
{
    const Hooks* const state = currentHooks.load(std::memory_order_acquire);
    // The hooks are dropped, or left unrun, only once the library is being unloaded, after its exit
    // steps have begun, so the process id is read only then.
    return state != nullptr && (state->exitBegun.load() || state->unloading.load()) && state->process != ::getpid();
}

void ProcessLifetime::runBeforeExitStepsForTesting(void (*hook)()) { beforeExitStepsForTesting.store(hook); }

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
        // Added before, perhaps by the parent of this forked child, which registers its own handler.
        registerExitHandlerOfThisProcess(hooks());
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
