#include "ForkedChild.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace PellucorTest {

namespace {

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
    if (hung) {
        return "the child hung and was killed when its time was up";
    }
    if (WIFSIGNALED(status)) {
        return "the child was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "the child exited with " + std::to_string(WEXITSTATUS(status));
}

ChildEnd runInForkedChild(const std::function<bool()>& work, std::chrono::seconds limit, ChildExit exit)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = work() ? 0 : 1;
        if (exit == ChildExit::immediately) {
            leaveAtOnce(code);
        }
        std::exit(code);
    }
    ChildEnd end;
    if (child < 0) {
        end.status = 127 << 8;
        return end;
    }
    // The parent keeps the time: a child may hang before it could set an alarm of its own.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(child, &end.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &end.status, 0);
            end.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return end;
}

ForkingThread::ForkingThread()
    : thread_([this] {
          while (!stop_) {
              const pid_t child = ::fork();
              if (child == 0) {
                  leaveAtOnce(0);
              }
              if (child > 0) {
                  ::kill(child, SIGKILL);
                  ::waitpid(child, nullptr, 0);
                  ++forks_;
              }
          }
      })
{
}

ForkingThread::~ForkingThread()
{
    stop_ = true;
    thread_.join();
}

} // namespace PellucorTest
