/*
 * Checks the platform Base64 codec: encodeLines64 against the RFC 4648 vectors and its rule of a
 * CRLF after every 64 characters, and decodeLenient's round trip, its skipping of characters
 * outside the alphabet, its lack of need for padding and its refusal of any non-ASCII byte. Each
 * test encodes or decodes fixed texts or the bytes made by bytesOfLength and compares whole
 * strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PellucorSDK/platform/Base64.hpp"

using PellucorSDK::platform::Base64;

namespace {

// Makes a reproducible byte string: since 37 is odd, any 256 consecutive indices give each byte
// value once (index 0 gives 11, index 1 gives 48), so lengths up to 260 cover every value and
// every tail length.
std::string bytesOfLength(std::size_t length)
{
    std::string bytes;
    for (std::size_t index = 0; index < length; ++index) {
        bytes += static_cast<char>((index * 37 + 11) % 256);
    }
    return bytes;
}

} // namespace

TEST(Base64, EncodesTheRFC4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { std::string("\xFB\xFF\xBF", 3), "+/+/" },
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64::encodeLines64(bytes), text) << text;
        EXPECT_EQ(Base64::decodeLenient(text), bytes) << text;
    }
}

TEST(Base64, BreaksAfterEvery64CharactersWithCRLFAndNotAfterTheLast)
{
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> lineLengths;
    };
    // Each 3 bytes give 4 characters, so 48 bytes fill one 64-character line; 1000 bytes give 334
    // groups, which is 1336 characters: 20 full lines and 56.
    const Case cases[] = {
        { 47, { 64 } },          // last group padded with one '='
        { 48, { 64 } },          // exactly one full line
        { 49, { 64, 4 } },
        { 96, { 64, 64 } },      // a multiple of 48 bytes gives only full lines
        { 97, { 64, 64, 4 } },   // last line "xx=="
        { 1000, { 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 56 } },
    };
    for (const auto& c : cases) {
        const std::string text = Base64::encodeLines64(bytesOfLength(c.bytes));
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        // Splits at each CRLF and keeps the text after the last one as the final line, so a
        // trailing break would show up as an extra empty length.
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            lengths.push_back(end - start);
            start = end + 2;
        }
        lengths.push_back(text.size() - start);
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes << " bytes";
        EXPECT_EQ(text.find_first_of("\n\r", text.size() - c.lineLengths.back()), std::string::npos);
        EXPECT_EQ(Base64::decodeLenient(text), bytesOfLength(c.bytes)) << c.bytes << " bytes";
    }
    // Two full lines and their two CRLFs take 132 characters, leaving the last line, which encodes
    // byte 96, (96*37+11)%256 = 235, with two '=' of padding.
    EXPECT_EQ(Base64::encodeLines64(bytesOfLength(97)).substr(132), "6w==");
}

TEST(Base64, RoundTripsEveryByteValueAtEveryTailLength)
{
    for (std::size_t length = 0; length <= 260; ++length) {
        const std::string bytes = bytesOfLength(length);
        ASSERT_EQ(Base64::decodeLenient(Base64::encodeLines64(bytes)), bytes) << length;
    }
}

TEST(Base64, LenientDecodingSkipsOutsideCharactersAndNeedsNoPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Zm9v\r\nYmFy", "foobar" },
        { "Zm9v\nYmFy\n", "foobar" },
        { " Zm 9v\tYm Fy ", "foobar" },
        { "Zm-9v_Ym.Fy!", "foobar" },             // '-' and '_' are not the URL-safe alphabet here
        { "Zm9vYg", "foob" },                     // two trailing characters give one byte
        { "Zm9vYmE", "fooba" },                   // three give two
        { "Zm9vY", "foo" },                       // a lone trailing character gives nothing
        { "Zm9vYg==", "foob" },
        { "Zg==Zm8=", std::string("f\x06" "f", 3) }, // "ZgZm" and a lone "8": skipped wherever they stand
        { "====", "" },
        { "\r\n", "" },
        { "", "" },
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(Base64::decodeLenient(text), bytes) << text;
    }
}

TEST(Base64, AnyCharacterOutsideASCIIGivesNoBytes)
{
    EXPECT_EQ(Base64::decodeLenient("Zm9vYmFy\xC3\xA9"), "");
    EXPECT_EQ(Base64::decodeLenient("\x80Zm9v"), "");
    EXPECT_EQ(Base64::decodeLenient(std::string("Zm9v\0YmFy", 9)), "foobar"); // NUL is ASCII, so skipped
}
