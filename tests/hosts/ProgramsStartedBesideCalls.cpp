// A host that starts other programs while its calls are in flight: a mailer, a converter, any
// helper. Each way of starting one (posix_spawn, system(), fork and exec) runs a batch of programs
// beside host threads that call in a loop on kept-alive connections, with the reachability probe
// reading the kernel's tables and scratch files coming and going. Each program is a small shell
// command that lists the descriptors it inherited, and the system's Unix-domain sockets at that
// moment. None of what it inherited may be a network socket or a file that the host did not
// already pass on before it first used the library.
//
// libcurl's own wake-up socket pair (see the README) is the one exception: two Unix-domain sockets,
// which carry no payment data and lead out of the process nowhere. (Its name lookups, which make a
// pair each, do not happen here: the service is at 127.0.0.1.)
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChild.hpp"
#include "LocalServiceProcess.hpp"
#include "TemporaryFolder.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/Reachability.hpp"

using namespace PellucorSDK;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";
constexpr int callingThreads = 8;
// A program that has not ended this long after it was started is hung.
constexpr std::chrono::seconds programLimit{60};
// The program: its inherited descriptors as "ls -l" shows them ("N -> target"), then the table of
// Unix-domain sockets, whose inode column tells those sockets apart from network ones.
constexpr const char* listing = "ls -l /proc/self/fd; cat /proc/net/unix";

// Those that a program started now would inherit.
std::set<int> inheritableDescriptors()
{
    std::set<int> inheritable;
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return inheritable;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const int descriptor = std::atoi(entry->d_name);
        const int flags = entry->d_name[0] == '.' || descriptor == ::dirfd(folder) ? -1 : ::fcntl(descriptor, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            inheritable.insert(descriptor);
        }
    }
    ::closedir(folder);
    return inheritable;
}

// Host threads that make status calls one after the other until stopped; the main queue is
// served by a thread of its own.
class CallsInFlight {
public:
    explicit CallsInFlight(const PellucorSDKService& sdk) : sdk_(sdk)
    {
        server_ = std::thread([] { platform::MainQueue::run(); });
        for (int thread = 0; thread < callingThreads; ++thread) {
            callers_.emplace_back([this, thread] { callUntilStopped(thread); });
        }
    }
    ~CallsInFlight()
    {
        stop_ = true;
        for (auto& caller : callers_) {
            caller.join();
        }
        platform::MainQueue::stop();
        server_.join();
    }
    CallsInFlight(const CallsInFlight&) = delete;
    CallsInFlight& operator=(const CallsInFlight&) = delete;

    int completions() const { return completions_; }
    int failures() const { return failures_; }

private:
    void callUntilStopped(int thread)
    {
        for (int call = 0; !stop_; ++call) {
            std::mutex mutex;
            std::condition_variable answered;
            int answers = 0;
            const auto answer = [&] {
                const std::scoped_lock lock(mutex);
                ++answers;
                answered.notify_one();
            };
            sdk_.getDeeplinkStatus(
                "M1", std::to_string(thread) + "-" + std::to_string(call), "R",
                [this, &answer](const GetDeeplinkStatusResponse&) {
                    ++completions_;
                    answer();
                },
                [this, &answer](const ErrorEvent&) {
                    ++failures_;
                    answer();
                });
            std::unique_lock lock(mutex);
            if (!answered.wait_for(lock, 60s, [&] { return answers > 0; })) {
                std::fprintf(stderr, "a call was not answered\n");
                std::abort();
            }
        }
    }

    const PellucorSDKService& sdk_;
    std::atomic<bool> stop_{false};
    std::atomic<int> completions_{0};
    std::atomic<int> failures_{0};
    std::thread server_;
    std::vector<std::thread> callers_;
};

// A way of starting the program with its standard output in `output`; gives its process id, 0
// when it has already been waited for, or -1.
using Starter = pid_t (*)(const std::string& output);

