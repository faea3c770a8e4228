// A host that starts other programs while its calls are in flight: a mailer, a converter, any
// helper. Each way of starting one (posix_spawn, system(), fork and exec) runs a batch of programs
// beside host threads that call in a loop on kept-alive connections, with the reachability probe
// reading the kernel's tables and scratch files coming and going. Each program is this program run
// again: it lists the descriptors it inherited. None may be a network socket or a file that the
// host did not already pass on before it first used the library.
//
// libcurl's own wake-up socket pair (see the README) is the one exception: two Unix-domain sockets,
// which carry no payment data and lead out of the process nowhere. (Its name lookups, which make a
// pair each, do not happen here: the service is at 127.0.0.1.)
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LocalServiceProcess.hpp"
#include "TemporaryFolder.hpp"
#include "TestKeys.hpp"
#include "ThisProgram.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/MainQueue.hpp"
#include "PellucorSDK/platform/Reachability.hpp"

using namespace PellucorSDK;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr const char* checksumKey = "shared-checksum-key";
constexpr const char* listArgument = "--list-descriptors";
constexpr int callingThreads = 8;
// A program that has not ended this long after it was started is hung.
constexpr auto programLimit = 60s;

// The descriptors of this process, number to what it is ("socket inet", "socket unix", or the
// target of its /proc link), leaving out the one the listing itself uses.
std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> found;
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const int descriptor = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || descriptor == ::dirfd(folder)) {
            continue;
        }
        char target[512] = {};
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target - 1);
        std::string what = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
        int domain = 0;
        socklen_t size = sizeof domain;
        if (what.starts_with("socket:") && ::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0) {
            what = domain == AF_UNIX ? "socket unix" : domain == AF_INET ? "socket inet" : domain == AF_INET6 ? "socket inet6"
                                                                                                               : "socket " + std::to_string(domain);
        }
        found.emplace(descriptor, what);
    }
    ::closedir(folder);
    return found;
}

// The program started: writes its descriptors to `output`, one "number what" a line.
[[noreturn]] void listDescriptors(const char* output)
{
    const auto descriptors = openDescriptors();
    bool written = false;
    {
        std::ofstream file(output);
        for (const auto& [descriptor, what] : descriptors) {
            file << descriptor << ' ' << what << '\n';
        }
        written = static_cast<bool>(file.flush());
    }
    std::exit(written ? 0 : 1);
}

// Those that a program started now would inherit.
std::set<int> inheritableDescriptors()
{
    std::set<int> inheritable;
    for (const auto& entry : openDescriptors()) {
        const int flags = ::fcntl(entry.first, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            inheritable.insert(entry.first);
        }
    }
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
                "M1", "P" + std::to_string(thread) + "-" + std::to_string(call), "R",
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

// A way of starting a program; gives its process id, or -1.
using Starter = pid_t (*)(const std::string& output);

pid_t withPosixSpawn(const std::string& output)
{
    return PellucorTest::spawnThisProgram({listArgument, output}, PellucorTest::environmentWith({}));
}

// system() blocks until the program ends, so it runs on a thread of its own that reports the end.
pid_t withSystem(const std::string& output)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string command = "exec '" + program + "' " + listArgument + " '" + output + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

pid_t withForkAndExec(const std::string& output)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> texts{program, listArgument, output};
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    return child;
}

// Waits for a started program; false when it failed or hung (then it is killed).
bool ended(pid_t program)
{
    if (program == 0) {
        return true; // system() has waited for it
    }
    if (program < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + programLimit;
    int status = 0;
    while (::waitpid(program, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(program, SIGKILL);
            ::waitpid(program, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        const std::string output = folder + "/" + way.name[0] + std::to_string(program);
        if (!ended(way.start(output))) {
            std::fprintf(stderr, "%s: program %d failed or hung\n", way.name, program);
            ++inherited;
            continue;
        }
        std::ifstream listing(output);
        std::string line;
        std::string found;
        int unixSockets = 0;
        while (std::getline(listing, line)) {
            std::istringstream fields(line);
            int descriptor = -1;
            std::string what;
            fields >> descriptor;
            std::getline(fields >> std::ws, what);
            if (descriptor < 0 || hostsOwn.contains(descriptor)) {
                continue;
            }
            if (what != "socket unix" || ++unixSockets > 2) {
                found += " " + std::to_string(descriptor) + ":" + what;
            }
        }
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

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == listArgument) {
        listDescriptors(argv[2]);
    }
    // What the host itself passes on, before the library opens anything.
    const std::set<int> hostsOwn = inheritableDescriptors();
    std::freopen("/dev/null", "w", stdout);
    const PellucorTest::TemporaryFolder folder("programs-beside-calls");
    PellucorTest::LocalServiceProcess service(checksumKey);
    useTheRealProbeWherePossible();
    const PellucorSDKService sdk(false, checksumKey, PellucorTest::serviceCertificate(), PellucorTest::merchantKeyText(),
                                 PellucorTest::merchantPassphrase());
    const Way ways[] = {
        {"posix_spawn", &withPosixSpawn, 100, true},
        {"system()", &withSystem, 25, true},
        {"fork and exec", &withForkAndExec, 100, forkCanRunHere},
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
