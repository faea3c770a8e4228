// A host linked with the shared library, as an application links it, using the public API alone,
// that forks late in its exit. Once exit() has unloaded the library, glibc has dropped the library's
// fork handlers: a child forked after that point holds the library's state as its parent left it,
// locks that other threads of the parent held at the fork included. Every public entry there must
// answer at once, taking no lock and entering neither OpenSSL, ICU nor libcurl.
//
// Each round is a process of its own, forked by this one (still single-threaded, and the library
// unused in it). Two loops make calls, seal and open texts, each on a thread that then ends, while
// a plain thread forks every 1 to 2 ms, and every 200 us once the exit has begun to unload the
// program's libraries; after a while main calls exit(0). Each child notes in shared memory how far
// it got, then ends with _exit():
// 1. a thread of its own registers an exit handler. glibc does not reset its exit-handler lock in a
//    child, and the exiting thread holds it while it unloads each library (also while it waits for
//    a fork under way to drop that library's fork handlers), so a child forked then waits there for
//    good, in its own exit() and in the library's first registration of its exit handler alike: a
//    limit of glibc's that the library cannot change. A child whose registration has not returned
//    within the probe's limit notes so and leaves;
// 2. it makes a facade, one call (which must end in exactly one callback), a seal and an open, and
//    serves the main queue. Where its seal fails, the library's fork hooks did not run in it: the
//    call must have ended at once in noInternetConnection, and seal and open with the failure of a
//    scratch file that cannot be made.
// This process is the subreaper of every child. When no child has moved on or ended for the stall
// limit, those still running are killed and judged by where they wait: past step 1, inside the
// library, which fails the test.
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "CallbackProbe.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"

using namespace PellucorSDK;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 10;
constexpr int maximumChildrenPerRound = 512;
constexpr auto roundLength = 300ms;
constexpr auto stallLimit = 30s;
// Far above the few microseconds a registration takes on a loaded machine; a child that waits
// longer is only left out, never failed.
constexpr auto exitLockProbeLimit = 2s;
constexpr const char* plainText = "{\"merchant_id\":\"M1\"}";
// Exit status of a program that skips (CTest's SKIP_RETURN_CODE).
constexpr int skipped = 77;

// How far a child got.
enum Stage : int {
    noProcess = -1,
    notStarted = 0,
    forked,
    exitLockProbed,
    done,
    // The exit-handler lock stayed held: the child left without using the library.
    exitLockHeld,
    // Killed by the judge, and counted as hung.
    killed,
};

struct ChildRecord {
    std::atomic<pid_t> pid;
    std::atomic<int> stage;
    // Its seal failed at once: the library's fork hooks did not run in it.
    std::atomic<bool> withoutForkHooks;
};

// Shared with every round and every child.
struct Board {
    std::atomic<int> forked;
    ChildRecord children[maximumChildrenPerRound];

    // The records of the slots taken so far.
    std::span<ChildRecord> used()
    {
        return {children, static_cast<std::size_t>(std::min(forked.load(), maximumChildrenPerRound))};
    }
};

// What a round works with, made before its threads start and never destroyed.
struct RoundMaterial {
    std::string checksumKey = "shared-checksum-key";
    std::string serviceCertificate = PellucorTest::serviceCertificate();
    std::string merchantCertificate = PellucorTest::merchantCertificate();
    std::string merchantKey = PellucorTest::merchantKeyText();
    std::string passphrase = PellucorTest::merchantPassphrase();
    std::string sealedForMerchant;

    PellucorSDKService facade() const
    {
        return PellucorSDKService(false, checksumKey, serviceCertificate, merchantKey, passphrase);
    }
};

// Set by the program's destructor, which glibc runs once every exit handler has run, as the first
// step of unloading the program and its libraries.
std::atomic<bool> unloading{false};

__attribute__((destructor)) void noteUnloading() { unloading = true; }

void noExitWork() {}

