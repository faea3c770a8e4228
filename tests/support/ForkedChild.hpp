#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// When a forked child counts as hung. A hang is progress that stops, not a slow machine: the
// child is killed once it has reported no progress (reportProgress) for `stall`, counted from its
// start or its last report. `overall` is only the last resort, far above any run on a loaded
// machine and below CTest's limit.
struct HangLimits {
    std::chrono::seconds stall{30};
    std::chrono::seconds overall{240};
};

// How a forked child ended.
struct ChildEnd {
    int status = 0;
    // Killed by the parent: it made no progress for the stall limit, or (overallLimitReached) it was
    // still running when the overall limit ran out.
    bool hung = false;
    bool overallLimitReached = false;
    HangLimits limits;
    // The units of work the child reported done.
    std::uint64_t progress = 0;

    // Exited with 0.
    bool succeeded() const;
    std::string description() const;
};

// Runs `work` in a forked child, which exits with 0 when it returns true and 1 otherwise; a child
// that stops making progress is killed and counts as hung.
ChildEnd runInForkedChild(const std::function<bool()>& work, ChildExit exit = ChildExit::throughExit,
                          HangLimits limits = {});

// Called in a child of runInForkedChild (from any of its threads, and from a child it forks in turn
// with plain fork()): one more unit of work is done. Does nothing elsewhere.
void reportProgress() noexcept;

// Waits for `child` as runInForkedChild does, with `progress` as the counter the child bumps
// (null: the child reports none, so `limits.stall` bounds its whole run).
ChildEnd awaitChild(int child, const std::atomic<std::uint64_t>* progress, HangLimits limits);

// How a set of children ended.
struct ChildrenEnd {
    int ended = 0;
    // Ended other than with 0.
    int failed = 0;
    // Killed once none had ended and `progress` had not moved for the stall limit.
    int hung = 0;
};

// Waits for every one of `children`, judged as a group: while any of them ends or `progress`
// (null: none is reported) moves, the others are waited for; once neither has happened for
// `limits.stall`, or `limits.overall` has passed, those still running are killed and count as hung.
ChildrenEnd awaitChildren(std::vector<int> children, const std::atomic<std::uint64_t>* progress, HangLimits limits = {});

// A counter in memory shared with children forked after it is made: progress for awaitChild (each
// child of runInForkedChild gets its own; reportProgress bumps the one of the calling process), or
// anything else a child must tell its parent.
class SharedProgress {
public:
    SharedProgress();
    ~SharedProgress();
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;

    // Makes reportProgress() in this process (a child just forked) bump this counter.
    void reportHere() const noexcept;
    void increment() const noexcept { counter_->fetch_add(1); }
    std::uint64_t value() const noexcept { return counter_->load(); }
    const std::atomic<std::uint64_t>* counter() const noexcept { return counter_; }

private:
    std::atomic<std::uint64_t>* counter_;
};

// Forks, again and again on a thread of its own, until destroyed, with a short pause between
// forks so that the threads beside it get on with their work. Each child is killed at once: it is
// there only for the fork, and the parent never waits on one (a child of a process whose other
// threads allocate may hang inside this sanitizer's allocator, which is not fork-safe). Every fork
// counts as progress.
class ForkingThread {
public:
    explicit ForkingThread(std::chrono::microseconds pause = std::chrono::microseconds(10000));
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

// Bounds a loop of work beside a ForkingThread: it goes on until it has done `units` and seen
// `forks`, or, once it has done some of each, until `longest` has passed. A loaded machine ends the
// loop with fewer of each, well inside the limits that judge a child, rather than running past them.
class LoopBesideForks {
public:
    explicit LoopBesideForks(const ForkingThread& forking, int units, int forks = 20,
                             std::chrono::seconds longest = std::chrono::seconds(60));

    bool goOn(int unitsDone) const;

private:
    const ForkingThread& forking_;
    int units_;
    int forks_;
    std::chrono::steady_clock::time_point end_;
};

} // namespace PellucorTest
