#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace PellucorTest {

// How a forked child leaves once its work is done.
enum class ChildExit {
    // exit(): the library's exit steps run in the child too.
    throughExit,
    // At once: nothing runs at exit, not even a sanitizer's, for children of a process whose
    // other threads the child lacks (a leak check would take what those threads held for leaks,
    // or hang on a lock one of them held).
    immediately,
};

// How a forked child ended.
struct ChildEnd {
    int status = 0;
    bool hung = false;

    // Exited with 0.
    bool succeeded() const;
    std::string description() const;
};

// Runs `work` in a forked child, which exits with 0 when it returns true and 1 otherwise; a child
// still running after `limit` is killed and counts as hung.
ChildEnd runInForkedChild(const std::function<bool()>& work, std::chrono::seconds limit,
                          ChildExit exit = ChildExit::throughExit);

// Forks, again and again on a thread of its own, until destroyed. Each child is killed at once:
// it is there only for the fork, and the parent never waits on one (a child of a process whose
// other threads allocate may hang inside this sanitizer's allocator, which is not fork-safe).
class ForkingThread {
public:
    ForkingThread();
    ~ForkingThread();
    ForkingThread(const ForkingThread&) = delete;
    ForkingThread& operator=(const ForkingThread&) = delete;

    // How many forks so far.
    int forks() const { return forks_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> forks_{0};
    std::thread thread_;
};

} // namespace PellucorTest