pid_t withPosixSpawn(const std::string& output)
{
    const char* const argv[] = {"sh", "-c", listing, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int started = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? child : -1;
}

pid_t withSystem(const std::string& output)
{
    const std::string command = "{ " + std::string(listing) + "; } > '" + output + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

pid_t withForkAndExec(const std::string& output)
{
    const char* const argv[] = {"sh", "-c", listing, nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file >= 0 && ::dup2(file, STDOUT_FILENO) == STDOUT_FILENO) {
            ::close(file);
            ::execve("/bin/sh", const_cast<char* const*>(argv), environ);
        }
        ::_exit(127);
    }
    return child;
}

// Waits for a started program; false when it failed or hung (then it is killed).
bool ended(pid_t program)
{
    if (program <= 0) {
        return program == 0;
    }
    return PellucorTest::awaitChild(program, nullptr, {programLimit, programLimit}).succeeded();
}

// What the program inherited beyond the host's own descriptors and libcurl's wake-up pair, as
// "number:target" words; empty when nothing.
std::string inheritedFromTheLibrary(const std::string& output, const std::set<int>& hostsOwn)
{
    static const std::regex descriptorLine(R"((\d+) -> (.*)$)");
    static const std::regex listingItself(R"(/proc/\d+/fd)");
    std::ifstream file(output);
    std::vector<std::pair<int, std::string>> descriptors;
    std::set<std::string> unixSockets;
    std::string line;
    while (std::getline(file, line)) {
        std::smatch match;
        if (std::regex_search(line, match, descriptorLine)) {
            descriptors.emplace_back(std::stoi(match[1]), match[2]);
            continue;
        }
        // /proc/net/unix: Num RefCount Protocol Flags Type St Inode [Path]
        std::istringstream fields(line);
        std::string column;
        std::string inode;
        for (int index = 0; index < 7 && fields >> column; ++index) {
            inode = column;
        }
        unixSockets.insert("socket:[" + inode + "]");
    }
    std::string found;
    int unixInherited = 0;
    for (const auto& [descriptor, target] : descriptors) {
        if (hostsOwn.contains(descriptor) || std::regex_match(target, listingItself)) {
            continue;
        }
        if (!unixSockets.contains(target) || ++unixInherited > 2) {
            found += ' ';
            found += std::to_string(descriptor) + ":" + target;
        }
    }
    return found;
}

struct Way {
    const char* name;
    Starter start;
    int programs;
    // Whether this build can run it: a child forked beside threads that allocate can hang inside
    // AddressSanitizer's allocator before it gets to exec.
    bool runs;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool forkCanRunHere = false;
#else
constexpr bool forkCanRunHere = true;
#endif

// Runs the programs of one way; gives how many of them inherited something of the library's.
int programsThatInherited(const Way& way, const std::set<int>& hostsOwn, const std::string& folder)
{
    int inherited = 0;
    int shown = 0;
    for (int program = 0; program < way.programs; ++program) {
        const std::string output = folder + "/listing-" + std::to_string(program);
        if (!ended(way.start(output))) {
            std::fprintf(stderr, "%s: program %d failed or hung\n", way.name, program);
            ++inherited;
            continue;
        }
        const std::string found = inheritedFromTheLibrary(output, hostsOwn);
        std::filesystem::remove(output);
        if (!found.empty()) {
            ++inherited;
            if (shown++ < 5) {
                std::fprintf(stderr, "%s: program %d inherited%s\n", way.name, program, found.c_str());
            }
        }
    }
    return inherited;
}

// The reachability probe reads the kernel's tables on every call, where the machine has a default
// route; elsewhere it is told that the network is reachable, and only the calls' own descriptors
// are in play.
void useTheRealProbeWherePossible()
{
    platform::Reachability::overrideForTesting(std::nullopt);
    if (!platform::Reachability::isReachable(platform::Reachability::zeroAddressFlags())) {
        std::fprintf(stderr, "no default route here: the reachability probe is told the network is reachable\n");
        platform::Reachability::overrideForTesting(platform::Reachability::Flags{platform::Reachability::Reachable});
    }
}

} // namespace

int main()
{
    // What the host itself passes on, before the library opens anything.
    const std::set<int> hostsOwn = inheritableDescriptors();
    std::freopen("/dev/null", "w", stdout);
    const PellucorTest::TemporaryFolder folder("programs-beside-calls");
    PellucorTest::LocalServiceProcess service(checksumKey);
    useTheRealProbeWherePossible();
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    const Way ways[] = {
        {"posix_spawn", &withPosixSpawn, 200, true},
        {"system()", &withSystem, 100, true},
        {"fork and exec", &withForkAndExec, 200, forkCanRunHere},
    };
    int failed = 0;
    std::string summary;
    {
        const CallsInFlight calls(sdk);
        while (calls.completions() < 2 * callingThreads) {
            std::this_thread::sleep_for(1ms);
        }
        for (const auto& way : ways) {
            if (!way.runs) {
                summary += std::string(way.name) + ": skipped under AddressSanitizer\n";
                continue;
            }
            const int before = calls.completions();
            const int inherited = programsThatInherited(way, hostsOwn, folder.path());
            const int answeredMeanwhile = calls.completions() - before;
            summary += std::string(way.name) + ": " + std::to_string(inherited) + " of " + std::to_string(way.programs) +
                       " programs inherited the library's descriptors; " + std::to_string(answeredMeanwhile) +
                       " calls answered meanwhile\n";
            failed += inherited > 0 || answeredMeanwhile == 0 ? 1 : 0;
        }
        if (calls.failures() > 0) {
            summary += std::to_string(calls.failures()) + " calls failed\n";
            ++failed;
        }
    }
    std::fputs(summary.c_str(), stderr);
    return failed == 0 ? 0 : 1;
}
