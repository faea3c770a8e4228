#include <gtest/gtest.h>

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
        EXPECT_EQ(path, Files::privateTemporaryPath("scratch-test.data"));
        std::ofstream(path) << "content";
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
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
            secondSawFileGone = firstReleased.load() && !std::filesystem::exists(again.path());
        });
        std::thread other([&] {
            const ScratchFile different("other-name.data");
            otherNameRan = true;
        });
        other.join(); // a different name never waits
        EXPECT_TRUE(otherNameRan);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        firstReleased = true;
    }
    second.join();
    EXPECT_TRUE(secondSawFileGone);
}
