#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChild.hpp"
#include "TemporaryFolder.hpp"
#include "PellucorSDK/platform/FileDescriptor.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::pkcs7Security;
using PellucorSDK::platform::FileDescriptor;
using PellucorSDK::platform::Files;

namespace fs = std::filesystem;

namespace {

constexpr uid_t anotherUser = 65534;

// A seal and an open of the result, both of which must succeed.
void sealAndOpen(const std::string& text)
{
    std::optional<PellucorSDK::platform::PlatformError> error;
    const std::string sealed = pkcs7Security::encryptText(text, PellucorTest::merchantCertificate(), &error).value_or("");
    ASSERT_FALSE(error) << error->localizedDescription();
    ASSERT_FALSE(sealed.empty());
    const std::string opened =
        pkcs7Security::decryptText(sealed, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase(), &error);
    ASSERT_FALSE(error) << error->localizedDescription();
    EXPECT_EQ(opened, text);
}

// The same, for code that cannot assert: whether both worked and gave the text back.
bool sealsAndOpens(const std::string& text)
{
    const std::string sealed = pkcs7Security::encryptText(text, PellucorTest::merchantCertificate()).value_or("");
    return !sealed.empty() &&
           pkcs7Security::decryptText(sealed, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase()) == text;
}

// The private directory as a first call leaves it: made, and empty again.
std::string directoryOfAFirstCall()
{
    sealAndOpen("first call");
    return Files::privateTemporaryDirectory();
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Everything that happens inside a directory, from now on.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const std::string& path) : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(inotify_.get(), path.c_str(), IN_CREATE | IN_OPEN | IN_MODIFY | IN_DELETE | IN_MOVED_TO);
    }
    bool valid() const { return inotify_.valid(); }
    // The number of events so far; read it before looking into the directory oneself.
    int events() const
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t length = 0; (length = ::read(inotify_.get(), buffer, sizeof buffer)) > 0;) {
            for (ssize_t offset = 0; offset < length; ++count) {
                offset += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + offset)->len);
            }
        }
        return count;
    }

private:
    FileDescriptor inotify_;
};

} // namespace

// A tmp cleaner removed the empty directory and someone else made the name again, with a link
// named like the seal's scratch file in it: the calls go to a directory of their own, and nothing
// is written through the link.
TEST(pkcs7SecurityScratch, ADirectoryMadeAgainUnderTheNameIsNotAdopted)
{
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    const Case cases[] = {
        { "mode 0777", 0777, ::geteuid() },
        { "another user's, mode 0700", 0700, anotherUser },
    };
    for (const auto& c : cases) {
        if (c.owner != ::geteuid() && ::geteuid() != 0) {
            GTEST_SKIP() << "making a directory of another user needs root";
        }
        const PellucorTest::TemporaryFolder elsewhere("pkcs7SecurityScratch");
        const std::string victim = elsewhere.path() + "/victim";
        const std::string taken = directoryOfAFirstCall();
        ASSERT_TRUE(fs::remove(taken)) << c.name;
        ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0) << c.name;
        ASSERT_EQ(::chmod(taken.c_str(), c.mode), 0) << c.name;
        fs::create_symlink(victim, taken + "/savePKCS7.data");
        ASSERT_EQ(::lchown(taken.c_str(), c.owner, c.owner), 0) << c.name;

        sealAndOpen("after the directory was taken");

        EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << c.name << ": written through the planted link";
        EXPECT_EQ(fs::read_symlink(taken + "/savePKCS7.data"), victim) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(taken), {}), 1) << c.name;
        const std::string own = Files::privateTemporaryDirectory();
        EXPECT_NE(own, taken) << c.name;
        EXPECT_EQ(modeOf(own) & 07777, 0700U) << c.name;
        EXPECT_TRUE(fs::is_empty(own)) << c.name;
        fs::remove_all(taken);
    }
}

TEST(pkcs7SecurityScratch, ADirectoryReplacedByALinkIsNotFollowed)
{
    const PellucorTest::TemporaryFolder target("pkcs7SecurityScratch");
    ::chmod(target.path().c_str(), 0700);
    const std::string taken = directoryOfAFirstCall();
    ASSERT_TRUE(fs::remove(taken));
    fs::create_directory_symlink(target.path(), taken);
    const DirectoryWatch watch(target.path());
    ASSERT_TRUE(watch.valid());

    sealAndOpen("after the directory became a link");

    EXPECT_EQ(watch.events(), 0) << "the calls used the directory behind the link";
    EXPECT_TRUE(fs::is_empty(target.path()));
    const std::string own = Files::privateTemporaryDirectory();
    EXPECT_NE(own, taken);
    EXPECT_EQ(modeOf(own) & 07777, 0700U);
    fs::remove(taken);
}

