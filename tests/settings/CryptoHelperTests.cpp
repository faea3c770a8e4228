/*
 * Tests the request-sealing helpers: the keyed checksum against fixed expected digests;
 * encryptRequest, which encodes a request record to JSON and seals it with the public key held in
 * the shared settings; and the lower-level message seal and open. Each sealed result is checked by
 * opening it with the test merchant key and passphrase. Standard output is captured around each
 * call, because the helpers log the pretty JSON, the sealed text or the opened text, and the exact
 * log is part of what is checked. Each test sets the shared public key itself, because earlier
 * tests leave it changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/settings/BaseRequestProtocol.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/CryptoHelper.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::BaseRequestProtocol;
using PellucorSDK::Configuration;
using PellucorSDK::CryptoHelper;
using PellucorSDK::ErrorEvent;
using PellucorSDK::platform::PlatformError;

namespace {

// One named key and text with the expected lowercase hex digest. The name is printed when a case
// fails.
struct ChecksumCase {
    const char* name;
    std::string key;
    std::string text;
    std::string expected;
};

} // namespace

TEST(CryptoHelperChecksum, MatchesKnownHMACSHA256Values)
{
    // The expected digests are fixed values. The empty case shows that an empty key and empty text
    // still give a full digest, and the multi-byte case hashes raw bytes, not characters.
    const ChecksumCase cases[] = {
        { "RFC 4231 case 1", std::string(20, '\x0b'), "Hi There",
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "RFC 4231 case 2", "Jefe", "what do ya want for nothing?",
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { "empty key and text", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad" },
        // Multi-byte UTF-8 counts every byte; value from Python's hmac over the UTF-8 encodings.
        { "UTF-8 key and text", "cl\xC3\xA9", "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC",
            "a9e84f9f7f6b270cb9f22df651a0b0f545e57a9763a1bed5c3aa2de74298e6a8" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CryptoHelper::hmacSHA256Hex(c.key, c.text), c.expected) << c.name;
    }
}

TEST(CryptoHelperChecksum, TruncatedRFC4231CaseAndShape)
{
    // Only the first 32 hex characters are known for this case, so the rest is checked for shape
    // alone: 64 characters, all lowercase hex.
    const auto checksum = CryptoHelper::hmacSHA256Hex(std::string(20, '\x0c'), "Test With Truncation");
    EXPECT_EQ(checksum.substr(0, 32), "a3b6167473100ee06e0c796c2955552b");
    ASSERT_EQ(checksum.size(), 64U);
    EXPECT_EQ(checksum.find_first_not_of("0123456789abcdef"), std::string::npos);
}

namespace {

// A request record with text that JSON must escape, a URL and a nested object.
class SampleRequest final : public BaseRequestProtocol {
public:
    explicit SampleRequest(std::string note) : note_(std::move(note)) { }

    // Writes the members in a fixed order, with a nested object under amount. The note is chosen
    // by the caller so it can hold characters that must be escaped.
    void encode(PellucorSDK::platform::JSONEncoder& encoder) const override
    {
        auto container = encoder.container();
        container.encodeString("merchant_id", "M-001");
        container.encodeString("note", note_);
        container.encodeString("redirect_url", "https://shop.example/return?a=1&b=2");
        auto nested = container.nestedEncoder("amount").container();
        nested.encodeString("value", "12.50");
        nested.encodeInt64("minor_units", 1250);
    }

private:
    std::string note_;
};

// The compact form the seal must contain: members in coding order, no spaces, quotes and newline
// escaped, non-ASCII bytes kept raw and the URL's slashes left unescaped.
const std::string sampleCompactJSON = "{\"merchant_id\":\"M-001\",\"note\":\"caf\xC3\xA9 \\\"quoted\\\"\\n\","
                                      "\"redirect_url\":\"https://shop.example/return?a=1&b=2\","
                                      "\"amount\":{\"value\":\"12.50\",\"minor_units\":1250}}";

// A record whose encoding the writer refuses.
class UnencodableRequest final : public BaseRequestProtocol {
public:
    explicit UnencodableRequest(bool invalidUTF8) : invalidUTF8_(invalidUTF8) { }

    // With invalidUTF8 the note holds bytes that are not valid UTF-8; otherwise the amount is NaN,
    // which JSON cannot represent. Either choice makes encoding fail.
    void encode(PellucorSDK::platform::JSONEncoder& encoder) const override
    {
        auto container = encoder.container();
        if (invalidUTF8_) {
            container.encodeString("note", "bad \xC3\x28 text");
        } else {
            container.encodeDouble("amount", std::numeric_limits<double>::quiet_NaN());
        }
    }

private:
    bool invalidUTF8_;
};

std::string openWithMerchantKey(const std::string& sealed)
{
    // Opens a sealed text with the test merchant key and passphrase, so each test can check what a
    // seal holds.
    return PellucorSDK::pkcs7Security::decryptText(sealed, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
}

template <class Call>
PlatformError platformErrorOf(Call call)
{
    // Returns the PlatformError the call throws, and lets other exception types propagate.
    try {
        call();
    } catch (const PlatformError& error) {
        return error;
    }
    // When nothing is thrown, the test is marked failed and an empty error is returned, so the
    // caller's later expectations still run.
    ADD_FAILURE() << "no platform error";
    return PlatformError("", 0, "");
}

} // namespace

TEST(CryptoHelperRequest, SealsTheCompactJSONAndLogsItsPrettyForm)
{
    // Sets the shared public key to the test certificate, because other tests leave it changed.
    Configuration::shared().setPublicKey(PellucorTest::merchantCertificate());
    testing::internal::CaptureStdout();
    const std::string sealed = CryptoHelper::encryptRequest(SampleRequest("caf\xC3\xA9 \"quoted\"\n"));
    const std::string log = testing::internal::GetCapturedStdout();

    // The seal holds the compact JSON, not the pretty form that is logged.
    EXPECT_EQ(openWithMerchantKey(sealed), sampleCompactJSON);

    const std::string heading = "JSON Request:\n";
    ASSERT_EQ(log.substr(0, heading.size()), heading);
    // The log is the heading, then the pretty JSON, then the sealed text framed by blank lines.
    // The pretty part is whatever lies between the two fixed pieces.
    const std::string sealedSection = "\nENCRYPTED MESSAGE:\n" + sealed + "\n\n";
    ASSERT_GT(log.size(), heading.size() + sealedSection.size());
    EXPECT_EQ(log.substr(log.size() - sealedSection.size()), sealedSection);
    const std::string pretty = log.substr(heading.size(), log.size() - heading.size() - sealedSection.size());
    // More than five newlines show the JSON was spread over lines. Reading both forms back as
    // containers shows the pretty form keeps the same content.
    EXPECT_GT(std::count(pretty.begin(), pretty.end(), '\n'), 5);
    EXPECT_EQ(PellucorSDK::platform::JSON::readContainer(pretty),
        PellucorSDK::platform::JSON::readContainer(sampleCompactJSON));
}

TEST(CryptoHelperRequest, AnUnreadableCertificateThrowsAndLogsItsMessageTwice)
{
    // An unreadable certificate makes the envelope layer throw its own error, with domain
    // pkcs7Security and code 100, rather than a CryptoHelper error.
    Configuration::shared().setPublicKey("not a certificate");
    testing::internal::CaptureStdout();
    const auto error = platformErrorOf([] { CryptoHelper::encryptRequest(SampleRequest("x")); });
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(error.domain(), "pkcs7Security");
    EXPECT_EQ(error.code(), 100);
    EXPECT_EQ(error.localizedDescription(), "Can't read publickey");
    // The envelope's message ends the log twice, and no sealed section is printed.
    const std::string tail = "\nCan't read publickey\nCan't read publickey\n";
    ASSERT_GT(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(log.find("ENCRYPTED MESSAGE"), std::string::npos);
}

TEST(CryptoHelperRequest, AnAbsentPublicKeyIsRefusedBeforeSealing)
{
    // An absent key is refused by CryptoHelper itself with its own domain and code, and that
    // message still appears in the log.
    Configuration::shared().setPublicKey(std::nullopt);
    testing::internal::CaptureStdout();
    const auto error = platformErrorOf([] { CryptoHelper::encryptRequest(SampleRequest("x")); });
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(error.domain(), CryptoHelper::errorDomain);
    EXPECT_EQ(error.code(), CryptoHelper::missingPublicKey);
    EXPECT_NE(log.find(error.localizedDescription()), std::string::npos);
    EXPECT_EQ(log.find("ENCRYPTED MESSAGE"), std::string::npos);
}

TEST(CryptoHelperRequest, ARecordThatCannotBeEncodedThrowsParsingAndLogsNothing)
{
    Configuration::shared().setPublicKey(PellucorTest::merchantCertificate());
    // Both kinds of unencodable record must surface as a parsing ErrorEvent, not a PlatformError,
    // and leave stdout empty. So encoding fails before anything is logged.
    for (const bool invalidUTF8 : { true, false }) {
        testing::internal::CaptureStdout();
        try {
            CryptoHelper::encryptRequest(UnencodableRequest(invalidUTF8));
            ADD_FAILURE() << "no error";
        } catch (const ErrorEvent& event) {
            EXPECT_EQ(event.kind(), ErrorEvent::Kind::parsing);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(CryptoHelperMessage, EncryptMessageGivesANonEmptySealOrThrowsTheEnvelopeError)
{
    testing::internal::CaptureStdout();
    // Sealing empty text still gives a non-empty sealed text that opens back to empty. The log
    // holds only the sealed section.
    const std::string sealed = CryptoHelper::encryptMessage("", PellucorTest::merchantCertificate());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nENCRYPTED MESSAGE:\n" + sealed + "\n\n");
    EXPECT_FALSE(sealed.empty());
    EXPECT_EQ(openWithMerchantKey(sealed), "");

    testing::internal::CaptureStdout();
    // An empty certificate throws the envelope error, and only the envelope's message is logged.
    const auto error = platformErrorOf([] { CryptoHelper::encryptMessage("text", ""); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't read publickey\n");
    EXPECT_EQ(error.domain(), "pkcs7Security");
}

TEST(CryptoHelperMessage, DecryptMessageLogsWhatItOpensAndGivesEmptyTextOnFailure)
{
    // The input is sealed directly by the envelope layer, and value() throws if sealing gave
    // nothing.
    const std::string sealed = PellucorSDK::pkcs7Security::encryptText("{\"a\":1}", PellucorTest::merchantCertificate()).value();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CryptoHelper::decryptMessage(sealed, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase()),
        "{\"a\":1}");
    // A successful open logs the opened text framed by blank lines, after a heading with a
    // trailing space.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDECRYPTED MESSAGE: \n {\"a\":1}\n\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // opened starts non-empty, so the empty result from the failed open is really observed.
    std::string opened = "unset";
    // A wrong passphrase does not throw. The envelope layer reports on stderr, and decryptMessage
    // still logs its section, with an empty body, and returns empty text.
    EXPECT_NO_THROW(opened = CryptoHelper::decryptMessage(sealed, PellucorTest::merchantKeyText(), "wrong passphrase"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error Decrypting Data\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDECRYPTED MESSAGE: \n \n\n");
    EXPECT_EQ(opened, "");
}
