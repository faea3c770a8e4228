#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PellucorSDK/platform/SecretText.hpp"

using PellucorSDK::platform::SecretText;

TEST(SecretText, CopiesShareOneStoredTextThatIsNULTerminated)
{
    const std::string given = "a passphrase longer than the small-string buffer";
    const SecretText secret(given);
    const SecretText copy = secret;
    EXPECT_EQ(secret.view(), given);
    EXPECT_NE(secret.view().data(), given.data());
    EXPECT_EQ(copy.view().data(), secret.view().data());
    EXPECT_EQ(secret.text().c_str()[given.size()], '\0');
    EXPECT_EQ(SecretText("").view(), "");
}

// A string handed over is wiped, whether its text sat in the heap or in the string itself.
TEST(SecretText, AStringHandedOverIsWiped)
{
    for (const std::string text : { "short", "a text well beyond the small-string buffer of the string" }) {
        std::string given = text;
        const char* const bytes = given.data();
        const SecretText secret(std::move(given));
        EXPECT_EQ(secret.view(), text);
        if (bytes == given.data()) { // the buffer stayed with the string: it must hold zeros now
            EXPECT_TRUE(std::all_of(bytes, bytes + text.size(), [](char byte) { return byte == '\0'; })) << text;
        }
        EXPECT_TRUE(given.empty());
    }
}
