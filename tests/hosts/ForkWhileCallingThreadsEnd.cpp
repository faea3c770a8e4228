// A host whose threads come and go while another thread forks. A thread that used OpenSSL frees
// its per-thread state when it ends, under a lock of OpenSSL's own; a child forked in that moment
// would inherit the lock as held and hang at its first use of OpenSSL on a thread new to it.
//
// Each round is a fresh process (this program, run again) with its own TMPDIR. Four loops start
// threads that end again, in one of three ways (one table row each):
// - host threads: each makes one call, waits for its answer and ends;
// - host threads with end-of-thread code of their own that seals a text after the library's own
//   end-of-thread step has run: a thread_local object made before the thread's first call (in two
//   loops), or a value of a pthread key of the host's (in the other two), each of whose destructors
//   seals; the thread makes one call, waits for its answer and ends;
// - the library's own threads: each loop makes a session, has it serve one HTTPS request and
//   destroys it, which ends the session's thread.
// Meanwhile a plain thread, one that never calls the library, forks a child every 2 ms; each child
// makes one call, which must be answered once, and leaves through exit(), whose steps remove its
// scratch directory. Children are judged hung when none has ended and none has made progress for
// the stall limit; the round's TMPDIR must end empty.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../platform/http/SessionTestSupport.hpp"
#include "CallbackProbe.hpp"
#include "ForkedChild.hpp"
#include "LocalServiceProcess.hpp"
#include "PaymentServiceSetup.hpp"
#include "TemporaryFolder.hpp"
#include "TestKeys.hpp"
#include "ThisProgram.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/http/Session.hpp"

using namespace PellucorSDK;
using namespace std::chrono_literals;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";
constexpr const char* roundArgument = "--round";
constexpr int roundsPerWay = 3;
constexpr int loopsPerRound = 4;
constexpr int childrenPerRound = 80;
constexpr auto pauseBetweenForks = 2ms;
constexpr auto stallLimit = 30s;
// Exit status of a program that skips (CTest's SKIP_RETURN_CODE).
constexpr int skipped = 77;

// One status call from the calling thread; true when it ended in exactly one completion.
bool statusCallAnswered()
{
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    PellucorTest::CallbackProbe<GetDeeplinkStatusResponse> probe;
    sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    return probe.awaitExactlyOneCallback(60s) && probe.completions() == 1;
}

// A session of the library's own serves one HTTPS request to the service and is destroyed, which
// ends its thread; true when the request was answered.
bool sessionServesOneRequest(const std::string& origin)
{
    platform::http::Session session;
    session.trustAdditionalCertificates(PellucorTest::keyPath("service.crt"));
    std::promise<bool> answered;
    session.request(std::make_unique<SessionTesting::FixedSource>(
                        SessionTesting::makeRequest(origin + "/api/merchantenc/get-deeplink-status", "POST", "{}")))
        .responseString([](const std::function<void()>& task) { task(); },
                        [&answered](const platform::http::DataResponse<std::string>& response) {
                            answered.set_value(response.response.has_value());
                        });
    auto reply = answered.get_future();
    return reply.wait_for(60s) == std::future_status::ready && reply.get();
}

// The end-of-thread code of the host's: each destructor seals a text for the service, and counts
// a seal that gave no envelope.
std::string certificateToSealFor;
std::atomic<int> endOfThreadSealsFailed{0};

void sealAtTheThreadsEnd()
{
    const bool sealed = !pkcs7Security::encryptText("the thread ends", certificateToSealFor).value_or("").empty();
    endOfThreadSealsFailed += sealed ? 0 : 1;
}

struct SealsWhenTheThreadEnds {
    SealsWhenTheThreadEnds() = default;
    SealsWhenTheThreadEnds(const SealsWhenTheThreadEnds&) = delete;
    SealsWhenTheThreadEnds& operator=(const SealsWhenTheThreadEnds&) = delete;
    ~SealsWhenTheThreadEnds() { sealAtTheThreadsEnd(); }
};

// Made on the thread's first use, before the thread first calls the library, so destroyed after
// the library's own per-thread object.
thread_local SealsWhenTheThreadEnds sealsWhenTheThreadEnds;

// A key of the host's whose destructor runs after every thread_local destructor of its thread.
pthread_key_t sealingKey = [] {
    pthread_key_t key{};
    pthread_key_create(&key, [](void*) { sealAtTheThreadsEnd(); });
    return key;
}();

// One thread that makes one call and ends, having first armed the end-of-thread code of the
// given kind (none, a thread_local object, a key's value).
enum class EndOfThreadCode { none, threadLocal, key };

bool oneCallOnAThreadThatEnds(EndOfThreadCode code)
{
    bool answered = false;
    std::thread caller([&answered, code] {
        if (code == EndOfThreadCode::threadLocal) {
            static_cast<void>(&sealsWhenTheThreadEnds);
        } else if (code == EndOfThreadCode::key) {
            pthread_setspecific(sealingKey, &sealingKey);
        }
        answered = statusCallAnswered();
    });
    caller.join();
    return answered;
}

