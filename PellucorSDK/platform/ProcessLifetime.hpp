#pragma once

#include <atomic>
#include <functional>

namespace PellucorSDK::platform {

class ForkGate;

// What the library needs to know about its process's life.
// - OpenSSL stays usable until the process has ended: its own exit hook would tear it down under
//   replies still being opened and under calls made from destructors.
// - Exit runs in one fixed order, whatever part of the library the process used first: from the
//   moment it begins new calls fail (exiting()), then the steps below run in their order, at most
//   once in a process. Every process registers its own exit handler when it first uses the steps,
//   a forked child too, whatever its parent's exit had already done.
// - Around fork(), the library's fork hooks keep its state consistent for the child. They run
//   while no ForkGuard section is under way. A prepare hook may take a lock of the library that no
//   thread holds while it waits for anything else; a child makes its state fresh and never
//   unlocks what the parent's threads held. Once the library is being unloaded (exit() has run
//   every exit handler), the hooks do nothing, and a child forked from then on counts as forked
//   without them (forkedWithoutHooks()).
class ProcessLifetime {
public:
    // The library's exit, step by step.
    enum class ExitStep {
        // The main queue starts no task any more; the tasks running on other threads finish
        // normally, with their scratch files.
        closeMainQueue,
        // The HTTP sessions' threads stop, without another libcurl call.
        stopSessions,
        // What is left of the scratch files goes, then their directory; nothing new is made.
        removeScratchFiles,
    };

    ProcessLifetime() = delete;

    // Sets up OpenSSL for the process; called inside a ForkGuard section before the library first
    // uses OpenSSL, cheap after the first call. Where the library is the first to initialise
    // OpenSSL, OpenSSL registers no exit hook of its own. When the calling thread ends, what
    // OpenSSL keeps for it is freed inside a ForkGuard section, so that no fork copies a lock that
    // the thread's end holds.
    static void begin();
    // Called as the calling thread's outermost ForkGuard section ends, still inside it. On a thread
    // that is ending (its end-of-thread step has run, and end-of-thread code of the host's uses the
    // library after it), frees again what OpenSSL keeps for the thread, which OpenSSL would
    // otherwise free outside any section.
    static void endSection() noexcept;
    // Whether the process has begun to exit. A forked child is exiting only if the thread that
    // forked was running the exit; a child of any other thread starts afresh.
    static bool exiting() noexcept;
    // Whether this process was forked without the library's fork hooks: glibc drops them once
    // exit() unloads the library, after its exit steps. Such a process holds its parent's state as
    // it was, locks that other threads of the parent held included, so the public entries answer
    // at once there, taking no lock of the library's and entering no third-party library.
    static bool forkedWithoutHooks() noexcept;
    // Runs the hook in its step when the process exits; hooks of one step run in the order added.
    // Once exit has begun that step, the hook runs at once.
    static void atExit(ExitStep step, std::function<void()> hook);
    // atExit the first time it is called with this flag (a constant-initialised static), for a
    // part that adds its hook on first use. A fork never comes between the flag and the hook.
    static void atExitOnce(std::atomic_flag& added, ExitStep step, std::function<void()> hook);
    // Runs `prepare` in the forking thread before fork() (hooks added later first), then `parent`
    // in the parent or `child` in the child after it (hooks added earlier first). Empty functions
    // are skipped. A hook must not add hooks.
    static void atFork(std::function<void()> prepare, std::function<void()> parent, std::function<void()> child);
    // The gate of ForkGuard sections, closed by the fork hooks before any other runs; a child
    // starts with a fresh one.
    static ForkGate& forkGate();

    // Test seam: `hook` runs on the exiting thread when the process's exit handler has been called,
    // before the exit steps begin (null: nothing), to widen that instant.
    static void runBeforeExitStepsForTesting(void (*hook)());
};

} // namespace PellucorSDK::platform
