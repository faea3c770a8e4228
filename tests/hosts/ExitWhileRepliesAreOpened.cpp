// A host that serves the main queue on one thread and calls exit() on another while replies are
// being opened there. Each round runs in a child process with a temporary directory of its own;
// every child must exit with 0 (no crash, no sanitizer report) and leave that directory empty.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "LocalServiceProcess.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"

using namespace PellucorSDK;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";
constexpr int rounds = 10;
constexpr int callsPerRound = 24;

// How often each call of a child's round was answered.
std::array<std::atomic<int>, callsPerRound> callbacks{};

// Runs last at exit (it is registered before the library's first use): no call may have been
// answered twice.
void checkNoCallAnsweredTwice()
{
    for (const auto& count : callbacks) {
        if (count > 1) {
            _exit(4);
        }
    }
}

// The child: many calls in flight, replies opened on a serving thread, exit() once some arrived.
[[noreturn]] void exitWhileRepliesAreOpened()
{
    alarm(60);
    std::atexit(checkNoCallAnsweredTwice);
    std::freopen("/dev/null", "w", stdout);
    std::thread([] { platform::MainQueue::run(); }).detach();
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    for (int call = 0; call < callsPerRound; ++call) {
        auto& count = callbacks[static_cast<std::size_t>(call)];
        sdk.getDeeplinkStatus(
            "M1", "P" + std::to_string(call), "R", [&count](const GetDeeplinkStatusResponse&) { ++count; },
            [&count](const ErrorEvent&) { ++count; });
    }
    const auto answered = [] {
        int total = 0;
        for (const auto& count : callbacks) {
            total += count;
        }
        return total;
    };
    while (answered() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::exit(0);
}

bool roundEndsCleanly(int round)
{
    const std::string directory = PellucorTest::keysDirectory() + "/exit-round-" + std::to_string(round);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    int errorPipe[2];
    if (pipe(errorPipe) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(errorPipe[0]);
        dup2(errorPipe[1], STDERR_FILENO);
        setenv("TMPDIR", directory.c_str(), 1);
        exitWhileRepliesAreOpened();
    }
    close(errorPipe[1]);
    // A sanitizer report from a thread other than the exiting one need not change the exit status,
    // so the child's standard error is read too.
    std::string errors;
    char buffer[4096];
    for (ssize_t count = 0; (count = read(errorPipe[0], buffer, sizeof buffer)) > 0;) {
        errors.append(buffer, static_cast<std::size_t>(count));
    }
    close(errorPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool reported = errors.find("ERROR: ") != std::string::npos || errors.find("runtime error") != std::string::npos;
    const bool empty = std::filesystem::is_empty(directory);
    if (!exited) {
        std::fprintf(stderr, "round %d: the child %s %d\n", round, WIFSIGNALED(status) ? "was killed by signal" : "exited with",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
    if (reported) {
        std::fprintf(stderr, "round %d: a sanitizer reported:\n%s\n", round, errors.c_str());
    }
    if (!empty) {
        std::fprintf(stderr, "round %d: the child left files in its temporary directory\n", round);
    }
    std::filesystem::remove_all(directory);
    return exited && !reported && empty;
}

} // namespace

int main()
{
    PellucorTest::LocalServiceProcess service(checksumKey);
    // One call first, so that the parent's session thread has started and waits when the children
    // are forked (a thread still starting may hold the sanitizer's allocator lock at the fork).
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    std::atomic<bool> answered{false};
    sdk.getDeeplinkStatus(
        "M1", "P", "R", [&answered](const GetDeeplinkStatusResponse&) { answered = true; },
        [&answered](const ErrorEvent&) { answered = true; });
    while (!answered) {
        platform::MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int clean = 0;
    for (int round = 0; round < rounds; ++round) {
        clean += roundEndsCleanly(round) ? 1 : 0;
    }
    std::printf("%d of %d rounds exited cleanly\n", clean, rounds);
    return clean == rounds ? 0 : 1;
}
