/*
 * Checks that sealing still works in a child forked while another parent thread is inside the
 * sealing code. sealInForkedChild runs one seal in a child whose TMPDIR sits under a shared
 * temporary folder, and it maps how the child ended to sealed, failed or hung. Afterwards each
 * child's directory must be empty and the parent's private directory unchanged. One test forks
 * while a thread holds a ScratchFile under the seal's scratch name; the other forks repeatedly
 * while a thread seals in a loop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>

#include "ForkedChild.hpp"
#include "TemporaryFolder.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/ScratchFile.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::pkcs7Security;
using PellucorSDK::platform::Files;
using PellucorSDK::platform::ScratchFile;

namespace {

enum class ChildOutcome { sealed, failed, hung };

// Gives a printable name, so a failed expectation shows which outcome occurred.
const char* describe(ChildOutcome outcome)
{
    switch (outcome) {
    case ChildOutcome::sealed:
        return "sealed";
    case ChildOutcome::failed:
        return "failed";
    case ChildOutcome::hung:
        return "hung";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// Forks a child that seals once with its scratch directory under `childTMPDIR`. The child leaves
// straight away: the parent's other threads are not in it, so the checks a normal exit runs would
// take what they held for leaks.
ChildOutcome sealInForkedChild(const std::string& certificate, const std::string& childTMPDIR)
{
    const auto child = PellucorTest::runInForkedChild(
        [&] {
            ::setenv("TMPDIR", childTMPDIR.c_str(), 1);
            const auto sealed = pkcs7Security::encryptText("sealed by a child", certificate);
            // The child must have set up its private directory under its own TMPDIR, not reused
            // the parent's.
            const bool ownDirectory = Files::privateTemporaryDirectory().starts_with(childTMPDIR + "/");
            return sealed && !sealed->empty() && ownDirectory;
        },
        PellucorTest::ChildExit::immediately);
    // A hung child is checked before success and counted apart from failure.
    if (child.hung) {
        return ChildOutcome::hung;
    }
    return child.succeeded() ? ChildOutcome::sealed : ChildOutcome::failed;
}

void expectNoScratchFileIn(const std::string& childrenTMPDIR)
{
    // Each child makes one directory inside the shared folder, and each must be empty once that
    // child has gone.
    for (const auto& childDirectory : std::filesystem::directory_iterator(childrenTMPDIR)) {
        EXPECT_TRUE(std::filesystem::is_empty(childDirectory.path())) << "a child left a scratch file behind";
    }
}

} // namespace

// Another thread is inside a seal, holding the seal's scratch name, at the moment of the fork.
TEST(pkcs7SecurityFork, AChildSealsWhileTheParentHeldTheScratchNameAtTheFork)
{
    const std::string certificate = PellucorTest::merchantCertificate();
    const std::string parentDirectory = Files::privateTemporaryDirectory();
    const PellucorTest::TemporaryFolder childrenTMPDIR("pkcs7SecurityFork");
    ASSERT_FALSE(childrenTMPDIR.path().empty());

    std::latch held(1);
    std::latch forked(1);
    std::thread holder([&] {
        // The holder keeps a ScratchFile under the seal's scratch name until after the fork, so
        // the child starts while the parent holds that name.
        const ScratchFile scratch("savePKCS7.data");
        held.count_down();
        forked.wait();
    });
    // Forking only after held makes sure the scratch name is already taken.
    held.wait();
    const ChildOutcome outcome = sealInForkedChild(certificate, childrenTMPDIR.path());
    // The holder is released only after the child has ended, so the name stays held for the
    // child's whole run.
    forked.count_down();
    holder.join();

    EXPECT_STREQ(describe(outcome), "sealed");
    // The child's TMPDIR change must not alter the parent's private directory.
    EXPECT_EQ(Files::privateTemporaryDirectory(), parentDirectory);
    expectNoScratchFileIn(childrenTMPDIR.path());
}

// Children forked at any moment of another thread's seals, OpenSSL's work included.
TEST(pkcs7SecurityFork, EveryChildForkedWhileAnotherThreadSealsInALoopSeals)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "this AddressSanitizer's allocator is not fork-safe: a child forked while another thread "
                    "allocates can hang inside it; the ThreadSanitizer run covers this test";
#endif
    const std::string certificate = PellucorTest::merchantCertificate();
    const std::string parentDirectory = Files::privateTemporaryDirectory();
    const PellucorTest::TemporaryFolder childrenTMPDIR("pkcs7SecurityFork");
    ASSERT_FALSE(childrenTMPDIR.path().empty());

    std::atomic<bool> stop { false };
    std::atomic<int> parentSeals { 0 };
    std::thread sealer([&] {
        while (!stop) {
            // Counts only seals that gave a non-empty text, so parentSeals shows the loop really
            // sealed during the forks.
            if (!pkcs7Security::encryptText("sealed by the parent", certificate).value_or("").empty()) {
                ++parentSeals;
            }
        }
    });
    constexpr int forks = 60;
    int hung = 0;
    int failed = 0;
    // Each hung child costs the stall limit: three tell enough.
    for (int index = 0; index < forks && hung < 3; ++index) {
        const ChildOutcome outcome = sealInForkedChild(certificate, childrenTMPDIR.path());
        hung += outcome == ChildOutcome::hung ? 1 : 0;
        failed += outcome == ChildOutcome::failed ? 1 : 0;
    }
    stop = true;
    sealer.join();

    EXPECT_EQ(hung, 0) << "of " << forks << " children";
    EXPECT_EQ(failed, 0) << "of " << forks << " children";
    // At least one parent seal is required, so the forks actually overlapped sealing work.
    EXPECT_GT(parentSeals.load(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(parentDirectory));
    EXPECT_EQ(Files::privateTemporaryDirectory(), parentDirectory);
    expectNoScratchFileIn(childrenTMPDIR.path());
}
