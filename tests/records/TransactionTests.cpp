/*
 * Tests the Transaction record, which cannot be copied or moved and so is used by reference or
 * through the pointer decoding returns. Encoding writes only fields that hold a value, under
 * snake_case keys in a fixed coding order. The full constructor fills fields in that order, and
 * the five-argument form fills the first five. Decoding maps every key to its field and skips
 * nulls and unknown keys, but a wrong-typed value fails the whole record with a DecodingError
 * carrying kind and coding path.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/records/Transaction.hpp"
#include "RecordCoding.hpp"

using PellucorSDK::Transaction;
using PellucorSDK::platform::DecodingError;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

// Neither copyable nor movable, so decodedFrom hands back a pointer and each test row builds its
// own object in place.
static_assert(!std::is_copy_constructible_v<Transaction> && !std::is_move_constructible_v<Transaction>);
static_assert(!std::is_copy_assignable_v<Transaction> && !std::is_move_assignable_v<Transaction>);

TEST(Transaction, EncodesOnlyPresentFieldsUnderTheirKeys)
{
    // Each fill mutates a fresh default transaction. Resetting a field after setting it removes
    // its key again, and an empty string still counts as present.
    const struct {
        const char* name;
        std::function<void(Transaction&)> fill;
        const char* json;
    } cases[] = {
        {"nothing set", [](Transaction&) {}, "{}"},
        {"amount keeps its comma", [](Transaction& t) { t.amount = "1,000.50"; }, R"({"amount":"1,000.50"})"},
        {"productDesc renamed", [](Transaction& t) { t.productDesc = "Shoes"; }, R"({"product_description":"Shoes"})"},
        {"empty is present", [](Transaction& t) { t.merchantReference = ""; }, R"({"merchant_reference":""})"},
        {"absent again", [](Transaction& t) { t.paymentInfo = "x"; t.paymentInfo.reset(); }, "{}"},
    };
    for (const auto& c : cases) {
        Transaction transaction;
        c.fill(transaction);
        EXPECT_EQ(encodedText(transaction), c.json) << c.name;
    }
}

TEST(Transaction, FullInitializerStoresArgumentsInCodingOrder)
{
    // The nullopt in tenth position leaves userDefined3 absent, so user_defined_3 is skipped while
    // its neighbours are written.
    const Transaction transaction("", "AG", "Desc", "10.00", "THB", "info", "2030-01-01", "u1", "u2", std::nullopt,
                                  "u4", "u5");
    EXPECT_EQ(transaction.merchantReference, "");
    EXPECT_FALSE(transaction.userDefined3);
    EXPECT_EQ(encodedText(transaction),
              R"({"merchant_reference":"","preferred_agent":"AG","product_description":"Desc","amount":"10.00",)"
              R"("currency_code":"THB","payment_info":"info","payment_expiry":"2030-01-01","user_defined_1":"u1",)"
              R"("user_defined_2":"u2","user_defined_4":"u4","user_defined_5":"u5"})");

    const Transaction shortForm("R", "A", "P", "1", "USD");
    EXPECT_EQ(encodedText(shortForm),
              R"({"merchant_reference":"R","preferred_agent":"A","product_description":"P","amount":"1","currency_code":"USD"})");
}

TEST(Transaction, DecodesEveryKeyIntoItsField)
{
    // Keys arrive in reverse order, with values "1" to "12" numbered by coding position, so the
    // loop expects field i to hold i plus one.
    const auto transaction = decodedFrom<Transaction>(
        R"({"user_defined_5":"12","user_defined_4":"11","user_defined_3":"10","user_defined_2":"9","user_defined_1":"8",)"
        R"("payment_expiry":"7","payment_info":"6","currency_code":"5","amount":"4","product_description":"3",)"
        R"("preferred_agent":"2","merchant_reference":"1"})");
    const std::optional<std::string> fields[] = {
        transaction->merchantReference, transaction->preferredAgent, transaction->productDesc,
        transaction->amount,            transaction->currencyCode,   transaction->paymentInfo,
        transaction->paymentExpiry,     transaction->userDefined1,   transaction->userDefined2,
        transaction->userDefined3,      transaction->userDefined4,   transaction->userDefined5,
    };
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(fields[index], std::to_string(index + 1));
    }
}

// Decoding then encoding writes back exactly the keys that held text.
TEST(Transaction, DecodingKeepsTextIgnoresNullsAndForeignKeys)
{
    // Differently spelled keys are ignored. An amount nested inside another object is not picked
    // up, and only the top-level empty amount returns.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}", "{}"},
        {R"({"amount":null,"currency_code":"THB"})", R"({"currency_code":"THB"})"},
        {R"({"Amount":"1","merchantReference":"r","productDesc":"p"})", "{}"},
        {R"({"extra":[1,{}],"amount":"","nested":{"amount":"9"}})", R"({"amount":""})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodedText(*decodedFrom<Transaction>(c.in)), c.out) << c.in;
    }
}

TEST(Transaction, WrongJsonTypesFailTheWholeRecord)
{
    const char* cases[] = {
        R"({"amount":5})", R"({"merchant_reference":"r","user_defined_5":true})", R"({"payment_info":{}})",
        R"({"product_description":["x"]})", "[]", R"("text")", "null", "42",
    };
    for (const char* json : cases) {
        EXPECT_THROW(decodedFrom<Transaction>(json), DecodingError) << json;
    }
    // Checks the error's contents for one input: the kind is a type mismatch and the path names
    // the amount key.
    try {
        decodedFrom<Transaction>(R"({"amount":5})");
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), (PellucorSDK::platform::CodingPath{"amount"}));
    }
}
