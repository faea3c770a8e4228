/*
 * Tests GetDeeplinkStatusRequest. It keeps its three texts exactly as given and encodes them as
 * merchant_id, merchant_reference, payment_code and then checksum. Empty texts are written, and
 * absent ones are left out. The test also seals a request to the service certificate and opens it
 * again with the service key. The opened object must hold exactly those four keys. The fixture
 * sets the shared checksum key before each test, and the expected digests depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusRequest.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::Configuration;
using PellucorSDK::GetDeeplinkStatusRequest;
using PellucorSDK::platform::JSON;
using PellucorSDK::platform::JSONEncoder;
using PellucorSDK::platform::JSONValue;

namespace {

// Checksums made with `openssl dgst -sha256 -hmac checksum-key-01` over "M1R3P2" and over "".
constexpr const char* checksumOfM1R3P2 = "6ca6d69ddcf3c80a46135ff0135ff5b96642265772fc4d3394ba35f79d9d3d16";
// Both three empty texts and three absent ones join to "", so both give this digest.
constexpr const char* checksumOfNothing = "784dd6cb3d7781eba681394f68bb177cced5a929c2c3c304637d11b08dc04006";

class GetDeeplinkStatusRequestTest : public testing::Test {
protected:
    // TearDown unsets the key instead of restoring an earlier one, so tests that run later start
    // with no checksum key.
    void SetUp() override { Configuration::shared().setChecksumKey("checksum-key-01"); }
    void TearDown() override { Configuration::shared().setChecksumKey(std::nullopt); }

    // The output is compact so it can be compared as one exact string, and that comparison also
    // checks the key order.
    static std::string compactJSON(const GetDeeplinkStatusRequest& request)
    {
        return JSON::writeCompact(JSONEncoder::encode(request));
    }
};

// Seals the record for the service certificate as a call does, then opens the envelope's message
// with the service's key; the opened text is the record's JSON object.
JSONValue sealedAndOpened(const PellucorSDK::BaseRequestProtocol& request)
{
    // This puts the service certificate in the shared Configuration as the public key to seal to,
    // and it stays there after the test.
    PellucorSDK::Configuration::shared().setPublicKey(PellucorTest::serviceCertificate());
    // Anything toEncryptedRequest prints to stdout is captured and thrown away.
    testing::internal::CaptureStdout();
    const auto envelope = request.toEncryptedRequest();
    testing::internal::GetCapturedStdout();
    // When sealing yields no envelope, the function returns an empty value, so the caller's
    // is_object assertion also fails.
    if (!envelope) {
        ADD_FAILURE() << "sealing failed";
        return {};
    }
    const auto body = envelope->toDictionary();
    // The envelope's body must hold a single entry, the sealed "message".
    EXPECT_EQ(body.size(), 1u);
    // The certificate and the key are passed joined into one text, which is what the message is
    // opened with.
    const std::string opened = PellucorSDK::pkcs7Security::decryptText(
        body.value("message", ""), PellucorTest::serviceCertificate() + PellucorTest::serviceKey(), "");
    return PellucorSDK::platform::JSON::readContainer(opened);
}

} // namespace

TEST_F(GetDeeplinkStatusRequestTest, KeepsTheTextsAsGivenAndEncodesThemInCodingOrder)
{
    const GetDeeplinkStatusRequest request("M1", "P2", "R3");
    EXPECT_EQ(request.merchantID(), "M1");
    EXPECT_EQ(request.paymentCode(), "P2");
    EXPECT_EQ(request.merchantReference(), "R3");
    // The encoded order puts merchant_reference before payment_code, which differs from the
    // constructor's argument order.
    EXPECT_EQ(compactJSON(request), std::string(R"({"merchant_id":"M1","merchant_reference":"R3","payment_code":"P2",)")
                                        + R"("checksum":")" + checksumOfM1R3P2 + R"("})");
}

TEST_F(GetDeeplinkStatusRequestTest, EmptyTextsAreWrittenAndAbsentOnesLeftOut)
{
    EXPECT_EQ(compactJSON(GetDeeplinkStatusRequest("", "", "")),
              std::string(R"({"merchant_id":"","merchant_reference":"","payment_code":"","checksum":")")
                  + checksumOfNothing + R"("})");
    EXPECT_EQ(compactJSON(GetDeeplinkStatusRequest(std::nullopt, std::nullopt, std::nullopt)),
              std::string(R"({"checksum":")") + checksumOfNothing + R"("})");
    // Blanks around " R3 " survive encoding. The checksum is 64 characters long, the hex length of
    // a SHA-256 digest.
    const auto partial = JSONEncoder::encode(GetDeeplinkStatusRequest(std::nullopt, "P2", " R3 "));
    EXPECT_FALSE(partial.contains("merchant_id"));
    EXPECT_EQ(partial["merchant_reference"], " R3 ");
    EXPECT_EQ(partial["payment_code"], "P2");
    EXPECT_EQ(partial["checksum"].get<std::string>().size(), 64u);
}

TEST_F(GetDeeplinkStatusRequestTest, SealedAndOpenedCarriesExactlyItsKeysEvenWhenEmpty)
{
    // Both a filled text and an empty one are run, so empty texts must survive sealing as keys and
    // not vanish.
    for (const char* text : {"X", ""}) {
        const auto opened = sealedAndOpened(GetDeeplinkStatusRequest(text, text, text));
        ASSERT_TRUE(opened.is_object());
        std::vector<std::string> keys;
        for (const auto& member : opened.items()) {
            keys.push_back(member.key());
        }
        // The keys are sorted before the comparison, so only the set of keys is checked and not
        // their order after opening.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<std::string>{"checksum", "merchant_id", "merchant_reference", "payment_code"}));
        EXPECT_EQ(opened["payment_code"], text);
        EXPECT_EQ(opened["checksum"], GetDeeplinkStatusRequest(text, text, text).checksum());
    }
}
