/*
 * Tests MerchantData, which holds one key and a std::any value, and writes them as a single JSON
 * member. Text, 64-bit signed integers, floats, doubles and booleans are written exactly. A value
 * of any other kind writes "{}" and prints a line naming its type. A missing key or value, a
 * non-finite number or text that is not valid UTF-8 writes "{}" without printing anything.
 * Decoding keeps one usable member and prints a line for each member it skips. It fails only when
 * the input is not an object. The last test shows the dictionary writer stopping at its first
 * refused entry.
 */
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/DynamicCodingKeys.hpp"
#include "PellucorSDK/records/MerchantData.hpp"
#include "RecordCoding.hpp"

using PellucorSDK::MerchantData;
using PellucorSDK::platform::DecodingError;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

namespace PellucorTest {
// The type is declared in a named namespace so that the log line can be checked to show only its
// bare name, "Widget".
struct Widget {};
} // namespace PellucorTest

namespace {
// The type is declared in an anonymous namespace, and its log line must still read just "Hidden".
struct Hidden {};
} // namespace

namespace {

// Stdout is captured around encoding so that each test can check both the JSON and any line the
// encoder prints.
std::string encodedWithLog(const MerchantData& datum, std::string& log)
{
    testing::internal::CaptureStdout();
    std::string json = encodedText(datum);
    log = testing::internal::GetCapturedStdout();
    return json;
}

} // namespace

TEST(MerchantData, WritesTheFiveKindsExactly)
{
    const struct {
        std::any value;
        const char* json;
    } cases[] = {
        {std::string("text"), R"({"k":"text"})"},
        {std::string("12"), R"({"k":"12"})"},
        {std::int64_t{-42}, R"({"k":-42})"},
        {std::numeric_limits<std::int64_t>::max(), R"({"k":9223372036854775807})"},
        {5LL, R"({"k":5})"}, // long long is the other 64-bit signed integer type
        {std::numeric_limits<long long>::min(), R"({"k":-9223372036854775808})"},
        {1.5, R"({"k":1.5})"},
        {0.1F, R"({"k":0.1})"},
        {true, R"({"k":true})"},
        {false, R"({"k":false})"},
    };
    // For each supported kind, the printed log must be empty.
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(encodedWithLog(MerchantData("k", c.value), log), c.json) << c.json;
        EXPECT_EQ(log, "");
    }
    std::string log;
    // An empty key is still a key and is written as "".
    EXPECT_EQ(encodedWithLog(MerchantData("", std::string("v")), log), R"({"":"v"})");
}

TEST(MerchantData, OtherKindsWriteTheEmptyObjectAndNameTheirType)
{
    const struct {
        std::any value;
        const char* log;
    } cases[] = {
        {42, "Type int not supported or null\n"},
        {std::uint64_t{42}, "Type unsigned long not supported or null\n"},
        {"literal", "Type char const* not supported or null\n"},
        {std::vector<std::int64_t>{1}, "Type vector<long, allocator<long> > not supported or null\n"},
        {std::map<std::string, bool>{},
         "Type map<basic_string<char, char_traits<char>, allocator<char> >, bool, less<basic_string<char, "
         "char_traits<char>, allocator<char> > >, allocator<pair<basic_string<char, char_traits<char>, "
         "allocator<char> > const, bool> > > not supported or null\n"},
        {nullptr, "Type decltype(nullptr) not supported or null\n"},
        {PellucorTest::Widget{}, "Type Widget not supported or null\n"},
        {Hidden{}, "Type Hidden not supported or null\n"},
    };
    // The expected lines use this platform's type names with std:: removed, such as "unsigned
    // long" for std::uint64_t. Plain int is not among the supported kinds.
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(encodedWithLog(MerchantData("k", c.value), log), "{}") << c.log;
        EXPECT_EQ(log, c.log);
    }
}

TEST(MerchantData, IncompleteOrRefusedValuesWriteTheEmptyObjectSilently)
{
    // Each case fills a default MerchantData differently, leaving the key or the value unset or
    // giving a value that cannot be written.
    const std::function<void(MerchantData&)> cases[] = {
        [](MerchantData&) {},
        [](MerchantData& d) { d.key = "only key"; },
        [](MerchantData& d) { d.value = std::string("only value"); },
        [](MerchantData& d) { d.key = "k"; d.value = std::nan(""); },
        [](MerchantData& d) { d.key = "k"; d.value = std::numeric_limits<float>::infinity(); },
        [](MerchantData& d) { d.key = "k"; d.value = -std::numeric_limits<double>::infinity(); },
        [](MerchantData& d) { d.key = "k"; d.value = std::string("caf\xC3"); },
        [](MerchantData& d) { d.key = "\xFF"; d.value = std::string("v"); },
        [](MerchantData& d) { d.key = "\xED\xA0\x80"; d.value = true; },
    };
    // None of these cases may print anything. They differ from unsupported types, which do print a
    // line.
    for (const auto& fill : cases) {
        MerchantData datum;
        fill(datum);
        std::string log;
        EXPECT_EQ(encodedWithLog(datum, log), "{}");
        EXPECT_EQ(log, "");
    }
}

