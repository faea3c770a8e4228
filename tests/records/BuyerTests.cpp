/*
 * Checks how Buyer maps to JSON. The os field starts as "0" and is always encoded. The other
 * fields, notify_buyer among them, are optional and written only when present, in a fixed order
 * that does not depend on how the record was built. Decoding requires buyer_os as a string and
 * reads notify_buyer as absent, true or false, with null counting as absent. Each kind of failure
 * is reported through DecodingError::Kind.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "RecordCoding.hpp"

using PellucorSDK::Buyer;
using PellucorSDK::platform::DecodingError;
using PellucorTest::decodedFrom;
using PellucorTest::encodedText;

TEST(Buyer, StartsWithOsZeroAndNotifyAbsent)
{
    const Buyer buyer;
    // Because os defaults to "0", a freshly built Buyer still encodes to one key and not to "{}".
    EXPECT_EQ(buyer.os, "0");
    EXPECT_FALSE(buyer.notifyBuyer.has_value());
    EXPECT_EQ(encodedText(buyer), R"({"buyer_os":"0"})");
}

TEST(Buyer, EncodesOsAlwaysAndOtherFieldsWhenPresent)
{
    const struct {
        const char* name;
        // Each case builds its record through a factory, so the last case can assign fields after
        // default construction.
        std::function<std::shared_ptr<Buyer>()> make;
        const char* json;
    } cases[] = {
        {"long initializer, notify false",
         [] { return std::make_shared<Buyer>("a@b.c", "0800", "en", false); },
         R"({"buyer_email":"a@b.c","buyer_mobile":"0800","buyer_language":"en","buyer_os":"0","notify_buyer":false})"},
        {"names under buyer_name and buyer_surname",
         [] { return std::make_shared<Buyer>("", "", "th", true, "Ms", "Ada", "Lovelace"); },
         R"({"buyer_email":"","buyer_mobile":"","buyer_language":"th","buyer_os":"0","notify_buyer":true,)"
         R"("buyer_title":"Ms","buyer_name":"Ada","buyer_surname":"Lovelace"})"},
        {"os assigned",
         [] {
             // Only os and lastName are assigned, and only buyer_os and buyer_surname appear, so
             // the remaining optional fields stay absent.
             auto buyer = std::make_shared<Buyer>();
             buyer->os = "2";
             buyer->lastName = "L";
             return buyer;
         },
         R"({"buyer_os":"2","buyer_surname":"L"})"},
    };
    // The output order is fixed as email, mobile, language, os, notify, title, name, surname, and
    // buyer_os lands in the middle even though the constructor never takes it.
    for (const auto& c : cases) {
        EXPECT_EQ(encodedText(*c.make()), c.json) << c.name;
    }
}

TEST(Buyer, DecodesWithRequiredOsAndThreeStateNotify)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"buyer_os":"1"})", R"({"buyer_os":"1"})"},
        {R"({"buyer_os":"0","notify_buyer":null})", R"({"buyer_os":"0"})"},
        {R"({"notify_buyer":false,"buyer_os":"0"})", R"({"buyer_os":"0","notify_buyer":false})"},
        {R"({"buyer_os":"0","first_name":"x","buyer_firstName":"y","Buyer_Email":"z","buyer_name":"A","buyer_surname":"B"})",
         R"({"buyer_os":"0","buyer_name":"A","buyer_surname":"B"})"},
    };
    // Null notify_buyer comes back absent. Look-alike keys such as first_name or Buyer_Email are
    // dropped, and only buyer_name and buyer_surname are kept.
    for (const auto& c : cases) {
        EXPECT_EQ(encodedText(*decodedFrom<Buyer>(c.in)), c.out) << c.in;
    }
    const auto buyer = decodedFrom<Buyer>(R"({"buyer_os":"3","buyer_name":"A","buyer_surname":"B"})");
    // buyer_name is read into firstName and buyer_surname into lastName.
    EXPECT_EQ(buyer->firstName, "A");
    EXPECT_EQ(buyer->lastName, "B");
    // An email key missing from the input leaves the optional empty.
    EXPECT_FALSE(buyer->email);
}

TEST(Buyer, MissingOsOrWrongTypesFail)
{
    const struct {
        const char* json;
        // Kind tells a missing buyer_os (keyNotFound) from a null one (valueNotFound) and from a
        // value of the wrong type (typeMismatch).
        DecodingError::Kind kind;
    } cases[] = {
        {"{}", DecodingError::Kind::keyNotFound},
        {R"({"buyer_os":null})", DecodingError::Kind::valueNotFound},
        {R"({"buyer_os":0})", DecodingError::Kind::typeMismatch},
        {R"({"buyer_os":"0","notify_buyer":"true"})", DecodingError::Kind::typeMismatch},
        {R"({"buyer_os":"0","notify_buyer":1})", DecodingError::Kind::typeMismatch},
        {R"({"buyer_os":"0","buyer_email":5})", DecodingError::Kind::typeMismatch},
        {"[]", DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        // A try/catch is used instead of EXPECT_THROW so that the error's kind can be compared. A
        // decode that returns is reported as a failure together with its input.
        try {
            decodedFrom<Buyer>(c.json);
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
}
