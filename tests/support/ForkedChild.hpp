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
    // _exit(): nothing runs at exit, for children of a process whose other threads the child
    // lacks (a leak check would take what those threads held for leaks).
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

// Runs `work` in a forked child, which exits with 0 when it returns true and 1 otherwise; an alarm
// ends a child still running after `limit`, which then counts as hung.
ChildEnd runInForkedChild(const std::function<bool()>& work, std::chrono::seconds limit,
                          ChildExit exit = ChildExit::throughExit);

// Forks a child that leaves at once, again and again on a thread of its own, until destroyed.
class ForkingThread {
public:
    ForkingThread();
    ~ForkingThread();
    ForkingThread(const ForkingThread&) = delete;
    ForkingThread& operator=(const ForkingThread&) = delete;

    // How many of the children exited normally so far.
    int forks() const { return forks_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> forks_{0};
    std::thread thread_;
};

} // namespace PellucorTest