TEST(MerchantData, ReadsTextThenBooleanThenIntegerThenFloatingPoint)
{
    const struct {
        const char* json;
        std::function<void(const std::any&)> check;
    } cases[] = {
        {R"({"k":true})", [](const std::any& v) { EXPECT_EQ(std::any_cast<bool>(v), true); }},
        {R"({"k":false})", [](const std::any& v) { EXPECT_EQ(std::any_cast<bool>(v), false); }},
        {R"({"k":1})", [](const std::any& v) { EXPECT_EQ(std::any_cast<std::int64_t>(v), 1); }},
        {R"({"k":1.0})", [](const std::any& v) { EXPECT_EQ(std::any_cast<std::int64_t>(v), 1); }},
        {R"({"k":1e3})", [](const std::any& v) { EXPECT_EQ(std::any_cast<std::int64_t>(v), 1000); }},
        {R"({"k":-9223372036854775808})",
         [](const std::any& v) { EXPECT_EQ(std::any_cast<std::int64_t>(v), std::numeric_limits<std::int64_t>::min()); }},
        {R"({"k":9223372036854775808})",
         [](const std::any& v) { EXPECT_EQ(std::any_cast<double>(v), 9223372036854775808.0); }},
        {R"({"k":1.5})", [](const std::any& v) { EXPECT_EQ(std::any_cast<double>(v), 1.5); }},
        {R"({"k":"1.5"})", [](const std::any& v) { EXPECT_EQ(std::any_cast<std::string>(v), "1.5"); }},
        {R"({"k":"true"})", [](const std::any& v) { EXPECT_EQ(std::any_cast<std::string>(v), "true"); }},
    };
    // Whole numbers, including 1.0 and 1e3, come back as std::int64_t. A number just past the
    // int64 maximum comes back as a double. Quoted numbers and quoted booleans stay text.
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const auto datum = decodedFrom<MerchantData>(c.json);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.json;
        EXPECT_EQ(datum->key, "k") << c.json;
        c.check(datum->value);
    }
}

TEST(MerchantData, SkipsUnsupportedMembersWithAKeyLine)
{
    const struct {
        const char* json;
        std::optional<std::string> key;
        const char* log;
    } cases[] = {
        {"{}", std::nullopt, ""},
        {R"({"k":null})", std::nullopt, "Key k type not supported or null\n"},
        {R"({"list":[1],"map":{}})", std::nullopt,
         "Key list type not supported or null\nKey map type not supported or null\n"},
        {R"({"a":7,"b":null})", "a", "Key b type not supported or null\n"},
        {R"({"":"empty name"})", "", ""},
    };
    // Null, array and object members are skipped with a "Key ... type not supported or null" line.
    // When no member is usable, both key and value stay empty.
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const auto datum = decodedFrom<MerchantData>(c.json);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.json;
        EXPECT_EQ(datum->key, c.key) << c.json;
        EXPECT_EQ(datum->value.has_value(), c.key.has_value()) << c.json;
    }
}

TEST(MerchantData, KeyAndValueComeFromTheSameMember)
{
    // With two members only one is kept. The test accepts either one, but the value must belong to
    // the key that was kept.
    for (const char* json : {R"({"a":1,"b":"two"})", R"({"b":"two","a":1})"}) {
        const auto datum = decodedFrom<MerchantData>(json);
        ASSERT_TRUE(datum->key) << json;
        if (*datum->key == "a") {
            EXPECT_EQ(std::any_cast<std::int64_t>(datum->value), 1);
        } else {
            EXPECT_EQ(*datum->key, "b");
            EXPECT_EQ(std::any_cast<std::string>(datum->value), "two");
        }
    }
}

TEST(MerchantData, FailsOnlyWhenNotAnObject)
{
    // Only a top level that is not an object throws. An object with no usable member decodes into
    // an empty record, as shown above.
    for (const char* json : {"[]", R"("k")", "null", "1"}) {
        EXPECT_THROW(decodedFrom<MerchantData>(json), DecodingError) << json;
    }
}

TEST(MerchantData, RoundTripsEachKind)
{
    // Each of these kinds must decode back to the same std::any type and re-encode to the same
    // text.
    const std::any values[] = {std::string("s"), std::int64_t{-3}, 2.25, true};
    for (const auto& value : values) {
        const MerchantData original("k", value);
        const auto copy = decodedFrom<MerchantData>(encodedText(original));
        EXPECT_EQ(copy->value.type(), value.type());
        EXPECT_EQ(encodedText(*copy), encodedText(original));
    }
    // A float travels as a number and comes back as a double (or an integer when whole).
    const auto fromFloat = decodedFrom<MerchantData>(encodedText(MerchantData("k", 0.1F)));
    // The float is written as 0.1 and read back as the double 0.1, not as a float.
    EXPECT_EQ(std::any_cast<double>(fromFloat->value), 0.1);
}

// The dictionary writer stops at the first refused value and passes the failure on.
TEST(DynamicDictionary, WriterFailureStopsTheRemainingEntries)
{
    // The encoder writes straight into object, so whatever was written before a throw can still be
    // inspected afterwards.
    PellucorSDK::platform::JSONValue object;
    PellucorSDK::platform::JSONEncoder encoder(object);
    auto container = encoder.container();
    const PellucorSDK::DynamicDictionary entries{
        {"a", std::string("x")}, {"b", std::nan("")}, {"c", true}};
    // "a" is written, the NaN at "b" throws EncodingError, and "c" is never reached, so only "a"
    // remains.
    EXPECT_THROW(PellucorSDK::encodeDynamicDictionary(container, entries), PellucorSDK::platform::EncodingError);
    EXPECT_EQ(object.dump(), R"({"a":"x"})");
}
