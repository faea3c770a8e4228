/*
 * Checks how Agent maps to JSON through the encodedText and decodedFrom helpers. Encoding writes
 * only the fields that hold a value, always in the key order slip_url, slip_image, payment_date,
 * payment_account, agent_reference. Decoding matches those keys exactly, drops unknown or
 * differently spelled ones and reads null as absent. Any value of the wrong JSON type, or a top
 * level that is not an object, rejects the whole record.
 */
#include <gtest/gtest.h>

#include <memory>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/records/Agent.hpp"
#include "RecordCoding.hpp"

using PellucorSDK::Agent;
using PellucorSDK::platform::DecodingError;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

TEST(Agent, EncodesOnlyPresentFieldsUnderTheirKeys)
{
    EXPECT_EQ(encodedText(Agent()), "{}");
    // The constructor takes the fields in key order, so setting only the first and last arguments
    // yields exactly those two keys.
    EXPECT_EQ(encodedText(Agent("https://slip", std::nullopt, std::nullopt, std::nullopt, "R-1")),
              R"({"slip_url":"https://slip","agent_reference":"R-1"})");
    // An empty string still counts as present, so slip_image is written as "" and not left out.
    EXPECT_EQ(encodedText(Agent("u", "", "d", "a", "r")),
              R"({"slip_url":"u","slip_image":"","payment_date":"d","payment_account":"a","agent_reference":"r"})");

    // The constructor is called here with only two arguments, and the fields after slip_image are
    // not written.
    const auto made = std::make_shared<Agent>(std::nullopt, "img");
    EXPECT_EQ(encodedText(*made), R"({"slip_image":"img"})");
}

TEST(Agent, DecodesByExactKeysAndWritesBackWhatHeldText)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}", "{}"},
        {R"({"agent_reference":"R"})", R"({"agent_reference":"R"})"},
        {R"({"reference":"R","Slip_URL":"u","slipURL":"u"})", "{}"},
        {R"({"payment_date":null,"slip_image":""})", R"({"slip_image":""})"},
        {R"({"other":1,"payment_account":"acc","slip_url":"u"})", R"({"slip_url":"u","payment_account":"acc"})"},
    };
    // Each case re-encodes the decoded record, so a key that decoding ignored shows up as missing
    // from the output text.
    for (const auto& c : cases) {
        EXPECT_EQ(encodedText(*decodedFrom<Agent>(c.in)), c.out) << c.in;
    }

    const auto agent = decodedFrom<Agent>(
        R"({"slip_url":"1","slip_image":"2","payment_date":"3","payment_account":"4","agent_reference":"5"})");
    EXPECT_EQ(agent->slipURL, "1");
    EXPECT_EQ(agent->slipImage, "2");
    EXPECT_EQ(agent->paymentDate, "3");
    EXPECT_EQ(agent->paymentAccount, "4");
    EXPECT_EQ(agent->reference, "5");
}

TEST(Agent, WrongJsonTypesFailTheWholeRecord)
{
    const char* cases[] = {
        R"({"payment_date":20240101})", R"({"slip_url":true})", R"({"agent_reference":{}})", "[]", R"("agent")", "null",
    };
    for (const char* json : cases) {
        // Each input fails with a DecodingError, whether the top level is wrong or one field has
        // the wrong type.
        EXPECT_THROW(decodedFrom<Agent>(json), DecodingError) << json;
    }
}
