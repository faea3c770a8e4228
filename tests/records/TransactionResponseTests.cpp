/*
 * Tests TransactionResponse decoding, where payment_code and payment_status are read by exact key
 * and null or unknown keys are dropped. Wrong types or non-object input throw DecodingError, and
 * re-encoding writes only fields that held text. Also checks that ResponseCode's two named codes
 * compare against an optional string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/records/ResponseCode.hpp"
#include "PellucorSDK/records/TransactionResponse.hpp"
#include "RecordCoding.hpp"

using PellucorSDK::ResponseCode;
using PellucorSDK::TransactionResponse;
using PellucorSDK::platform::DecodingError;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

// Neither type can be default-constructed, so a TransactionResponse comes only from decoding; it
// can still be copied.
static_assert(!std::is_default_constructible_v<TransactionResponse>);
static_assert(std::is_copy_constructible_v<TransactionResponse>);
static_assert(!std::is_default_constructible_v<ResponseCode>);

TEST(TransactionResponse, DecodesTextFieldsAndWritesBackWhatHeldText)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}", "{}"},
        {R"({"payment_code":null,"payment_status":"PAID"})", R"({"payment_status":"PAID"})"},
        {R"({"payment_status":"","payment_code":"P-1","extra":7,"Payment_Code":"x"})",
         R"({"payment_code":"P-1","payment_status":""})"},
    };
    for (const auto& c : cases) {
        // Output puts payment_code before payment_status even when the input reverses them, and an
        // empty status stays present.
        EXPECT_EQ(encodedText(decodedFrom<TransactionResponse>(c.in)), c.out) << c.in;
    }
    const auto response = decodedFrom<TransactionResponse>(R"({"payment_code":"C","payment_status":"S"})");
    EXPECT_EQ(response.paymentCode(), "C");
    EXPECT_EQ(response.paymentStatus(), "S");
}

TEST(TransactionResponse, WrongJsonTypesFail)
{
    for (const char* json : {R"({"payment_code":1})", R"({"payment_status":false})", R"("P")", "[]", "null"}) {
        EXPECT_THROW(decodedFrom<TransactionResponse>(json), DecodingError) << json;
    }
}

TEST(ResponseCode, NamesTwoDigitCodes)
{
    EXPECT_EQ(ResponseCode::success, "00");
    EXPECT_EQ(ResponseCode::failed, "99");
    const std::optional<std::string> received = "99";
    // A received optional code compares directly with the named constants.
    EXPECT_TRUE(received == ResponseCode::failed);
    EXPECT_FALSE(received == ResponseCode::success);
}
