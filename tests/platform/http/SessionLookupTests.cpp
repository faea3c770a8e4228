// A name lookup that never ends: the only name server, on 127.0.0.1, takes every query and answers
// none. The request still ends at its time-out with one failure, and neither a fork, nor a seal on
// another thread, nor exit() waits for the lookup. It runs in a forked child with a mount and a
// network namespace of its own, so that its resolv.conf and its name server are the test's alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "ForkedChild.hpp"
#include "SessionTestSupport.hpp"
#include "TemporaryFolder.hpp"
#include "TestKeys.hpp"
#include "PellucorSDK/platform/FileDescriptor.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"

using namespace SessionTesting;
using PellucorSDK::pkcs7Security;
using PellucorSDK::platform::FileDescriptor;

namespace {

// Private copies of the system's name-service files, mounted over the real ones.
bool mountOver(const std::string& file, const std::string& target)
{
    return ::mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool bringLoopbackUp()
{
    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (!socket.valid() || ::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0) {
        return false;
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return ::ioctl(socket.get(), SIOCSIFFLAGS, &request) == 0;
}

// Enters a mount and a network namespace of the calling process's own, where the only name server
// is 127.0.0.1 and a lookup waits 30 s for each of three attempts.
bool enterPrivateNamespaces(const std::string& folder)
{
    const std::string resolvConf = folder + "/resolv.conf";
    const std::string nsswitchConf = folder + "/nsswitch.conf";
    std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n";
    std::ofstream(nsswitchConf) << "hosts: files dns\n";
    return ::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && mountOver(resolvConf, "/etc/resolv.conf") &&
           mountOver(nsswitchConf, "/etc/nsswitch.conf") && bringLoopbackUp();
}

// A name server on 127.0.0.1:53 that reads every query and never answers; it lives as long as
// the process.
bool startSilentNameServer()
{
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    std::thread([server] {
        std::array<char, 512> query{};
        while (::recv(server, query.data(), query.size(), 0) >= 0) {
        }
    }).detach();
    return true;
}

bool namespacesAllowed(const std::string& folder)
{
    const auto probe = PellucorTest::runInForkedChild([&folder] { return enterPrivateNamespaces(folder); },
                                                      PellucorTest::ChildExit::immediately);
    return probe.succeeded();
}

} // namespace

TEST(SessionLookup, ALookupThatNeverEndsHoldsUpNeitherTheTimeOutNorAForkASealOrExit)
{
    const PellucorTest::TemporaryFolder folder("SessionLookup");
    ASSERT_FALSE(folder.path().empty());
    if (::geteuid() != 0 || !namespacesAllowed(folder.path())) {
        GTEST_SKIP() << "needs a mount and a network namespace of its own (root and unshare)";
    }
    const std::string certificate = PellucorTest::merchantCertificate();
    // Each step reports progress; a step that waits for the lookup (90 s) stops it.
    const auto child = PellucorTest::runInForkedChild([&] {
        if (!enterPrivateNamespaces(folder.path()) || !startSilentNameServer()) {
            return false;
        }
        auto configuration = declining();
        configuration.requestTimeout = std::chrono::seconds(2);
        configuration.resourceTimeout = std::chrono::seconds(2);
        // Left for exit to stop, as the library's shared session is.
        static auto* const session = new Session(configuration);
        const auto exchange = send(*session, makeRequest("http://lookup.pellucor.test:8080/"));
        if (!finish(*exchange) || exchange->calls.size() != 2 || !exchange->jsonError().isRequestRetryFailed() ||
            !exchange->jsonError().originalError()->isTimeout()) {
            return false;
        }
        PellucorTest::reportProgress();

        const pid_t forked = ::fork();
        if (forked == 0) {
            ::_exit(0);
        }
        int status = 0;
        if (forked < 0 || ::waitpid(forked, &status, 0) != forked || status != 0) {
            return false;
        }
        PellucorTest::reportProgress();

        bool sealed = false;
        std::thread([&] { sealed = !pkcs7Security::encryptText("sealed meanwhile", certificate).value_or("").empty(); })
            .join();
        PellucorTest::reportProgress();
        // exit() follows, with the lookup still under way.
        return sealed;
    });
    EXPECT_TRUE(child.succeeded()) << child.description();
    EXPECT_EQ(child.progress, 3U);
}
