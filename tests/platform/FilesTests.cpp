/*
 * Tests the platform Files helpers: the per-process private temporary directory under TMPDIR, with
 * its mode, its caching, its remaking and its removal when a forked child exits; the reading,
 * removal and UTF-8 checking of files inside it; and the wall-clock reading. Failures are checked
 * as PlatformError values in Files::errorDomain, caught by errorOf. The first two tests set TMPDIR
 * and unset it when done, so the later ones run with it unset.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "TemporaryFolder.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"

using PellucorSDK::platform::Files;
using PellucorSDK::platform::PlatformError;

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the call and gives back the PlatformError it throws. When nothing is thrown, it records a
// failure that lets the test go on and returns an empty error, whose checks then fail too.
// Exceptions of other types pass through.
template <class Call>
PlatformError errorOf(Call call)
{
    try {
        call();
    } catch (const PlatformError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return PlatformError("", 0, "");
}

} // namespace

// Runs first in this program, before anything has made the private directory.
TEST(Files, PrivateDirectoryIsMadeUnderTMPDIRWithMode0700AndMadeAgainWhenGone)
{
    const PellucorTest::TemporaryFolder base("FilesTests");
    ASSERT_FALSE(base.path().empty());
    // The trailing slash checks that the directory's parent still comes out as the bare folder
    // path.
    ASSERT_EQ(::setenv("TMPDIR", (base.path() + "/").c_str(), 1), 0);

    const std::string directory = Files::privateTemporaryDirectory();
    EXPECT_EQ(std::filesystem::path(directory).parent_path(), base.path());
    struct stat status {};
    ASSERT_EQ(::stat(directory.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    // A second call gives the same path, and privateTemporaryPath joins a name onto it with one
    // slash.
    EXPECT_EQ(Files::privateTemporaryDirectory(), directory);
    EXPECT_EQ(Files::privateTemporaryPath("savePKCS7.data"), directory + "/savePKCS7.data");

    // Once the directory is gone, the next call makes it again rather than handing back the stale
    // path.
    std::filesystem::remove(directory);
    const std::string remade = Files::privateTemporaryDirectory();
    EXPECT_TRUE(std::filesystem::is_directory(remade));

    std::filesystem::remove(remade);
    ::unsetenv("TMPDIR");
}

TEST(Files, ANonWritableTMPDIRIsAnErrorOfTheFileDomain)
{
    ASSERT_EQ(::setenv("TMPDIR", "/nonexistent-folder/for-FilesTests", 1), 0);
    // TMPDIR is unset right after the call, before any check, so later tests never see the missing
    // folder.
    const auto error = errorOf([] { Files::privateTemporaryDirectory(); });
    ::unsetenv("TMPDIR");
    EXPECT_EQ(error.domain(), Files::errorDomain);
    EXPECT_EQ(error.code(), Files::temporaryDirectoryUnavailable);
    EXPECT_NE(error.localizedDescription().find("/nonexistent-folder/for-FilesTests"), std::string::npos);
}

TEST(Files, AChildProcessMakesItsOwnDirectoryAndRemovesItAtExit)
{
    const std::string parentDirectory = Files::privateTemporaryDirectory();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // The parent makes its directory before forking, so the check that the child's path differs
    // shows the child does not keep the parent's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string own = Files::privateTemporaryDirectory();
        const auto written = ::write(channel[1], own.data(), own.size());
        std::exit(written == static_cast<ssize_t>(own.size()) ? 0 : 1); // runs static destructors
    }
    ::close(channel[1]);
    std::string childDirectory;
    char chunk[256];
    for (ssize_t count = 0; (count = ::read(channel[0], chunk, sizeof chunk)) > 0;) {
        childDirectory.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);

    EXPECT_FALSE(childDirectory.empty());
    EXPECT_NE(childDirectory, parentDirectory);
    EXPECT_FALSE(std::filesystem::exists(childDirectory));
    EXPECT_TRUE(std::filesystem::is_directory(parentDirectory));
}

TEST(Files, ReadsBytesExactlyAndRemoves)
{
    const std::string path = Files::privateTemporaryPath("bytes.data");
    // NUL, CR LF and high bytes check that reading is binary and that nothing is cut or
    // translated.
    const std::string bytes("\0\x01\xFF\r\n\xC3", 6);
    writeFile(path, bytes);
    EXPECT_EQ(Files::readBytes(path), bytes);
    EXPECT_TRUE(Files::remove(path));
    // Removing a file that is already gone reports false, and reading it then fails as unreadable,
    // with the file name in the message.
    EXPECT_FALSE(Files::remove(path));

    const auto error = errorOf([&] { Files::readBytes(path); });
    EXPECT_EQ(error.domain(), Files::errorDomain);
    EXPECT_EQ(error.code(), Files::unreadable);
    EXPECT_NE(error.localizedDescription().find("bytes.data"), std::string::npos);
}

TEST(Files, ReadsUTF8TextAndRefusesIllFormedUTF8)
{
    const std::string path = Files::privateTemporaryPath("text.data");
    // Each case is written over the same file, since writeFile truncates, then read back:
    // well-formed text comes back unchanged, and ill-formed text is refused with notUTF8.
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "plain {\"a\":1}\r\n", true },
        { std::string("nul\0inside", 10), true },
        { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true },   // two-, three- and four-byte characters
        { "\xEF\xBF\xBE", true },                           // U+FFFE is a noncharacter but well formed
        { "\x80", false },                                  // lone continuation byte
        { "\xC3", false },                                  // truncated at the end
        { "\xE2\x82" "a", false },                          // truncated in the middle
        { "\xC0\xAF", false },                              // overlong
        { "\xED\xA0\x80", false },                          // surrogate
        { "\xF4\x90\x80\x80", false },                      // above U+10FFFF
        { "\xFF", false },
    };
    for (const auto& [bytes, valid] : cases) {
        writeFile(path, bytes);
        if (valid) {
            EXPECT_EQ(Files::readUTF8Text(path), bytes);
        } else {
            const auto error = errorOf([&] { Files::readUTF8Text(path); });
            EXPECT_EQ(error.domain(), Files::errorDomain);
            EXPECT_EQ(error.code(), Files::notUTF8);
        }
    }
    Files::remove(path);
}

TEST(Files, SecondsSince1970FollowTheWallClock)
{
    const auto before = static_cast<double>(std::time(nullptr));
    const double seconds = Files::secondsSince1970();
    EXPECT_GE(seconds, before);
    // time() drops the fraction of a second, so the later reading is expected at or above it.
    EXPECT_LT(seconds, before + 60); // a busy machine may pause this thread between the two reads
}
