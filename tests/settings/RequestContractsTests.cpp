/*
 * Pins the contracts between request records, their dictionary form and the encrypted request and
 * response wrappers. toDictionary gives the record's encoded top-level object, or an empty object
 * when the record writes an array, writes nothing, or the writer refuses its content.
 * toEncryptedRequest seals the record through encryptRequest with the shared public key and wraps
 * the sealed text as the single message member, giving null on failure. EncryptedResponse decoding
 * reads only an optional text message and reports type mismatches and non-JSON as different error
 * kinds. The pretty-printer must keep content and member order and refuses anything but an object
 * or array.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedEncodingContainer.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/EncryptedRequest.hpp"
#include "PellucorSDK/settings/EncryptedResponse.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "PellucorSDK/settings/prettyPrintedJSONString.hpp"
#include "TestKeys.hpp"

using PellucorSDK::BaseRequestProtocol;
using PellucorSDK::Configuration;
using PellucorSDK::EncryptedRequest;
using PellucorSDK::EncryptedResponse;
using PellucorSDK::prettyPrintedJSONString;
using PellucorSDK::platform::DecodingError;
using PellucorSDK::platform::JSON;
using PellucorSDK::platform::JSONDecoder;
using PellucorSDK::platform::JSONEncoder;
using PellucorSDK::platform::JSONValue;

namespace {

// A record that writes whatever top-level shape it is told to.
class ShapedRecord final : public BaseRequestProtocol {
public:
    // Each shape drives one case: a full object, an array at the top, no container at all, or text
    // the writer refuses.
    enum class Shape { object, array, nothing, invalidUTF8 };
    explicit ShapedRecord(Shape shape) : shape_(shape) { }

    void encode(JSONEncoder& encoder) const override
    {
        switch (shape_) {
        case Shape::object: {
            auto container = encoder.container();
            container.encodeString("id", "R1");
            container.encodeInt64("count", 3);
            container.encodeBool("flag", true);
            // encodeNil writes an explicit null member, which must appear in the dictionary rather
            // than be dropped.
            container.encodeNil("none");
            break;
        }
        case Shape::array:
            // The top level is an array holding one object, so toDictionary must fall back to the
            // empty object.
            encoder.unkeyedContainer().appendEncoder().container().encodeString("element", "value");
            break;
        case Shape::nothing:
            break;
        case Shape::invalidUTF8:
            // A lone byte that is not valid UTF-8 makes the writer refuse the whole record.
            encoder.container().encodeString("id", "\xFF");
            break;
        }
    }

private:
    Shape shape_;
};

} // namespace

TEST(Jsonable, ToDictionaryIsTheRecordsObjectOrTheEmptyMap)
{
    // Each case pairs an actual dictionary with the expected one. Every failure case collapses to
    // the empty object, never null or an array.
    const std::pair<const char*, std::pair<JSONValue, JSONValue>> cases[] = {
        { "message present", { EncryptedRequest("abc").toDictionary(), JSONValue { { "message", "abc" } } } },
        { "message absent", { EncryptedRequest().toDictionary(), JSONValue::object() } },
        { "CR LF kept", { EncryptedRequest("ab\r\ncd").toDictionary(), JSONValue { { "message", "ab\r\ncd" } } } },
        { "members in coding order", { ShapedRecord(ShapedRecord::Shape::object).toDictionary(),
                                         JSONValue { { "id", "R1" }, { "count", 3 }, { "flag", true }, { "none", nullptr } } } },
        { "array at the top", { ShapedRecord(ShapedRecord::Shape::array).toDictionary(), JSONValue::object() } },
        { "nothing written", { ShapedRecord(ShapedRecord::Shape::nothing).toDictionary(), JSONValue::object() } },
        { "writer refuses", { ShapedRecord(ShapedRecord::Shape::invalidUTF8).toDictionary(), JSONValue::object() } },
    };
    for (const auto& [name, values] : cases) {
        EXPECT_EQ(values.first, values.second) << name;
        EXPECT_TRUE(values.first.is_object()) << name;
    }
    const auto ordered = ShapedRecord(ShapedRecord::Shape::object).toDictionary();
    // The compact writing shows the dictionary keeps members in encoding order, not sorted: id
    // comes before count.
    EXPECT_EQ(JSON::writeCompact(ordered), R"({"id":"R1","count":3,"flag":true,"none":null})");
}

TEST(EncryptedRequest, EncodesOnlyTheMessageMember)
{
    // CR LF is escaped rather than altered, an empty message is still written, and an absent
    // message is left out entirely rather than written as null.
    EXPECT_EQ(JSON::writeCompact(JSONEncoder::encode(EncryptedRequest("s\r\nt"))), R"({"message":"s\r\nt"})");
    EXPECT_EQ(JSON::writeCompact(JSONEncoder::encode(EncryptedRequest(""))), R"({"message":""})");
    EXPECT_EQ(JSON::writeCompact(JSONEncoder::encode(EncryptedRequest())), "{}");
}

TEST(BaseRequestProtocol, ToEncryptedRequestSealsTheRecordAsTheOneMessageMember)
{
    Configuration::shared().setPublicKey(PellucorTest::merchantCertificate());
    testing::internal::CaptureStdout();
    const std::unique_ptr<BaseRequestProtocol> sealed = ShapedRecord(ShapedRecord::Shape::object).toEncryptedRequest();
    // The captured log is discarded, because only the returned wrapper matters here.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(sealed, nullptr);
    // The base pointer must hold an EncryptedRequest.
    ASSERT_NE(dynamic_cast<const EncryptedRequest*>(sealed.get()), nullptr);

    const JSONValue dictionary = sealed->toDictionary();
    ASSERT_EQ(dictionary.size(), 1U);
    const std::string message = dictionary.at("message").get<std::string>();
    // The sealed text contains CR LF line breaks, and the message keeps them as they are.
    EXPECT_NE(message.find("\r\n"), std::string::npos);
    // Opening the message gives the record's compact JSON in encoding order.
    EXPECT_EQ(PellucorSDK::pkcs7Security::decryptText(
                  message, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase()),
        R"({"id":"R1","count":3,"flag":true,"none":null})");
}

TEST(BaseRequestProtocol, ToEncryptedRequestGivesNothingWhenSealingFailsAndPrintsNothingOfItsOwn)
{
    struct Case {
        const char* name;
        ShapedRecord::Shape shape;
        std::optional<std::string> publicKey;
        std::string expectedLog;
    };
    // Each failure case gives the exact expected log. An unreadable certificate leaves only what
    // encryptRequest itself prints, and a refused record prints nothing, because encoding fails
    // first.
    const Case cases[] = {
        // encryptRequest logs the JSON and the envelope's message twice; nothing more is added.
        { "unreadable certificate", ShapedRecord::Shape::object, "no certificate",
            "JSON Request:\n" + prettyPrintedJSONString(R"({"id":"R1","count":3,"flag":true,"none":null})").value()
                + "\nCan't read publickey\nCan't read publickey\n" },
        { "record the writer refuses", ShapedRecord::Shape::invalidUTF8, PellucorTest::merchantCertificate(), "" },
    };
    for (const auto& c : cases) {
        Configuration::shared().setPublicKey(c.publicKey);
        testing::internal::CaptureStdout();
        // Both failures give a null pointer instead of throwing.
        EXPECT_EQ(ShapedRecord(c.shape).toEncryptedRequest(), nullptr) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expectedLog) << c.name;
    }
}

TEST(EncryptedResponse, DecodesTheMessageMember)
{
    // Absent, null and differently cased keys all decode to no message, because member lookup is
    // case-sensitive. Extra members are ignored.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { R"({"message":"sealed\r\ntext"})", "sealed\r\ntext" },
        { R"({"message":null})", std::nullopt },
        { R"({})", std::nullopt },
        { R"({"other":1,"message":"text","more":[1]})", "text" },
        { R"({"Message":"wrong case"})", std::nullopt },
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(JSONDecoder::decode<EncryptedResponse>(json).message, message) << json;
    }
}

TEST(EncryptedResponse, RefusesANonTextMessageAndAValueThatIsNotAnObject)
{
    // A message of any non-text type, or a top level that is not an object, is a type mismatch.
    // Text that is not JSON is reported as corrupted data.
    const std::pair<std::string, DecodingError::Kind> cases[] = {
        { R"({"message":5})", DecodingError::Kind::typeMismatch },
        { R"({"message":true})", DecodingError::Kind::typeMismatch },
        { R"({"message":{"a":"b"}})", DecodingError::Kind::typeMismatch },
        { R"({"message":["a"]})", DecodingError::Kind::typeMismatch },
        { R"(["message"])", DecodingError::Kind::typeMismatch },
        { R"("message")", DecodingError::Kind::typeMismatch },
        { R"(not json)", DecodingError::Kind::dataCorrupted },
    };
    for (const auto& [json, kind] : cases) {
        try {
            JSONDecoder::decode<EncryptedResponse>(json);
            ADD_FAILURE() << "decoded " << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << json;
        }
    }
}

TEST(PrettyPrintedJSONString, RewritesObjectsAndArraysOverSeveralLines)
{
    // The pretty output must span several lines yet read back as the same value.
    const auto pretty = prettyPrintedJSONString(R"({"amount":12})");
    ASSERT_TRUE(pretty.has_value());
    EXPECT_NE(pretty->find('\n'), std::string::npos);
    EXPECT_EQ(JSON::readContainer(*pretty), JSONValue({ { "amount", 12 } }));

    const std::string nested = R"({"b":[1,{"c":"d\u00e9"}],"a":null})";
    const auto prettyNested = prettyPrintedJSONString(nested);
    ASSERT_TRUE(prettyNested.has_value());
    // Comparing the compact rewrites shows that nested arrays, escaped non-ASCII text and null all
    // survive.
    EXPECT_EQ(JSON::writeCompact(JSON::readContainer(*prettyNested)), JSON::writeCompact(JSON::readContainer(nested)));
    EXPECT_LT(prettyNested->find("\"b\""), prettyNested->find("\"a\"")) << "member order is kept";

    const auto prettyArray = prettyPrintedJSONString("[1,2]");
    ASSERT_TRUE(prettyArray.has_value());
    // A top-level array is accepted as well as an object.
    EXPECT_EQ(JSON::readContainer(*prettyArray), JSONValue({ 1, 2 }));
}

TEST(PrettyPrintedJSONString, GivesNothingForBareValuesAndNonJSON)
{
    // Bare scalars, empty input, truncated JSON, non-JSON and an object with invalid UTF-8 all
    // give nullopt. Each literal is copied into a std::string before the call.
    for (const std::string bytes : { R"("text")", "12", "null", "", "{\"a\":", "not json", "{\"a\":\"\xFF\"}" }) {
        EXPECT_EQ(prettyPrintedJSONString(bytes), std::nullopt) << bytes;
    }
}