// Even in the process's own directory, a link under the scratch name is removed, not followed.
TEST(pkcs7SecurityScratch, ALinkUnderTheScratchNameIsNeverFollowed)
{
    const PellucorTest::TemporaryFolder elsewhere("pkcs7SecurityScratch");
    const std::string victim = elsewhere.path() + "/victim";
    const mode_t previousMask = ::umask(0);
    fs::create_symlink(victim, Files::privateTemporaryPath("savePKCS7.data"));

    sealAndOpen("next to a planted link");
    ::umask(previousMask);

    EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "written through the link, mode "
                                                         << std::oct << (modeOf(victim) & 0777);
    EXPECT_TRUE(fs::is_empty(Files::privateTemporaryDirectory()));
}

// exit() while other threads seal and open: the scratch files still there are removed, then the
// directory, and the calls still running make nothing new. The child leaves its directory under a
// TMPDIR of its own, which must be empty once it has gone.
TEST(pkcs7SecurityScratch, ExitWhileCallsRunLeavesNoScratchFileAndNoDirectory)
{
    const std::string certificate = PellucorTest::merchantCertificate();
    const std::string keyText = PellucorTest::merchantKeyText();
    const std::string passphrase = PellucorTest::merchantPassphrase();
    const std::string text(1 << 20, 'x');
    const std::string sealed = pkcs7Security::encryptText(text, certificate).value_or("");
    ASSERT_FALSE(sealed.empty());

    constexpr int children = 5;
    for (int index = 0; index < children; ++index) {
        const PellucorTest::TemporaryFolder childTMPDIR("pkcs7SecurityScratch");
        const PellucorTest::SharedProgress progress;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            progress.reportHere();
            ::setenv("TMPDIR", childTMPDIR.path().c_str(), 1);
            std::atomic<int> opened { 0 };
            for (int thread = 0; thread < 4; ++thread) {
                std::thread([&] {
                    for (;;) {
                        pkcs7Security::encryptText(text, certificate);
                        if (!pkcs7Security::decryptText(sealed, keyText, passphrase).empty()) {
                            ++opened;
                            PellucorTest::reportProgress();
                        }
                    }
                }).detach();
            }
            while (opened < 4) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::exit(0);
        }
        const auto end = PellucorTest::awaitChild(child, progress.counter(), {});
        EXPECT_TRUE(end.succeeded()) << "child " << index << ": " << end.description();
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(childTMPDIR.path())) {
            left.push_back(entry.path().string());
        }
        EXPECT_TRUE(left.empty()) << "child " << index << " left " << left.size() << " entries, first "
                                  << (left.empty() ? "" : left.back());
    }
}

// TMPDIR names a folder relative to the working directory, and the host changes directory after
// its first calls: the calls go on in the directory made first, and exit removes that directory.
TEST(pkcs7SecurityScratch, ARelativeTMPDIRStillLeadsToTheDirectoryAfterTheHostChangesDirectory)
{
    const PellucorTest::TemporaryFolder start("pkcs7SecurityScratch");
    const PellucorTest::TemporaryFolder elsewhere("pkcs7SecurityScratch");
    ASSERT_TRUE(fs::create_directory(start.path() + "/reltmp"));
    const auto child = PellucorTest::runInForkedChild(
        [&] {
            if (::chdir(start.path().c_str()) != 0 || ::setenv("TMPDIR", "reltmp", 1) != 0) {
                return false;
            }
            const bool before = sealsAndOpens("before the host changes directory");
            const std::string directory = Files::privateTemporaryDirectory();
            if (::chdir(elsewhere.path().c_str()) != 0) {
                return false;
            }
            const bool after = sealsAndOpens("after the host changed directory");
            return before && after && Files::privateTemporaryDirectory() == directory;
        });
    EXPECT_TRUE(child.succeeded()) << child.description();
    EXPECT_TRUE(fs::is_empty(start.path() + "/reltmp")) << "the private directory was left behind at exit";
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}
