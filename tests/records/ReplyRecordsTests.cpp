/*
 * Tests the four reply records through one typed suite plus per-type cases. Each reply must meet
 * BaseResponseProtocol, cannot be default-constructed, and can be copied. Response code and
 * message decode by exact key and string type, any wrong-typed member that a reply reads throws
 * DecodingError, and absent members are left out of the output. The checksum is reached only
 * through ResponseChecksumAccess and is written after the other members. Per-type tests cover
 * nested transaction, merchant and agent records, members each reply ignores, and copies that
 * share nested merchant and agent objects.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/records/BaseResponse.hpp"
#include "PellucorSDK/records/BaseResponseProtocol.hpp"
#include "PellucorSDK/records/CancelDeeplinkResponse.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"
#include "PellucorSDK/records/StartDeeplinkResponse.hpp"
#include "RecordCoding.hpp"

using namespace PellucorSDK;
using PellucorSDK::platform::DecodingError;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

namespace {

// Everything a reply has except the hidden checksum.
struct WithoutChecksum {
    // Carries the two public reply members and coding signatures but no checksum, so the assertion
    // below shows these alone do not satisfy the protocol.
    std::optional<std::string> responseCode;
    std::optional<std::string> responseDesc;
    // The bodies are empty because only the signatures matter to the concept check.
    void encode(platform::JSONEncoder&) const {}
    static WithoutChecksum decode(const platform::JSONDecoder&) { return {}; }
};
static_assert(!BaseResponseProtocol<WithoutChecksum>);
// TransactionResponse also decodes and encodes yet fails the protocol.
static_assert(!BaseResponseProtocol<TransactionResponse>);

struct Case {
    const char* in;
    // out is compact text and must match exactly, including member order.
    const char* out; // the decoded record encoded again; nullptr when decoding must fail
};

// A null out means decoding must throw DecodingError. Otherwise the decoded reply is encoded again
// and compared, with the input text shown on failure.
template <typename Reply>
void expectCases(std::initializer_list<Case> cases)
{
    for (const auto& c : cases) {
        if (c.out == nullptr) {
            EXPECT_THROW(decodedFrom<Reply>(c.in), DecodingError) << c.in;
        } else {
            EXPECT_EQ(encodedText(decodedFrom<Reply>(c.in)), c.out) << c.in;
        }
    }
}

} // namespace

template <typename Reply>
class ReplyRecord : public testing::Test {};

using ReplyTypes = testing::Types<StartDeeplinkResponse, GetDeeplinkStatusResponse, CancelDeeplinkResponse, BaseResponse>;
// Each TYPED_TEST below runs once for every type in ReplyTypes; the fixture itself holds nothing.
TYPED_TEST_SUITE(ReplyRecord, ReplyTypes);

TYPED_TEST(ReplyRecord, IsAValueMadeOnlyByDecoding)
{
    static_assert(BaseResponseProtocol<TypeParam>);
    // Not default-constructible, so a reply is only ever obtained by decoding; copy construction
    // and assignment are still required.
    static_assert(!std::is_default_constructible_v<TypeParam>);
    static_assert(std::is_copy_constructible_v<TypeParam> && std::is_copy_assignable_v<TypeParam>);
}

TYPED_TEST(ReplyRecord, SharedMembersDecodeByExactKeysAndTypes)
{
    // A null response_code counts as absent and is left out, while empty strings are kept. The
    // message travels under response_message, and differently spelled keys are ignored. An unknown
    // key with any content is skipped, but a wrong-typed known key, including checksum, throws. In
    // the output the checksum follows the response members whatever the input order.
    expectCases<TypeParam>({
        {"{}", "{}"},
        {R"({"response_code":null,"response_message":"Declined"})", R"({"response_message":"Declined"})"},
        {R"({"response_code":"99"})", R"({"response_code":"99"})"},
        {R"({"response_code":"","response_message":""})", R"({"response_code":"","response_message":""})"},
        {R"({"Response_Code":"00","responseCode":"00","responseDesc":"x"})", "{}"},
        {R"({"checksum":"abc","unknown":[1,{}],"response_code":"00"})", R"({"response_code":"00","checksum":"abc"})"},
        {R"({"response_code":0})", nullptr},
        {R"({"response_code":"00","response_message":true})", nullptr},
        {R"({"checksum":1})", nullptr},
        {"[]", nullptr},
        {R"("00")", nullptr},
        {"null", nullptr},
    });
}

TYPED_TEST(ReplyRecord, ChecksumIsKeptForTheLibraryAndCopiesAreIndependent)
{
    // The checksum is decoded and kept even though the reply exposes it only through
    // ResponseChecksumAccess.
    auto reply = decodedFrom<TypeParam>(R"({"response_code":"00","checksum":"c1"})");
    EXPECT_EQ(ResponseChecksumAccess::checksum(reply), "c1");
    const auto empty = decodedFrom<TypeParam>("{}");
    EXPECT_EQ(ResponseChecksumAccess::checksum(empty), std::nullopt);

    // Changing the copy's code, message and checksum must leave the original untouched, so these
    // members are held by value.
    TypeParam copy = reply;
    copy.responseCode = "99";
    copy.responseDesc = "changed";
    ResponseChecksumAccess::checksum(copy) = "c2";
    EXPECT_EQ(reply.responseCode, "00");
    EXPECT_FALSE(reply.responseDesc);
    EXPECT_EQ(ResponseChecksumAccess::checksum(reply), "c1");
    // The re-encoded copy writes response_code, response_message, then checksum.
    EXPECT_EQ(encodedText(copy), R"({"response_code":"99","response_message":"changed","checksum":"c2"})");
}

// Input members arrive scrambled but come out in coding order: code, message, transaction,
// merchant, deeplink URL, checksum. The nested transaction drops unknown keys and throws on a
// wrong type, whereas the nested merchant keeps its lenient per-field reading and writes all four
// keys. Null nested members count as absent, and the agent is ignored by this reply.
TEST(StartDeeplinkResponse, DecodesNestedRecordsAndEncodesInCodingOrder)
{
    expectCases<StartDeeplinkResponse>({
        {R"({"checksum":"c","deeplink_url":"app://pay?x=1","merchant":{"merchant_id":5,"redirect_url":"r"},)"
         R"("transaction":{"payment_status":"S","payment_code":"P","x":1},"response_message":"OK","response_code":"00",)"
         R"("agent":{"slip_url":true}})",
         R"({"response_code":"00","response_message":"OK","transaction":{"payment_code":"P","payment_status":"S"},)"
         R"("merchant":{"merchant_id":null,"redirect_url":"r","notification_url":null,"merchant_data":null},)"
         R"("deeplink_url":"app://pay?x=1","checksum":"c"})"},
        {R"({"transaction":{},"merchant":{}})",
         R"({"transaction":{},"merchant":{"merchant_id":null,"redirect_url":null,"notification_url":null,"merchant_data":null}})"},
        {R"({"transaction":null,"merchant":null,"deeplink_url":null})", "{}"},
        {R"({"transaction":"x"})", nullptr},
        {R"({"transaction":{"payment_code":1}})", nullptr},
        {R"({"merchant":"M"})", nullptr},
        {R"({"merchant":5})", nullptr},
        {R"({"deeplink_url":1})", nullptr},
    });

    // An empty transaction object still yields a transaction, just without a payment code; a
    // missing object yields none.
    const auto withEmpty = decodedFrom<StartDeeplinkResponse>(R"({"transaction":{}})");
    ASSERT_TRUE(withEmpty.transaction());
    EXPECT_FALSE(withEmpty.transaction()->paymentCode());
    EXPECT_FALSE(withEmpty.merchant());
    EXPECT_FALSE(decodedFrom<StartDeeplinkResponse>("{}").transaction());

    const auto reply = decodedFrom<StartDeeplinkResponse>(R"({"deeplink_url":"d","merchant":{"merchant_id":"M"}})");
    EXPECT_EQ(reply.deeplinkURL(), "d");
    ASSERT_TRUE(reply.merchant());
    EXPECT_EQ(reply.merchant()->id, "M");
}

// The deeplink URL is ignored, while the agent is read with its unknown keys dropped and throws on
// a wrong type. Merchant and transaction are read too, so wrong types there also throw.
TEST(GetDeeplinkStatusResponse, DecodesAgentAndIgnoresTheDeeplink)
{
    expectCases<GetDeeplinkStatusResponse>({
        {R"({"deeplink_url":"d","agent":{"agent_reference":"R","reference":"x"},"transaction":{"payment_code":"P"}})",
         R"({"transaction":{"payment_code":"P"},"agent":{"agent_reference":"R"}})"},
        {R"({"agent":{}})", R"({"agent":{}})"},
        {R"({"agent":null})", "{}"},
        {R"({"agent":{"slip_url":true}})", nullptr},
        {R"({"agent":[]})", nullptr},
        {R"({"transaction":"x"})", nullptr},
        {R"({"merchant":"x"})", nullptr},
    });
    // An empty slip_image string is kept as present, not treated as absent.
    const auto reply = decodedFrom<GetDeeplinkStatusResponse>(R"({"agent":{"slip_image":""}})");
    ASSERT_TRUE(reply.agent());
    EXPECT_EQ(reply.agent()->slipImage, "");
}

// Members belonging to other replies are skipped entirely, even when their types would fail
// elsewhere.
TEST(CancelDeeplinkResponse, IgnoresMembersOfOtherReplies)
{
    expectCases<CancelDeeplinkResponse>({
        {R"({"response_code":"00","transaction":"x","merchant":5,"agent":[],"deeplink_url":1})", R"({"response_code":"00"})"},
    });
}

// Copying a reply copies its own strings but shares the nested merchant and agent through the same
// pointers. A change made through the copy's merchant is therefore seen by the original, and
// StartDeeplinkResponse behaves the same way.
TEST(ReplyRecords, CopiesShareMerchantAndAgentWhileResponseCodeChangesAlone)
{
    const auto original = decodedFrom<GetDeeplinkStatusResponse>(
        R"({"response_code":"00","merchant":{"merchant_id":"M"},"agent":{"slip_url":"u"}})");
    auto copy = original;
    copy.responseCode = "99";
    EXPECT_EQ(original.responseCode, "00");
    EXPECT_EQ(copy.merchant().get(), original.merchant().get());
    EXPECT_EQ(copy.agent().get(), original.agent().get());
    copy.merchant()->id = "changed";
    EXPECT_EQ(original.merchant()->id, "changed");

    const auto start = decodedFrom<StartDeeplinkResponse>(R"({"merchant":{}})");
    const auto startCopy = start;
    EXPECT_EQ(startCopy.merchant().get(), start.merchant().get());
}
