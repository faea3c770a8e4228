#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "ProcessLocale.hpp"

using PellucorSDK::platform::JSON;
using PellucorSDK::platform::JSONEncoder;
using PellucorSDK::platform::JSONValue;
using PellucorSDK::platform::KeyedEncodingContainer;

// Numbers travel in JSON's own form whatever locale the host process has adopted.
TEST(JSONUnderAHostLocale, NumbersAreWrittenAndReadInJSONsOwnForm)
{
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
        const PellucorTest::ProcessLocale host(locale);
        ASSERT_TRUE(host.isSet());
        for (const auto& c : cases) {
            JSONValue object;
            JSONEncoder encoder(object);
            auto container = encoder.container();
            c.write(container);
            EXPECT_EQ(JSON::writeCompact(object), c.json) << locale;
            EXPECT_EQ(JSON::writeCompact(JSON::readFragment(c.json)), c.json) << locale;
        }
        EXPECT_EQ(JSON::readFragment("[1.5]").at(0).get<double>(), 1.5) << locale;
    }
}
