// A host that serves the main queue on one thread and calls exit() on another while replies are
// being opened there. Each round is a fresh process (this program, run again) with a temporary
// directory of its own, whose first use of the library is serving the queue. Every round must
// exit with 0 (no crash, no sanitizer report) and leave that directory empty. The service answers
// every call, so a call ends in its completion or, once exit has begun, in no callback at all:
// never in a failure, and never twice. A round counts as hung only once its answers stop coming.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LocalServiceProcess.hpp"
#include "PaymentServiceSetup.hpp"
#include "TestKeys.hpp"
#include "ThisProgram.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"

using namespace PellucorSDK;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";
constexpr const char* roundArgument = "--round";
constexpr int rounds = 10;
constexpr int callsPerRound = 40;
// A round that has answered nothing for this long is hung; the overall limit is the last resort.
constexpr auto stallLimit = std::chrono::seconds(30);
constexpr auto overallLimit = std::chrono::seconds(120);
// Where a round writes one byte for each answer, for its parent to see its progress.
constexpr int progressDescriptor = 3;

// How often each call of a round was answered.
std::array<std::atomic<int>, callsPerRound> callbacks{};

// Written at once, from any thread and at any point of exit; the parent reads it.
void report(std::string_view line) { static_cast<void>(::write(STDERR_FILENO, line.data(), line.size())); }

void countAnswer(std::atomic<int>& count)
{
    static_cast<void>(::write(progressDescriptor, ".", 1));
    if (++count > 1) {
        report("a call was answered twice\n");
    }
}

int answered()
{
    int total = 0;
    for (const auto& count : callbacks) {
        total += count;
    }
    return total;
}

// A round: many calls in flight, replies opened on the serving thread, exit() after the third answer.
[[noreturn]] void exitWhileRepliesAreOpened(const std::string& origin)
{
    std::freopen("/dev/null", "w", stdout);
    std::atomic<bool> serving{false};
    platform::MainQueue::async([&serving] { serving = true; });
    std::thread([] { platform::MainQueue::run(); }).detach();
    while (!serving) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PellucorTest::PaymentServiceSetup::pointLibraryAt(origin);
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    for (int call = 0; call < callsPerRound; ++call) {
        auto& count = callbacks[static_cast<std::size_t>(call)];
        sdk.getDeeplinkStatus(
            "M1", "P" + std::to_string(call), "R", [&count](const GetDeeplinkStatusResponse&) { countAnswer(count); },
            [&count](const ErrorEvent& event) {
                report("a call ended in failureBlock: " + std::string(event.message().value_or("")).substr(0, 60) + "\n");
                countAnswer(count);
            });
    }
    while (answered() < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::exit(0);
}

// Reads what the round writes to standard error and its progress until both pipes close; kills the
// round once its progress has stopped for the stall limit.
std::string followRound(pid_t round, int errors, int progress)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastProgress = start;
    std::string written;
    std::array<pollfd, 2> pipes{{{errors, POLLIN, 0}, {progress, POLLIN, 0}}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        if (!killed && (Clock::now() - lastProgress >= stallLimit || Clock::now() - start >= overallLimit)) {
            ::kill(round, SIGKILL);
            killed = true;
            written += "the round hung: no answer for its stall limit\n";
        }
        if (::poll(pipes.data(), pipes.size(), 1000) <= 0) {
            continue;
        }
        for (auto& pipe : pipes) {
            if (pipe.fd < 0 || pipe.revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(pipe.fd, buffer, sizeof buffer);
            if (count <= 0) {
                pipe.fd = -1;
                --open;
            } else if (pipe.fd == progress) {
                lastProgress = Clock::now();
            } else {
                written.append(buffer, static_cast<std::size_t>(count));
            }
        }
    }
    return written;
}

// This program, run again as one round with its own TMPDIR; gives its wait status and what it
// wrote to standard error.
std::pair<int, std::string> runRound(const std::string& origin, const std::string& directory)
{
    int errorPipe[2];
    int progressPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0 || pipe2(progressPipe, O_CLOEXEC) != 0) {
        return {-1, "no pipe"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, progressPipe[1], progressDescriptor);
    const pid_t child =
        PellucorTest::spawnThisProgram({roundArgument, origin}, PellucorTest::environmentWith({"TMPDIR=" + directory}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(errorPipe[1]);
    close(progressPipe[1]);
    std::string errors = child > 0 ? followRound(child, errorPipe[0], progressPipe[0]) : "not started";
    close(errorPipe[0]);
    close(progressPipe[0]);
    int status = -1;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return {status, errors};
}

bool roundEndsCleanly(const std::string& origin, int round)
{
    const std::string directory = PellucorTest::keysDirectory() + "/exit-round-" + std::to_string(round);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    const auto [status, errors] = runRound(origin, directory);
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A sanitizer report from a thread other than the exiting one need not change the exit status,
    // so the round's standard error is read too.
    const bool reported = errors.find("ERROR: ") != std::string::npos || errors.find("runtime error") != std::string::npos;
    const bool misanswered = errors.find("a call ") != std::string::npos;
    const bool empty = std::filesystem::is_empty(directory);
    if (!exited) {
        std::fprintf(stderr, "round %d: %s %d\n", round, WIFSIGNALED(status) ? "killed by signal" : "exited with",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
    if (reported || misanswered || !exited) {
        std::fprintf(stderr, "round %d:\n%s\n", round, errors.c_str());
    }
    if (!empty) {
        std::fprintf(stderr, "round %d: files were left in its temporary directory\n", round);
    }
    std::filesystem::remove_all(directory);
    return exited && !reported && !misanswered && empty;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == roundArgument) {
        exitWhileRepliesAreOpened(argv[2]);
    }
    PellucorTest::LocalServiceProcess service(checksumKey);
    const std::string& endpoint = service.testEndpoint();
    const std::string origin = endpoint.substr(0, endpoint.find("/api/"));
    int clean = 0;
    for (int round = 0; round < rounds; ++round) {
        clean += roundEndsCleanly(origin, round) ? 1 : 0;
    }
    std::printf("%d of %d rounds exited cleanly\n", clean, rounds);
    return clean == rounds ? 0 : 1;
}