struct WayOfEnding {
    const char* name;
    // What one thread that ends did, given the service's origin and the loop it ran in; true when
    // it went as it must.
    bool (*threadThatEnds)(const std::string& origin, int loop);
};

const WayOfEnding waysOfEnding[] = {
    {"host threads that each make one call",
     [](const std::string&, int) { return oneCallOnAThreadThatEnds(EndOfThreadCode::none); }},
    {"host threads whose own end-of-thread code seals",
     [](const std::string&, int loop) {
         return oneCallOnAThreadThatEnds(loop % 2 == 0 ? EndOfThreadCode::threadLocal : EndOfThreadCode::key);
     }},
    {"sessions whose threads end", [](const std::string& origin, int) { return sessionServesOneRequest(origin); }},
};

[[noreturn]] void childMakesACall(const PellucorTest::SharedProgress& progress, const std::string& origin)
{
    progress.reportHere();
    PellucorTest::PaymentServiceSetup::pointLibraryAt(origin);
    const bool answered = statusCallAnswered();
    PellucorTest::reportProgress();
    if (!answered) {
        std::fprintf(stderr, "a child's call was not answered once\n");
    }
    std::exit(answered ? 0 : 1);
}

// One round; exits 0 when every child's call was answered once and every thread's work went as
// it must.
[[noreturn]] void forkWhileThreadsEnd(const WayOfEnding& way, const std::string& origin)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A child forked while another thread allocates can hang inside AddressSanitizer's allocator,
    // and ThreadSanitizer does not support threads started in a child of a threaded process.
    std::exit(skipped);
#endif
    std::freopen("/dev/null", "w", stdout);
    PellucorTest::PaymentServiceSetup::pointLibraryAt(origin);
    certificateToSealFor = PellucorTest::serviceCertificate();
    // Replies are opened at once on the session's thread: no thread of the host serves the queue.
    platform::MainQueue::setExecutor([](platform::MainQueue::Task task) { task(); });
    std::atomic<bool> forking{true};
    std::atomic<int> threadsEnded{0};
    std::atomic<int> threadsFailed{0};
    std::vector<std::thread> loops;
    for (int loop = 0; loop < loopsPerRound; ++loop) {
        loops.emplace_back([&, loop] {
            while (forking) {
                threadsFailed += way.threadThatEnds(origin, loop) ? 0 : 1;
                ++threadsEnded;
            }
        });
    }
    while (threadsEnded < loopsPerRound) {
        std::this_thread::sleep_for(1ms);
    }
    const PellucorTest::SharedProgress progress;
    std::vector<int> children;
    std::thread forker([&] {
        for (int child = 0; child < childrenPerRound; ++child) {
            const pid_t forked = ::fork();
            if (forked == 0) {
                childMakesACall(progress, origin);
            }
            if (forked > 0) {
                children.push_back(forked);
            }
            std::this_thread::sleep_for(pauseBetweenForks);
        }
    });
    forker.join();
    forking = false;
    for (auto& loop : loops) {
        loop.join();
    }
    const int forked = static_cast<int>(children.size());
    const auto end = PellucorTest::awaitChildren(std::move(children), progress.counter(), {stallLimit});
    std::fprintf(stderr, "%s: %d children: %d hung, %d failed; %d threads ended, %d failed, %d end-of-thread seals failed\n",
                 way.name, forked, end.hung, end.failed, threadsEnded.load(), threadsFailed.load(),
                 endOfThreadSealsFailed.load());
    std::exit(forked == childrenPerRound && end.hung == 0 && end.failed == 0 && threadsFailed == 0 &&
                      endOfThreadSealsFailed == 0
                  ? 0
                  : 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == roundArgument) {
        forkWhileThreadsEnd(waysOfEnding[std::stoul(argv[2])], argv[3]);
    }
    PellucorTest::LocalServiceProcess service(checksumKey);
    const std::string& endpoint = service.testEndpoint();
    const std::string origin = endpoint.substr(0, endpoint.find("/api/"));
    bool allPassed = true;
    for (std::size_t way = 0; way < std::size(waysOfEnding); ++way) {
        int passed = 0;
        int leftScratch = 0;
        for (int round = 0; round < roundsPerWay; ++round) {
            const PellucorTest::TemporaryFolder scratch("threads-end");
            // This program, run again as one round with its own TMPDIR.
            const int status = PellucorTest::runThisProgram({roundArgument, std::to_string(way), origin},
                                                            PellucorTest::environmentWith({"TMPDIR=" + scratch.path()}));
            if (WIFEXITED(status) && WEXITSTATUS(status) == skipped) {
                std::printf("skipped: this sanitizer does not allow what the rounds do\n");
                return skipped;
            }
            passed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
            leftScratch += std::filesystem::is_empty(scratch.path()) ? 0 : 1;
        }
        std::printf("%s: %d of %d rounds had every child answered once; %d left scratch files\n",
                    waysOfEnding[way].name, passed, roundsPerWay, leftScratch);
        allPassed = allPassed && passed == roundsPerWay && leftScratch == 0;
    }
    return allPassed ? 0 : 1;
}
