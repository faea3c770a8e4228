/*
 * Starts four threads together through a latch. Each seals and then opens five distinct texts with
 * the shared test certificate and key, and each thread must get back exactly its own texts.
 * Results go into per-thread vectors, so threads never write the same container. Afterwards the
 * private temporary directory must be empty, so no scratch file outlives the calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::pkcs7Security;

// Seals share one scratch name and opens may too; each call must still get its own content.
TEST(pkcs7SecurityConcurrency, SealsAndOpensStartedTogetherEachGetTheirOwnText)
{
    constexpr int threadCount = 4;
    constexpr int rounds = 5;
    const std::string certificate = PellucorTest::merchantCertificate();
    const std::string keyText = PellucorTest::merchantKeyText();
    const std::string passphrase = PellucorTest::merchantPassphrase();

    std::vector<std::vector<std::string>> sealed(threadCount);
    std::vector<std::vector<std::string>> opened(threadCount);
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            // The latch releases all threads at once, so their seals and opens overlap.
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                const std::string text = "thread " + std::to_string(index) + " round " + std::to_string(round);
                // value_or turns a failed seal into empty text, which the emptiness check
                // afterwards reports.
                sealed[index].push_back(pkcs7Security::encryptText(text, certificate).value_or(""));
                opened[index].push_back(pkcs7Security::decryptText(sealed[index].back(), keyText, passphrase));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int index = 0; index < threadCount; ++index) {
        for (int round = 0; round < rounds; ++round) {
            EXPECT_FALSE(sealed[index][round].empty());
            EXPECT_EQ(opened[index][round], "thread " + std::to_string(index) + " round " + std::to_string(round));
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(PellucorSDK::platform::Files::privateTemporaryDirectory()));
}