// Whether registering an exit handler returns within the probe's limit. The probing thread is
// left waiting where it does not: the child leaves at once.
bool exitHandlerLockFree()
{
    // Shared with the probing thread, which may outlive this call.
    const auto registered = std::make_shared<std::atomic<bool>>(false);
    std::thread probe([registered] {
        std::atexit(noExitWork);
        *registered = true;
    });
    const auto end = std::chrono::steady_clock::now() + exitLockProbeLimit;
    while (!*registered && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    if (!*registered) {
        probe.detach();
        return false;
    }
    probe.join();
    return true;
}

// One call, whose answer is awaited while the queue is served (which a child forked without the
// library's fork hooks must answer at once too); gives whether it ended in exactly one callback,
// and notes whether that was noInternetConnection on this thread before the call returned.
bool oneCallAnswered(const PellucorSDKService& sdk, bool* refusedAtOnce = nullptr)
{
    PellucorTest::CallbackProbe<GetDeeplinkStatusResponse> probe;
    sdk.getDeeplinkStatus("M1", "P2", "R3", probe.completion(), probe.failureBlock());
    if (refusedAtOnce != nullptr) {
        const auto event = probe.event();
        *refusedAtOnce = probe.calls() == 1 && event && event->kind() == ErrorEvent::Kind::noInternetConnection;
    }
    return probe.awaitExactlyOneCallback(60s);
}

bool failedWith(const std::optional<platform::PlatformError>& error, const char* message)
{
    return error && error->domain() == pkcs7Security::errorDomain && std::string(error->what()) == message;
}

[[noreturn]] void childWork(Board& board, int slot, const RoundMaterial& material)
{
    ChildRecord& record = board.children[slot];
    record.pid = ::getpid();
    record.stage = forked;
    if (!exitHandlerLockFree()) {
        record.stage = exitLockHeld;
        ::_exit(0);
    }
    record.stage = exitLockProbed;

    const PellucorSDKService sdk = material.facade();
    bool refusedAtOnce = false;
    bool asItMustBe = oneCallAnswered(sdk, &refusedAtOnce);
    std::optional<platform::PlatformError> sealError;
    const std::string sealed = pkcs7Security::encryptText(plainText, material.serviceCertificate, &sealError).value_or("");
    std::optional<platform::PlatformError> openError;
    const std::string opened =
        pkcs7Security::decryptText(material.sealedForMerchant, material.merchantKey, material.passphrase, &openError);

    if (sealed.empty()) {
        record.withoutForkHooks = true;
        asItMustBe = asItMustBe && refusedAtOnce && failedWith(sealError, "Can't write The file") &&
                     opened.empty() && failedWith(openError, "can't write the file");
    } else {
        asItMustBe = asItMustBe && opened == plainText;
    }
    record.stage = done;
    ::_exit(asItMustBe ? 0 : 1);
}

// A loop of threads, each of which makes one call, seals and opens a text, and ends.
[[noreturn]] void callOnThreadsThatEnd(const PellucorSDKService& sdk, const RoundMaterial& material)
{
    while (true) {
        std::thread caller([&sdk, &material] {
            static_cast<void>(oneCallAnswered(sdk));
            static_cast<void>(pkcs7Security::encryptText(plainText, material.serviceCertificate));
            static_cast<void>(pkcs7Security::decryptText(material.sealedForMerchant, material.merchantKey,
                                                         material.passphrase));
        });
        caller.join();
    }
}

// Forks every 1 to 2 ms, and every 200 us once the program's libraries are being unloaded, until
// the process ends or the board is full.
void forkUntilTheEnd(Board& board, const RoundMaterial& material)
{
    std::minstd_rand random(static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pause(1000, 2000);
    while (true) {
        const int slot = board.forked++;
        if (slot >= maximumChildrenPerRound) {
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            childWork(board, slot, material);
        }
        if (child < 0) {
            board.children[slot].stage = noProcess;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(unloading ? 200 : pause(random)));
    }
}

[[noreturn]] void runRound(Board& board)
{
    std::freopen("/dev/null", "w", stdout);
    const auto* const material = new RoundMaterial;
    const_cast<RoundMaterial*>(material)->sealedForMerchant =
        pkcs7Security::encryptText(plainText, material->merchantCertificate).value_or("");
    // Replies are handled at once on the session's thread: no thread serves the queue.
    platform::MainQueue::setExecutor([](platform::MainQueue::Task task) { task(); });
    const auto* const sdk = new PellucorSDKService(material->facade());
    for (int loop = 0; loop < 2; ++loop) {
        std::thread([sdk, material] { callOnThreadsThatEnd(*sdk, *material); }).detach();
    }
    std::thread([&board, material] { forkUntilTheEnd(board, *material); }).detach();
    std::this_thread::sleep_for(roundLength);
    std::exit(0);
}

struct RoundResult {
    int children = 0;
    int withoutForkHooks = 0;
    int failed = 0;
    int hungInTheLibrary = 0;
    // Killed before the library was used.
    int hungBeforeTheLibrary = 0;
    int leftOutForGlibcsExitLock = 0;
    int roundsEndedWithZero = 0;

    RoundResult& operator+=(const RoundResult& round)
    {
        children += round.children;
        withoutForkHooks += round.withoutForkHooks;
        failed += round.failed;
        hungInTheLibrary += round.hungInTheLibrary;
        hungBeforeTheLibrary += round.hungBeforeTheLibrary;
        leftOutForGlibcsExitLock += round.leftOutForGlibcsExitLock;
        roundsEndedWithZero += round.roundsEndedWithZero;
        return *this;
    }
};

ChildRecord* recordOf(Board& board, pid_t pid)
{
    for (auto& record : board.used()) {
        if (record.pid == pid) {
            return &record;
        }
    }
    return nullptr;
}

// Waits for the round and every child it forked (this process is their subreaper), judging hangs by
// progress that stops and by where the child waits.
RoundResult judgeRound(Board& board, pid_t round)
{
    RoundResult result;
    bool roundEnded = false;
    int reaped = 0;
    long lastSeen = -1;
    auto lastMove = std::chrono::steady_clock::now();
    const auto progress = [&board, &reaped] {
        long sum = reaped;
        for (const auto& record : board.used()) {
            sum += record.stage;
        }
        return sum;
    };
    const auto processesForked = [&board] {
        int count = 0;
        for (const auto& record : board.used()) {
            count += record.stage == noProcess ? 0 : 1;
        }
        return count;
    };
    while (!roundEnded || reaped < processesForked()) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended == round) {
            roundEnded = true;
            result.roundsEndedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        } else if (ended > 0) {
            ++reaped;
            const ChildRecord* record = recordOf(board, ended);
            const bool endedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            result.failed += record == nullptr || (record->stage != killed && !endedWithZero) ? 1 : 0;
        } else if (ended < 0) {
            break;
        }
        const long seen = progress();
        if (ended > 0 || seen != lastSeen) {
            lastSeen = seen;
            lastMove = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - lastMove < stallLimit) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        // Stalled: everything that could be waited for has been. What still runs is killed and
        // judged by where it waits; a slot without a process id by now never got a process.
        if (!roundEnded) {
            ::kill(round, SIGKILL);
        }
        for (auto& record : board.used()) {
            if (record.stage == noProcess || record.stage == done || record.stage == exitLockHeld ||
                record.stage == killed) {
                continue;
            }
            if (record.pid == 0) {
                record.stage = noProcess;
                continue;
            }
            (record.stage == exitLockProbed ? result.hungInTheLibrary : result.hungBeforeTheLibrary) += 1;
            record.stage = killed;
            ::kill(record.pid, SIGKILL);
        }
        lastMove = std::chrono::steady_clock::now();
    }
    result.children = processesForked();
    for (const auto& record : board.used()) {
        result.withoutForkHooks += record.withoutForkHooks ? 1 : 0;
        result.leftOutForGlibcsExitLock += record.stage == exitLockHeld ? 1 : 0;
    }
    return result;
}

