// A host that forks on one thread while another makes the process's first call: a pre-fork server
// whose workers start while one of them already calls. Each round is a fresh process (this program,
// run again) whose main thread makes the HTTP session on first use while another thread forks as
// fast as it can; every child then makes a call of its own, which must end in exactly one
// completion. A child that inherited the session's one-time set-up as under way would wait for it
// for ever. Children are judged hung when none of them has ended for the stall limit.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CallbackProbe.hpp"
#include "ForkedChild.hpp"
#include "LocalServiceProcess.hpp"
#include "PaymentServiceSetup.hpp"
#include "TestKeys.hpp"
#include "ThisProgram.hpp"
#include "PellucorSDK/PellucorSDK.h"

using namespace PellucorSDK;
using namespace std::chrono_literals;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";
constexpr const char* roundArgument = "--round";
constexpr int rounds = 5;
constexpr int childrenPerRound = 60;
constexpr auto stallLimit = 30s;
// Exit status of a program that skips (CTest's SKIP_RETURN_CODE).
constexpr int skipped = 77;

[[noreturn]] void childMakesACall(const std::string& origin)
{
    PellucorTest::PaymentServiceSetup::pointLibraryAt(origin);
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    PellucorTest::CallbackProbe<GetDeeplinkStatusResponse> probe;
    sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    const bool answered = probe.awaitExactlyOneCallback(60s) && probe.completions() == 1;
    if (!answered) {
        const auto event = probe.event();
        std::fprintf(stderr, "a child's call: %d callbacks, %s\n", probe.calls(),
                     event ? (std::to_string(static_cast<int>(event->kind())) + " " + event->message().value_or("")).c_str() : "no failure");
    }
    ::_exit(answered ? 0 : 1);
}

// One round; exits 0 when every child's call was answered once.
[[noreturn]] void forkDuringTheFirstCall(const std::string& origin)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A child forked while another thread allocates can hang inside AddressSanitizer's allocator,
    // and ThreadSanitizer does not support threads started in a child of a threaded process.
    std::exit(skipped);
#endif
    std::freopen("/dev/null", "w", stdout);
    std::atomic<bool> sessionMade{false};
    std::atomic<int> forks{0};
    std::vector<pid_t> children;
    std::thread forking([&] {
        while (!sessionMade && forks < childrenPerRound) {
            const pid_t child = ::fork();
            if (child == 0) {
                childMakesACall(origin);
            }
            if (child > 0) {
                children.push_back(child);
                ++forks;
            }
        }
    });
    // The process's first use of the HTTP session, once the forks are under way.
    while (forks == 0) {
        std::this_thread::yield();
    }
    PellucorTest::PaymentServiceSetup::pointLibraryAt(origin);
    sessionMade = true;
    forking.join();
    const int forked = static_cast<int>(children.size());
    const auto end = PellucorTest::awaitChildren(std::move(children), nullptr, {stallLimit});
    std::fprintf(stderr, "%d children: %d hung, %d failed\n", forked, end.hung, end.failed);
    std::exit(end.hung == 0 && end.failed == 0 ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == roundArgument) {
        forkDuringTheFirstCall(argv[2]);
    }
    PellucorTest::LocalServiceProcess service(checksumKey);
    const std::string& endpoint = service.testEndpoint();
    const std::string origin = endpoint.substr(0, endpoint.find("/api/"));
    int passed = 0;
    for (int round = 0; round < rounds; ++round) {
        const int status = PellucorTest::runThisProgram({roundArgument, origin}, PellucorTest::environmentWith({}));
        if (WIFEXITED(status) && WEXITSTATUS(status) == skipped) {
            std::printf("skipped: this sanitizer does not allow what the rounds do\n");
            return skipped;
        }
        passed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    std::printf("%d of %d rounds: every child's call answered once\n", passed, rounds);
    return passed == rounds ? 0 : 1;
}
