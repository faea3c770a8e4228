#pragma once

#include <functional>

namespace PellucorSDK::platform {

// What the library needs to know about its process's life.
// - OpenSSL stays usable until the process has ended: its own exit hook would tear it down under
//   replies still being opened and under calls made from destructors.
// - Once exit has begun, new calls fail at once instead of starting work that cannot finish, and
//   the library's exit hooks run (stopping the HTTP session's thread, removing scratch files).
// - Around fork(), the library's fork hooks keep its state consistent for the child. They run
//   while no ForkGuard section is under way, so a hook may take any lock of the library.
class ProcessLifetime {
public:
    ProcessLifetime() = delete;

    // Called before the library first uses OpenSSL; cheap after the first call. Where the library
    // is the first to initialise OpenSSL, OpenSSL registers no exit hook of its own.
    static void begin();
    // Whether the process has begun to exit.
    static bool exiting() noexcept;
    // Runs the hook when the process exits, after exiting() has turned true; hooks added later run
    // first. Calls begin().
    static void atExit(std::function<void()> hook);
    // Runs `prepare` in the forking thread before fork() (hooks added later first), then `parent`
    // in the parent or `child` in the child after it (hooks added earlier first). Empty functions
    // are skipped. Calls begin().
    static void atFork(std::function<void()> prepare, std::function<void()> parent, std::function<void()> child);
};

} // namespace PellucorSDK::platform
