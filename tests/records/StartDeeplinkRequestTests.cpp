#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/StartDeeplinkRequest.hpp"
#include "PellucorSDK/records/Transaction.hpp"

using namespace PellucorSDK;
using platform::JSONEncoder;
using platform::JSONValue;

namespace {

std::vector<std::string> keysOf(const JSONValue& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.items()) {
        keys.push_back(member.key());
    }
    return keys;
}

} // namespace

TEST(StartDeeplinkRequest, WritesEachObjectByItsOwnRulesThenTheChecksum)
{
    const auto merchant = std::make_shared<Merchant>("M1", "https://shop.example/back");
    const auto transaction = std::make_shared<Transaction>("R1", "AG", "", "1,000", "USD");
    const auto buyer = std::make_shared<Buyer>();
    const StartDeeplinkRequest request(merchant, transaction, buyer, "c0ffee");

    EXPECT_EQ(request.merchant().get(), merchant.get()); // the app's own objects, not copies
    const auto json = JSONEncoder::encode(request);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"merchant", "transaction", "buyer", "checksum"}));
    EXPECT_EQ(json["merchant"], JSONEncoder::encode(*merchant));
    EXPECT_EQ(json["merchant"]["notification_url"], nullptr); // the merchant writes its absent fields as null
    EXPECT_EQ(json["transaction"], JSONEncoder::encode(*transaction));
    EXPECT_EQ(json["transaction"]["amount"], "1,000"); // sent exactly as stored
    EXPECT_EQ(json["buyer"], JSONValue({{"buyer_os", "0"}}));
    EXPECT_EQ(json["checksum"], "c0ffee");
}

TEST(StartDeeplinkRequest, AbsentMembersAreLeftOutNeverNull)
{
    const auto merchant = std::make_shared<Merchant>();
    const auto transaction = std::make_shared<Transaction>();
    const auto buyer = std::make_shared<Buyer>();
    struct Case {
        StartDeeplinkRequest request;
        std::vector<std::string> keys;
    };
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
    EXPECT_EQ(platform::JSON::writeCompact(JSONEncoder::encode(cases[1].request)),
              R"({"transaction":{},"checksum":""})");
}
