#include <gtest/gtest.h>

#include <string>

#include "PellucorSDK/platform/HMAC.hpp"

using PellucorSDK::platform::HMAC;

namespace {

std::string hex(const HMAC::SHA256Digest& digest)
{
    std::string text;
    for (const unsigned char byte : digest) {
        static constexpr char digits[] = "0123456789abcdef";
        text += digits[byte >> 4U];
        text += digits[byte & 0x0FU];
    }
    return text;
}

} // namespace

TEST(HMAC, BytesAreTakenAsGivenIncludingNulAndKeysLongerThanABlock)
{
    // Key and data with embedded NUL bytes must not be cut at the first NUL.
    const std::string key("k\0ey", 4);
    const std::string data("da\0ta", 5);
    EXPECT_NE(hex(HMAC::sha256(key, data)), hex(HMAC::sha256("k", "da")));
    EXPECT_EQ(hex(HMAC::sha256(key, data)), hex(HMAC::sha256(key, data)));

    // Keys longer than SHA-256's 64-byte block are hashed first (RFC 2104); value from Python's hmac.
    EXPECT_EQ(hex(HMAC::sha256(std::string(200, 'k'), "long key")),
        "0b10c8c6ad1000acb54ef1bc8eebb614fd3bd38ab9b3873365b91f33c612a6b3");
}
