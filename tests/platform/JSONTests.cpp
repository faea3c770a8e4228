/*
 * Checks the JSON writer and the encoder container in two ways: numbers keep JSON's own form while
 * the process runs under each foreign locale, and text that is not well-formed UTF-8 is refused as
 * a member name or value with an EncodingError whose coding path names the member. Each case
 * builds an object through JSONEncoder's container and compares the compact text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "ProcessLocale.hpp"

using PellucorSDK::platform::EncodingError;
using PellucorSDK::platform::JSON;
using PellucorSDK::platform::JSONEncoder;
using PellucorSDK::platform::JSONValue;
using PellucorSDK::platform::KeyedEncodingContainer;

// Numbers travel in JSON's own form whatever locale the host process has adopted.
TEST(JSONUnderAHostLocale, NumbersAreWrittenAndReadInJSONsOwnForm)
{
    // Each case pairs a function that writes one member named n with the compact text it must
    // give; the float cases expect the shortest text at float precision, so 0.1F gives 0.1, and
    // small values use the exponent form 1e-07.
    const struct {
        void (*write)(KeyedEncodingContainer&);
        const char* json;
    } cases[] = {
        {[](KeyedEncodingContainer& c) { c.encodeFloat("n", 0.75F); }, R"({"n":0.75})"},
        {[](KeyedEncodingContainer& c) { c.encodeFloat("n", -12.5F); }, R"({"n":-12.5})"},
        {[](KeyedEncodingContainer& c) { c.encodeFloat("n", 0.1F); }, R"({"n":0.1})"},
        {[](KeyedEncodingContainer& c) { c.encodeFloat("n", 1e-7F); }, R"({"n":1e-07})"},
        {[](KeyedEncodingContainer& c) { c.encodeDouble("n", -1234.5); }, R"({"n":-1234.5})"},
        {[](KeyedEncodingContainer& c) { c.encodeInt64("n", 1000000); }, R"({"n":1000000})"},
    };
    for (const char* locale : PellucorTest::foreignLocales) {
        // isSet is asserted so that a locale the machine lacks stops the test instead of letting
        // it pass unchecked.
        const PellucorTest::ProcessLocale host(locale);
        ASSERT_TRUE(host.isSet());
        for (const auto& c : cases) {
            JSONValue object;
            JSONEncoder encoder(object);
            auto container = encoder.container();
            c.write(container);
            EXPECT_EQ(JSON::writeCompact(object), c.json) << locale;
            // Reading the expected text back and writing it again must give the same text, so the
            // reader is held to JSON's number form under the locale too.
            EXPECT_EQ(JSON::writeCompact(JSON::readFragment(c.json)), c.json) << locale;
        }
        EXPECT_EQ(JSON::readFragment("[1.5]").at(0).get<double>(), 1.5) << locale;
    }
}

// The container refuses a text the JSON writer cannot write (not UTF-8), as a member name or as a
// value, at the member: the record that writes it sees the failure there.
TEST(JSONEncoding, TextThatIsNotUTF8IsRefusedWhereItIsWritten)
{
    const std::string invalid[] = {
        "\xFF",                         // never in UTF-8
        "\x80",                         // continuation byte alone
        "caf\xC3",                      // cut-off sequence
        "\xC0\xAF",                     // overlong form of '/'
        "\xED\xA0\x80",                 // a surrogate
        "\xF4\x90\x80\x80",             // above U+10FFFF
        "ok\xE2\x82 then more",         // cut-off sequence inside the text
    };
    for (const auto& text : invalid) {
        EXPECT_THROW(JSON::writeCompact(JSONValue(text)), EncodingError) << "the writer refuses it too";
        JSONValue object;
        // The encoder is given the coding path record, so a refusal reports record followed by the
        // member's name.
        JSONEncoder encoder(object, {"record"});
        auto container = encoder.container();
        // A member written before the refusals lets the final check see that refused members add
        // nothing.
        container.encodeString("before", "kept");
        try {
            container.encodeString("value", text);
            ADD_FAILURE() << "accepted a value that is not UTF-8";
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"record", "value"}));
        }
        // The same text used as a member name is refused whatever kind of value goes with it.
        EXPECT_THROW(container.encodeString(text, "v"), EncodingError);
        EXPECT_THROW(container.encodeInt64(text, 1), EncodingError);
        EXPECT_THROW(container.encodeNil(text), EncodingError);
        EXPECT_EQ(JSON::writeCompact(object), R"({"before":"kept"})") << "a refused member leaves the object as it was";
    }
    // Empty text, a noncharacter and an embedded NUL are all well formed and must be accepted.
    const std::string valid[] = {"", "caf\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", std::string("a\0b", 3)};
    for (const auto& text : valid) {
        JSONValue object;
        JSONEncoder encoder(object);
        auto container = encoder.container();
        // Using the text as both name and value checks that each is accepted.
        container.encodeString(text, text);
        EXPECT_EQ(object.at(text), text);
        EXPECT_NO_THROW(JSON::writeCompact(object));
    }
}
