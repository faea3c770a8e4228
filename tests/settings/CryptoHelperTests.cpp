#include <gtest/gtest.h>

#include <string>

#include "PellucorSDK/settings/CryptoHelper.hpp"

using PellucorSDK::CryptoHelper;

namespace {

struct ChecksumCase {
    const char* name;
    std::string key;
    std::string text;
    std::string expected;
};

} // namespace

TEST(CryptoHelperChecksum, MatchesKnownHMACSHA256Values)
{
    const ChecksumCase cases[] = {
        { "RFC 4231 case 1", std::string(20, '\x0b'), "Hi There",
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "RFC 4231 case 2", "Jefe", "what do ya want for nothing?",
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { "empty key and text", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad" },
        // Multi-byte UTF-8 counts every byte; value from Python's hmac over the UTF-8 encodings.
        { "UTF-8 key and text", "cl\xC3\xA9", "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC",
            "a9e84f9f7f6b270cb9f22df651a0b0f545e57a9763a1bed5c3aa2de74298e6a8" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CryptoHelper::hmacSHA256Hex(c.key, c.text), c.expected) << c.name;
    }
}

TEST(CryptoHelperChecksum, TruncatedRFC4231CaseAndShape)
{
    const auto checksum = CryptoHelper::hmacSHA256Hex(std::string(20, '\x0c'), "Test With Truncation");
    EXPECT_EQ(checksum.substr(0, 32), "a3b6167473100ee06e0c796c2955552b");
    ASSERT_EQ(checksum.size(), 64U);
    EXPECT_EQ(checksum.find_first_not_of("0123456789abcdef"), std::string::npos);
}
