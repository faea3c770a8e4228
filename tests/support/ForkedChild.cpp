#include "ForkedChild.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace PellucorTest {

bool ChildEnd::succeeded() const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string ChildEnd::description() const
{
    if (hung) {
        return "the child hung and was ended by its alarm";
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
        ::alarm(static_cast<unsigned>(limit.count()));
        const int code = work() ? 0 : 1;
        if (exit == ChildExit::immediately) {
            ::_exit(code);
        }
        std::exit(code);
    }
    ChildEnd end;
    if (child < 0 || ::waitpid(child, &end.status, 0) != child) {
        end.status = 127 << 8;
        return end;
    }
    end.hung = WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGALRM;
    return end;
}

ForkingThread::ForkingThread()
    : thread_([this] {
          while (!stop_) {
              const auto child = runInForkedChild([] { return true; }, std::chrono::seconds(10), ChildExit::immediately);
              forks_ += child.succeeded() ? 1 : 0;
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
