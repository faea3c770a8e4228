/*
 * Tests how StartDeeplinkRequest writes its merchant, transaction, buyer and checksum, both
 * directly and after sealing for the service. Each nested object follows its own encoder rules and
 * absent request members are left out rather than written as null. The sealed envelope, opened
 * with the service key, carries the same JSON the encoder produces. Other cases check that float
 * merchant data keeps its exact text under locales with a non-point decimal separator, and that
 * text which is not UTF-8 fails sealing except in the merchant members whose failure is dropped.
 * The tests set the shared Configuration before sealing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Checksum.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/StartDeeplinkRequest.hpp"
#include "PellucorSDK/records/Transaction.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "ProcessLocale.hpp"
#include "TestKeys.hpp"

using namespace PellucorSDK;
using platform::JSONEncoder;
using platform::JSONValue;

namespace {

// Lists member keys in the order items() yields them; the tests compare these lists against the
// expected coding order.
std::vector<std::string> keysOf(const JSONValue& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.items()) {
        keys.push_back(member.key());
    }
    return keys;
}

// Seals the record for the service certificate as a call does, then opens the envelope's message
// with the service's key; the opened text is the record's JSON object.
JSONValue sealedAndOpened(const BaseRequestProtocol& request)
{
    // Sealing reads the public key from the shared configuration, so it is set on each call rather
    // than relying on an earlier test.
    Configuration::shared().setPublicKey(PellucorTest::serviceCertificate());
    // Anything printed while sealing is captured and discarded.
    testing::internal::CaptureStdout();
    const auto envelope = request.toEncryptedRequest();
    testing::internal::GetCapturedStdout();
    // A null envelope records a failure and returns a default JSONValue, so the caller's
    // comparisons fail instead of the test stopping here.
    if (!envelope) {
        ADD_FAILURE() << "sealing failed";
        return {};
    }
    const auto body = envelope->toDictionary();
    // The envelope body must hold exactly one member, the message; a missing message falls back to
    // empty text below.
    EXPECT_EQ(body.size(), 1u);
    const std::string opened = pkcs7Security::decryptText(
        body.value("message", ""), PellucorTest::serviceCertificate() + PellucorTest::serviceKey(), "");
    // The opened text is parsed back into a JSON value so callers can compare keys and values
    // structurally.
    return platform::JSON::readContainer(opened);
}

} // namespace

TEST(StartDeeplinkRequest, WritesEachObjectByItsOwnRulesThenTheChecksum)
{
    const auto merchant = std::make_shared<Merchant>("M1", "https://shop.example/back");
    const auto transaction = std::make_shared<Transaction>("R1", "AG", "", "1,000", "USD");
    const auto buyer = std::make_shared<Buyer>();
    // Built with shared pointers to objects the test still holds, so the request can be checked
    // against encodings of those same objects.
    const StartDeeplinkRequest request(merchant, transaction, buyer, "c0ffee");

    EXPECT_EQ(request.merchant().get(), merchant.get()); // the app's own objects, not copies
    const auto json = JSONEncoder::encode(request);
    // Request members come out as merchant, transaction, buyer, checksum.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"merchant", "transaction", "buyer", "checksum"}));
    EXPECT_EQ(json["merchant"], JSONEncoder::encode(*merchant));
    EXPECT_EQ(json["merchant"]["notification_url"], nullptr); // the merchant writes its absent fields as null
    EXPECT_EQ(json["transaction"], JSONEncoder::encode(*transaction));
    EXPECT_EQ(json["transaction"]["amount"], "1,000"); // sent exactly as stored
    // A default Buyer writes only buyer_os, as the string "0".
    EXPECT_EQ(json["buyer"], JSONValue({{"buyer_os", "0"}}));
    EXPECT_EQ(json["checksum"], "c0ffee");
}

// Each row starts from a request built in its own way and lists the keys expected, in order.
TEST(StartDeeplinkRequest, AbsentMembersAreLeftOutNeverNull)
{
    const auto merchant = std::make_shared<Merchant>();
    const auto transaction = std::make_shared<Transaction>();
    const auto buyer = std::make_shared<Buyer>();
    struct Case {
        StartDeeplinkRequest request;
        std::vector<std::string> keys;
    };
    // A null pointer or nullopt drops its key, while an empty checksum string is present.
    // All-absent members still give an empty object, not null or an array.
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, std::nullopt}, {}},
        {{nullptr, transaction, nullptr, ""}, {"transaction", "checksum"}},
        {{merchant, nullptr, buyer, std::nullopt}, {"merchant", "buyer"}},
    };
    for (const auto& c : cases) {
        const auto json = JSONEncoder::encode(c.request);
        EXPECT_TRUE(json.is_object());
        EXPECT_EQ(keysOf(json), c.keys) << json.dump();
    }
    // Row two shows an empty transaction writing as {} and an empty checksum still written as "".
    EXPECT_EQ(platform::JSON::writeCompact(JSONEncoder::encode(cases[1].request)),
              R"({"transaction":{},"checksum":""})");
}

TEST(StartDeeplinkRequest, SealedAndOpenedCarriesExactlyItsKeys)
{
    Configuration::shared().setChecksumKey("checksum-key-01");
    const auto merchant = std::make_shared<Merchant>("M1", "https://shop.example/back");
    const auto transaction = std::make_shared<Transaction>("R1", "AG", "Caf\u00e9", "1,000", "USD");
    const auto buyer = std::make_shared<Buyer>("b@example.com", "0123", "en", false);
    // The checksum comes from the same three objects it will travel with, after the shared
    // checksum key is set.
    const auto checksum = startDeeplinkChecksum(merchant, transaction, buyer);
    const StartDeeplinkRequest request(merchant, transaction, buyer, checksum);

    const auto opened = sealedAndOpened(request);
    EXPECT_EQ(keysOf(opened), (std::vector<std::string>{"merchant", "transaction", "buyer", "checksum"}));
    EXPECT_EQ(keysOf(opened["merchant"]),
              (std::vector<std::string>{"merchant_id", "redirect_url", "notification_url", "merchant_data"}));
    EXPECT_EQ(keysOf(opened["transaction"]), (std::vector<std::string>{"merchant_reference", "preferred_agent",
                                                                        "product_description", "amount", "currency_code"}));
    EXPECT_EQ(keysOf(opened["buyer"]),
              (std::vector<std::string>{"buyer_email", "buyer_mobile", "buyer_language", "buyer_os", "notify_buyer"}));
    // Non-ASCII text survives sealing and opening unchanged.
    EXPECT_EQ(opened["transaction"]["product_description"], "Caf\u00e9");
    EXPECT_EQ(opened["checksum"], checksum);
    // The opened object must equal the direct encoding as a whole, so sealing adds, drops and
    // reorders nothing.
    EXPECT_EQ(opened, JSONEncoder::encode(request));
}

// Merchant data numbers reach the service exactly after the host process adopts a locale whose
// decimal separator is not a point.
TEST(StartDeeplinkRequest, MerchantDataNumbersTravelExactlyUnderTheHostsLocale)
{
    Configuration::shared().setChecksumKey("checksum-key-01");
    const auto merchant = std::make_shared<Merchant>(
        "M1", "https://shop.example/back", std::nullopt,
        std::vector<std::shared_ptr<MerchantData>>{std::make_shared<MerchantData>("ratio", 0.75F),
                                                   std::make_shared<MerchantData>("offset", -12.5F),
                                                   std::make_shared<MerchantData>("rate", 1.5)});
    // One fresh request is sealed while each foreign locale is active; ASSERT ends the test if a
    // listed locale cannot be adopted.
    for (const char* locale : PellucorTest::foreignLocales) {
        const PellucorTest::ProcessLocale host(locale);
        ASSERT_TRUE(host.isSet());
        const StartDeeplinkRequest request(merchant, std::make_shared<Transaction>(), std::make_shared<Buyer>(), "c");
        const auto opened = sealedAndOpened(request);
        // The float values 0.75 and -12.5 must appear with a point and no extra digits.
        EXPECT_EQ(platform::JSON::writeCompact(opened["merchant"]["merchant_data"]),
                  R"([{"ratio":0.75},{"offset":-12.5},{"rate":1.5}])")
            << locale;
    }
}

// Text that is not UTF-8 makes the start record unwritable (the call then reports encryption),
// unless it sits in a member of the merchant whose failure is dropped.
TEST(StartDeeplinkRequest, TextThatIsNotUTF8FailsTheRecordOutsideTheMerchantsDroppedMembers)
{
    // This incomplete multibyte sequence is not valid UTF-8 and is placed in one member per row.
    const std::string invalid = "caf\xC3";
    const struct {
        const char* name;
        std::shared_ptr<Merchant> merchant;
        std::shared_ptr<Transaction> transaction;
        std::shared_ptr<Buyer> buyer;
        std::optional<std::string> checksum;
        bool writable;
    } cases[] = {
        {"notification URL", std::make_shared<Merchant>("M1", "R", invalid), nullptr, nullptr, "c", true},
        {"merchant datum",
         std::make_shared<Merchant>("M1", "R", "N",
                                    std::vector<std::shared_ptr<MerchantData>>{
                                        std::make_shared<MerchantData>(invalid, std::string("v"))}),
         nullptr, nullptr, "c", true},
        {"merchant id", std::make_shared<Merchant>(invalid, "R"), nullptr, nullptr, "c", false},
        {"transaction", nullptr, std::make_shared<Transaction>("R1", "AG", invalid, "1", "EUR"), nullptr, "c", false},
        {"buyer", nullptr, nullptr, std::make_shared<Buyer>(invalid, "0123", "en", false), "c", false},
        {"checksum", nullptr, nullptr, nullptr, invalid, false},
    };
    Configuration::shared().setPublicKey(PellucorTest::serviceCertificate());
    for (const auto& c : cases) {
        const StartDeeplinkRequest request(c.merchant, c.transaction, c.buyer, c.checksum);
        testing::internal::CaptureStdout();
        const auto sealed = request.toEncryptedRequest();
        testing::internal::GetCapturedStdout();
        // An unwritable record shows up twice: sealing returns null and toDictionary returns an
        // empty map.
        EXPECT_EQ(sealed != nullptr, c.writable) << c.name;
        EXPECT_EQ(request.toDictionary().empty(), !c.writable) << c.name;
    }
    // Opening the notification-URL row shows its key removed outright, while the absent merchant
    // data still writes as null.
    const auto opened = sealedAndOpened(StartDeeplinkRequest(cases[0].merchant, nullptr, nullptr, "c"));
    EXPECT_EQ(platform::JSON::writeCompact(opened["merchant"]),
              R"({"merchant_id":"M1","redirect_url":"R","merchant_data":null})");
}
