/*
 * Tests scratch files, which are named files in the library's private temporary directory that are
 * deleted when the object holding them is destroyed. create() removes whatever already holds the
 * name and then makes a new file readable only by its owner. Holders of the same name take turns:
 * the second constructor waits until the first holder is gone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/ScratchFile.hpp"

using PellucorSDK::platform::Files;
using PellucorSDK::platform::ScratchFile;

TEST(ScratchFile, LivesInThePrivateDirectoryAndIsRemovedWhenItsHolderEnds)
{
    std::string path;
    {
        const ScratchFile scratch("scratch-test.data");
        path = scratch.path();
        // The path is the private temporary path for the given name.
        EXPECT_EQ(path, Files::privateTemporaryPath("scratch-test.data"));
        std::ofstream(path) << "content";
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Whatever the umask, no one but this user may read a scratch file; a leftover of the name, a
// link included, is removed rather than opened.
TEST(ScratchFile, IsMadeNewWithMode0600AndNeverThroughALink)
{
    // With a umask of 0, mode 0600 can only come from create() setting it, not from a mask
    // clearing bits.
    const mode_t previousMask = ::umask(0);
    const std::string outside = Files::privateTemporaryDirectory() + "-outside";
    {
        ScratchFile scratch("mode-test.data");
        // The link points at a path that does not exist, so following it would create the outside
        // file.
        std::filesystem::create_symlink(outside, scratch.path());
        const auto file = scratch.create();
        ASSERT_TRUE(file.valid());
        struct stat status {};
        ASSERT_EQ(::fstat(file.get(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permissions,
        // so any extra bit fails.
        EXPECT_EQ(status.st_mode & 07777, 0600U);
        EXPECT_EQ(::write(file.get(), "abc", 3), 3);
        EXPECT_EQ(scratch.readBytes(), "abc");
    }
    ::umask(previousMask);
    // symlink_status checks the outside path itself, so this shows the link's target was never
    // made.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
    EXPECT_TRUE(std::filesystem::is_empty(Files::privateTemporaryDirectory()));
}

TEST(ScratchFile, ASecondHolderOfTheSameNameWaitsForTheFirst)
{
    std::atomic<bool> firstReleased { false };
    std::atomic<bool> secondSawFileGone { false };
    std::atomic<bool> otherNameRan { false };
    std::thread second;
    {
        const ScratchFile first("shared-name.data");
        std::ofstream(first.path()) << "first";
        second = std::thread([&] {
            const ScratchFile again("shared-name.data");
            // True only if this constructor returned after the first holder set firstReleased and
            // its file was gone.
            secondSawFileGone = firstReleased.load() && !std::filesystem::exists(again.path());
        });
        std::thread other([&] {
            const ScratchFile different("other-name.data");
            otherNameRan = true;
        });
        other.join(); // a different name never waits
        EXPECT_TRUE(otherNameRan);
        // Gives the second thread time to reach its constructor; had it not waited, it would have
        // seen firstReleased still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        firstReleased = true;
    }
    second.join();
    EXPECT_TRUE(secondSawFileGone);
}