// A port on 127.0.0.1 that refuses every connection: bound, never listening.
int refusingSocket(int& port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return socket;
}

} // namespace

int main()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A child forked while another thread allocates can hang inside AddressSanitizer's allocator,
    // and ThreadSanitizer does not support threads started in a child of a threaded process.
    std::printf("skipped: this sanitizer does not allow what the rounds do\n");
    return skipped;
#endif
    // Every child of a round comes to this process when the round ends, to be waited for here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Calls go through a proxy on 127.0.0.1 that refuses them: each fails fast, on the network.
    int port = 0;
    if (refusingSocket(port) < 0) {
        std::perror("the refusing socket");
        return 1;
    }
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    for (const char* variable : {"HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
        ::unsetenv(variable);
    }
    void* const shared = ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("the shared board");
        return 1;
    }
    RoundResult total;
    for (int round = 0; round < rounds; ++round) {
        auto* const board = new (shared) Board{};
        char scratch[] = "/tmp/fork-late-in-exit-XXXXXX";
        if (::mkdtemp(scratch) == nullptr) {
            std::perror("the round's TMPDIR");
            return 1;
        }
        ::setenv("TMPDIR", scratch, 1);
        // Nothing buffered is copied into the round, to be written again when it ends.
        std::fflush(stdout);
        const pid_t roundProcess = ::fork();
        if (roundProcess == 0) {
            runRound(*board);
        }
        const RoundResult result = judgeRound(*board, roundProcess);
        std::filesystem::remove_all(scratch);
        std::printf("round %d: %d children, %d forked once the library's fork hooks were gone, %d left out for glibc's "
                    "exit-handler lock; %d failed, %d hung in the library, %d before it\n",
                    round + 1, result.children, result.withoutForkHooks, result.leftOutForGlibcsExitLock, result.failed,
                    result.hungInTheLibrary, result.hungBeforeTheLibrary);
        total += result;
    }
    std::printf("%d of %d rounds ended with 0; %d children, %d of them forked once the library's fork hooks were "
                "gone, %d left out for glibc's exit-handler lock (a limit of glibc's); %d failed, %d hung in the "
                "library, %d before it\n",
                total.roundsEndedWithZero, rounds, total.children, total.withoutForkHooks, total.leftOutForGlibcsExitLock,
                total.failed, total.hungInTheLibrary, total.hungBeforeTheLibrary);
    return total.roundsEndedWithZero == rounds && total.failed == 0 && total.hungInTheLibrary == 0 &&
                   total.hungBeforeTheLibrary == 0
               ? 0
               : 1;
}
