/*
 * Checks how a Merchant record is written to and read from JSON through the encodedText and
 * decodedFrom helpers. Encoding writes merchant_id, redirect_url, notification_url and
 * merchant_data in that order, with absent fields as null. A writer failure drops the notification
 * URL or a datum but fails the whole merchant when it hits the identifier or the redirect URL.
 * Decoding reads each key on its own and leaves a wrong-typed field absent, throwing only when the
 * input is not an object.
 */
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "RecordCoding.hpp"

using PellucorSDK::Merchant;
using PellucorSDK::MerchantData;
using PellucorSDK::platform::DecodingError;
using PellucorSDK::platform::EncodingError;
using PellucorSDK::platform::JSONEncoder;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

namespace {

// Expected text for a merchant with nothing set. Decoding yields the same text when no field could
// be read, so several decode cases compare against it too.
constexpr const char* allNull = R"({"merchant_id":null,"redirect_url":null,"notification_url":null,"merchant_data":null})";

} // namespace

// Which constructor fills the merchant does not change the key set or order. Unset optionals print
// as null, while an empty string or an empty list is present and prints as itself.
TEST(Merchant, WritesAllFourKeysAbsentOnesAsNull)
{
    using List = std::vector<std::shared_ptr<MerchantData>>;
    const struct {
        const char* name;
        std::function<std::shared_ptr<Merchant>()> make;
        const char* json;
    } cases[] = {
        {"empty", [] { return std::make_shared<Merchant>(); }, allNull},
        {"id and redirect",
         [] { return std::make_shared<Merchant>("M1", "https://shop/back"); },
         R"({"merchant_id":"M1","redirect_url":"https://shop/back","notification_url":null,"merchant_data":null})"},
        {"empty list, empty id",
         [] { return std::make_shared<Merchant>("", "not a url", "n", List{}); },
         R"({"merchant_id":"","redirect_url":"not a url","notification_url":"n","merchant_data":[]})"},
        {"data in order, a null entry left out",
         [] {
             // Four list entries go in but the expected array holds three. The nullptr entry is
             // skipped, a default MerchantData writes as an empty object, and the int64 value 7
             // writes as a bare number while the string writes quoted.
             return std::make_shared<Merchant>(
                 "M", "R", std::nullopt,
                 List{std::make_shared<MerchantData>("a", std::string("x")), nullptr, std::make_shared<MerchantData>(),
                      std::make_shared<MerchantData>("n", std::int64_t{7})});
         },
         R"({"merchant_id":"M","redirect_url":"R","notification_url":null,"merchant_data":[{"a":"x"},{},{"n":7}]})"},
    };
    for (const auto& c : cases) {
        // The case name is streamed after the check so a failing row can be told apart from the
        // others.
        EXPECT_EQ(encodedText(*c.make()), c.json) << c.name;
    }
}

// Text the JSON writer refuses (not UTF-8) drops only the member that holds it when that member is
// the notification URL or the merchant data; in the identifier or the redirect URL it fails the merchant.
TEST(Merchant, AWriterFailureDropsOnlyTheNotificationURLOrTheDatum)
{
    using List = std::vector<std::shared_ptr<MerchantData>>;
    // Wraps key and value into a shared MerchantData; std::any lets rows mix string and integer
    // values.
    const auto datum = [](std::string key, std::any value) {
        return std::make_shared<MerchantData>(std::move(key), std::move(value));
    };
    // A failed notification URL removes its key entirely, unlike an absent one, which is written
    // as null. A failed datum key or value still leaves an empty object in its slot, so the array
    // keeps its length and later data keep their positions.
    const struct {
        const char* name;
        std::shared_ptr<Merchant> merchant;
        const char* json; // nullptr: the merchant's encoding fails
    } cases[] = {
        {"notification URL", std::make_shared<Merchant>("M", "R", "caf\xC3", List{datum("k", std::string("v"))}),
         R"({"merchant_id":"M","redirect_url":"R","merchant_data":[{"k":"v"}]})"},
        {"datum key",
         std::make_shared<Merchant>("M", "R", "N", List{datum("\xFF", std::int64_t{1}), datum("k", std::string("v"))}),
         R"({"merchant_id":"M","redirect_url":"R","notification_url":"N","merchant_data":[{},{"k":"v"}]})"},
        {"datum value", std::make_shared<Merchant>("M", "R", std::nullopt, List{datum("k", std::string("\xC0\xAF"))}),
         R"({"merchant_id":"M","redirect_url":"R","notification_url":null,"merchant_data":[{}]})"},
        {"merchant id", std::make_shared<Merchant>("\xFF", "R", "N"), nullptr},
        {"redirect URL", std::make_shared<Merchant>("M", "\xED\xA0\x80", "N"), nullptr},
    };
    for (const auto& c : cases) {
        if (c.json != nullptr) {
            EXPECT_EQ(encodedText(*c.merchant), c.json) << c.name;
        } else {
            // For the identifier and redirect URL the failure reaches the caller as EncodingError
            // instead of being absorbed.
            EXPECT_THROW(JSONEncoder::encode(*c.merchant), EncodingError) << c.name;
        }
    }
}

// A field that does not decode stays absent, silently; the other fields still read.
TEST(Merchant, ReadsEachFieldOnItsOwn)
{
    // in is the JSON handed to the decoder and out is that merchant encoded again. Because every
    // key is written, out shows which fields survived decoding.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}", allNull},
        {R"({"merchant_id":5,"redirect_url":"r","notification_url":"n","merchant_data":[]})",
         R"({"merchant_id":null,"redirect_url":"r","notification_url":"n","merchant_data":[]})"},
        {R"({"merchant_id":"m","redirect_url":true,"notification_url":{},"merchant_data":null})",
         R"({"merchant_id":"m","redirect_url":null,"notification_url":null,"merchant_data":null})"},
        {R"({"merchant_data":"list"})", allNull},
        {R"({"merchant_data":{"a":1}})", allNull},
        {R"({"merchant_data":[{"a":1},5]})", allNull},
        {R"({"merchant_data":[{},{}]})",
         R"({"merchant_id":null,"redirect_url":null,"notification_url":null,"merchant_data":[{},{}]})"},
        {R"({"Merchant_ID":"m","merchantId":"m","redirectURL":"r","other":1})", allNull},
    };
    // A merchant_data that is not an array, or an array holding any non-object entry, leaves the
    // whole list absent. Keys must match exactly, so differently cased or camelCase spellings are
    // ignored.
    for (const auto& c : cases) {
        // Standard output is captured so that any diagnostic printed for a field that fails to
        // read makes the row fail; fields must fail silently.
        testing::internal::CaptureStdout();
        // Decoding a Merchant yields a pointer, so it is dereferenced for encoding and read with
        // arrow below.
        const auto merchant = decodedFrom<Merchant>(c.in);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.in;
        EXPECT_EQ(encodedText(*merchant), c.out) << c.in;
    }

    // Reads the members directly to show each key lands in its own field, not merely that the
    // round trip matches.
    const auto merchant = decodedFrom<Merchant>(
        R"({"merchant_id":"M","redirect_url":"R","notification_url":"N","merchant_data":[{"k":"v"}]})");
    EXPECT_EQ(merchant->id, "M");
    EXPECT_EQ(merchant->redirectURL, "R");
    EXPECT_EQ(merchant->notificationURL, "N");
    // ASSERT stops the test before an absent list is dereferenced or an empty one is indexed.
    ASSERT_TRUE(merchant->merchantData);
    ASSERT_EQ(merchant->merchantData->size(), 1U);
    EXPECT_EQ(merchant->merchantData->front()->key, "k");
}

// Each non-object top-level value throws DecodingError, although a wrong-typed member inside an
// object never does.
TEST(Merchant, FailsOnlyWhenNotAnObject)
{
    for (const char* json : {R"("merchant")", "5", "[]", "null", "true"}) {
        EXPECT_THROW(decodedFrom<Merchant>(json), DecodingError) << json;
    }
}
