/*
 * Runs test work in forked children and judges from the parent whether each one finished, failed
 * or hung, using a counter in shared memory that children bump through reportProgress.
 * runInForkedChild maps the counter, forks, points the child's reportProgress at it and leaves
 * awaitChild to poll waitpid and the counter every millisecond. awaitChild kills a child whose
 * counter stalls or whose run exceeds the overall limit. awaitChildren does the same for a group,
 * ForkingThread forks repeatedly beside other work, and LoopBesideForks bounds such work by units,
 * forks and time.
 */
#include "ForkedChild.hpp"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>

namespace PellucorTest {

namespace {

// The counter that reportProgress bumps in this process, if it is a child of runInForkedChild.
std::atomic<std::uint64_t>* progressOfThisProcess = nullptr;

// Ends the process at once: not even the sanitizer's leak check runs, which can hang in a child
// forked while another thread of its parent was allocating (this sanitizer's allocator is not
// fork-safe).
[[noreturn]] void leaveAtOnce(int code)
{
    ::syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

} // namespace

bool ChildEnd::succeeded() const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string ChildEnd::description() const
{
    if (overallLimitReached) {
        return "the child was still running when its overall limit of " + std::to_string(limits.overall.count()) +
               " s ran out (" + std::to_string(progress) + " units done) and was killed";
    }
    if (hung) {
        return "the child hung (no progress for its stall limit of " + std::to_string(limits.stall.count()) + " s, " +
               std::to_string(progress) + " units done) and was killed";
    }
    if (WIFSIGNALED(status)) {
        return "the child was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "the child exited with " + std::to_string(WEXITSTATUS(status));
}

SharedProgress::SharedProgress()
{
    void* const page = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Process-shared use needs an atomic without a hidden lock, since a lock inside the library
    // would be local to each process after fork.
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    counter_ = new (page) std::atomic<std::uint64_t>(0);
}

SharedProgress::~SharedProgress() { ::munmap(counter_, sizeof(std::atomic<std::uint64_t>)); }

void SharedProgress::reportHere() const noexcept { progressOfThisProcess = counter_; }

void reportProgress() noexcept
{
    if (progressOfThisProcess != nullptr) {
        progressOfThisProcess->fetch_add(1, std::memory_order_relaxed);
    }
}

ChildEnd awaitChild(int child, const std::atomic<std::uint64_t>* progress, HangLimits limits)
{
    ChildEnd end;
    end.limits = limits;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastMove = start;
    std::uint64_t seen = 0;
    // The parent keeps the time: a child may hang before it could set an alarm of its own.
    while (::waitpid(child, &end.status, WNOHANG) == 0) {
        const auto now = Clock::now();
        // A null counter stays at 0, so lastMove stays at start and the stall limit bounds the
        // whole run.
        const std::uint64_t count = progress != nullptr ? progress->load(std::memory_order_relaxed) : 0;
        if (count != seen) {
            seen = count;
            lastMove = now;
        }
        if (now - lastMove >= limits.stall || now - start >= limits.overall) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &end.status, 0);
            end.hung = true;
            // Tells the two kills apart, because a counter that moved within the stall limit means
            // the overall limit fired. For example, with limits of 30 s and 240 s, a child
            // reporting every second is killed at 240 s with overallLimitReached true.
            end.overallLimitReached = now - lastMove < limits.stall;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    end.progress = progress != nullptr ? progress->load() : 0;
    return end;
}

ChildrenEnd awaitChildren(std::vector<int> children, const std::atomic<std::uint64_t>* progress, HangLimits limits)
{
    ChildrenEnd end;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastMove = start;
    std::uint64_t seen = 0;
    while (!children.empty()) {
        const auto endedNow = std::erase_if(children, [&end](const int child) {
            int status = 0;
            const pid_t result = ::waitpid(child, &status, WNOHANG);
            if (result == 0) {
                return false;
            }
            // A child that cannot be waited for (-1) counts as failed.
            ++end.ended;
            end.failed += result == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
            return true;
        });
        const auto now = Clock::now();
        const std::uint64_t count = progress != nullptr ? progress->load(std::memory_order_relaxed) : 0;
        // Any child ending or any counter move restarts the stall clock for the whole group, and
        // in that pass neither limit is checked.
        if (endedNow > 0 || count != seen) {
            seen = count;
            lastMove = now;
        } else if (now - lastMove >= limits.stall || now - start >= limits.overall) {
            for (const int child : children) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
            // Only the children still in the list are killed and counted here; those already
            // reaped keep their ended and failed counts.
            end.hung = static_cast<int>(children.size());
            children.clear();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return end;
}

ChildEnd runInForkedChild(const std::function<bool()>& work, ChildExit exit, HangLimits limits)
{
    const SharedProgress progress;
    const pid_t child = ::fork();
    // The child inherits the shared mapping, so reportHere makes reportProgress in this process,
    // and in children it forks, bump the parent's counter.
    if (child == 0) {
        progress.reportHere();
        const int code = work() ? 0 : 1;
        if (exit == ChildExit::immediately) {
            leaveAtOnce(code);
        }
        std::exit(code);
    }
    if (child < 0) {
        ChildEnd end;
        // WIFEXITED reads 127 << 8 as an exit with 127, so a failed fork is reported by
        // succeeded() as a failure and by description() as "exited with 127".
        end.status = 127 << 8;
        return end;
    }
    return awaitChild(child, progress.counter(), limits);
}

ForkingThread::ForkingThread(std::chrono::microseconds pause)
    : thread_([this, pause] {
          while (!stop_) {
              const pid_t child = ::fork();
              if (child == 0) {
                  leaveAtOnce(0);
              }
              if (child > 0) {
                  ::kill(child, SIGKILL);
                  ::waitpid(child, nullptr, 0);
                  ++forks_;
                  // Bumps the counter of the enclosing runInForkedChild child, so a loop of forks
                  // keeps that child's stall clock from firing while this thread runs.
                  reportProgress();
              }
              std::this_thread::sleep_for(pause);
          }
      })
{
}

ForkingThread::~ForkingThread()
{
    stop_ = true;
    thread_.join();
}

LoopBesideForks::LoopBesideForks(const ForkingThread& forking, int units, int forks, std::chrono::seconds longest)
    : forking_(forking), units_(units), forks_(forks), end_(std::chrono::steady_clock::now() + longest)
{
}

bool LoopBesideForks::goOn(int unitsDone) const
{
    const int forked = forking_.forks();
    if (unitsDone >= units_ && forked >= forks_) {
        return false;
    }
    // Before any unit is done or any fork is seen, the deadline is ignored. For example, with
    // units 100 and forks 20, the loop stops at 50 units and 5 forks once `longest` has passed,
    // but at 0 forks it keeps going.
    return unitsDone == 0 || forked == 0 || std::chrono::steady_clock::now() < end_;
}

} // namespace PellucorTest
