/*
 * Tests pkcs7Security's encryptText and decryptText, which seal text into a Base64 PKCS#7
 * enveloped DER and open it again. The interop tests use the openssl command-line tool in a
 * WorkFolder and check both directions. The other tests parse the envelope with OpenSSL, check
 * round trips and lenient input, and run a table of failures. Each failure is run with and without
 * an error place, and its empty result, message and standard-error output are checked. Most tests
 * end by asserting that Files::privateTemporaryDirectory holds no files, so the library must
 * remove its scratch files on success and failure alike.
 */
#include <gtest/gtest.h>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PellucorSDK/platform/Base64.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "TestKeys.hpp"

using PellucorSDK::pkcs7Security;
using PellucorSDK::platform::Base64;
using PellucorSDK::platform::Files;
using PellucorSDK::platform::PlatformError;

namespace {

namespace fs = std::filesystem;

// Text with CR LF, LF, a NUL byte and multi-byte characters, so that any conversion shows.
const std::string samplePlainText =
    std::string("{\"amount\":\"12.50\",\"note\":\"caf\xC3\xA9 \xE2\x82\xAC\"}\r\nline two\n") + std::string("\0end", 4);

// A folder for the openssl tool's files, removed with its content at the end.
class WorkFolder {
public:
    WorkFolder()
    {
        std::string pattern = fs::temp_directory_path().string() + "/pkcs7SecurityTests-XXXXXX";
        // mkdtemp fills in the six X characters inside the pattern's own buffer, which is why
        // pattern.data() is passed and the edited pattern is kept as the path.
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    // Copying is deleted so that exactly one object removes the folder in its destructor.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() { fs::remove_all(path_); }

    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream writes in binary mode, so CR LF and the NUL byte reach the file
        // unchanged. It is flushed and closed at the end of the statement, before any later
        // openssl call reads the file.
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

    std::string read(const std::string& name) const { return PellucorTest::readFile(file(name)); }

    // Runs the openssl tool with the arguments (a shell word list); true when it succeeded.
    bool openssl(const std::string& arguments) const
    {
        // The cd makes relative names such as sealed.der resolve inside the folder. The tool's
        // standard error goes to openssl.err, which the tests print when an assertion fails.
        const std::string command = "cd '" + path_ + "' && openssl " + arguments + " 2>openssl.err";
        // std::system returns the shell's status, which is 0 only when every command in the chain
        // exited with 0.
        return std::system(command.c_str()) == 0;
    }

private:
    std::string path_;
};

// Lists what the library left in its private temporary directory; the tests expect an empty list.
std::vector<std::string> scratchFilesLeft()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Files::privateTemporaryDirectory())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string seal(const std::string& text, const std::string& certificate = PellucorTest::merchantCertificate())
{
    std::optional<PlatformError> error;
    const auto sealed = pkcs7Security::encryptText(text, certificate, &error);
    // The streamed message is evaluated only when the expectation fails, that is, when error holds
    // a value.
    EXPECT_FALSE(error.has_value()) << error->localizedDescription();
    // A missing result becomes the empty string, so later comparisons fail rather than throw.
    return sealed.value_or("");
}

std::string open(const std::string& sealed, const std::string& keyText = PellucorTest::merchantKeyText())
{
    std::optional<PlatformError> error;
    // The merchant passphrase is passed whatever keyText is given.
    const auto opened = pkcs7Security::decryptText(sealed, keyText, PellucorTest::merchantPassphrase(), &error);
    EXPECT_FALSE(error.has_value()) << error->localizedDescription();
    return opened;
}

// Lets unique_ptr free a parsed envelope with PKCS7_free.
struct PKCS7Free {
    void operator()(PKCS7* envelope) const { PKCS7_free(envelope); }
};

} // namespace

// Seals for the service certificate, then decrypts with the tool. The -binary option keeps the
// tool from converting line endings, so the output must equal the sample byte for byte.
TEST(pkcs7SecurityInterop, ASealOpensWithTheOpenSSLToolToTheExactBytes)
{
    const WorkFolder folder;
    const std::string sealed = seal(samplePlainText, PellucorTest::serviceCertificate());
    folder.write("sealed.b64", sealed);
    ASSERT_TRUE(folder.openssl("base64 -d -in sealed.b64 -out sealed.der"));
    // -recip names the certificate whose recipient info the tool decrypts, and -inkey names its
    // key.
    ASSERT_TRUE(folder.openssl("smime -decrypt -binary -inform DER -in sealed.der -out opened.txt -recip '"
        + PellucorTest::keyPath("service.crt") + "' -inkey '" + PellucorTest::keyPath("service.key") + "'"))
        << folder.read("openssl.err");
    EXPECT_EQ(folder.read("opened.txt"), samplePlainText);
    EXPECT_TRUE(scratchFilesLeft().empty());
}

// The tool seals with triple DES for the merchant certificate. The library must open both the
// tool's Base64 and the same DER re-encoded in the library's own line form.
TEST(pkcs7SecurityInterop, AnEnvelopeOfTheOpenSSLToolOpens)
{
    const WorkFolder folder;
    folder.write("plain.txt", samplePlainText);
    ASSERT_TRUE(folder.openssl("smime -encrypt -des3 -binary -outform DER -in plain.txt -out sealed.der '"
        + PellucorTest::keyPath("merchant.crt") + "'"))
        << folder.read("openssl.err");
    // The tool's Base64 breaks lines with LF alone.
    ASSERT_TRUE(folder.openssl("base64 -in sealed.der -out sealed.b64"));
    EXPECT_EQ(open(folder.read("sealed.b64")), samplePlainText);
    // This also checks that merchantKeyFirstText works as key text.
    EXPECT_EQ(open(Base64::encodeLines64(folder.read("sealed.der")), PellucorTest::merchantKeyFirstText()),
        samplePlainText);
    EXPECT_TRUE(scratchFilesLeft().empty());
}

TEST(pkcs7Security, TheEnvelopeIsTripleDESForTheOneRecipientInLinesOf64)
{
    const std::string sealed = seal(samplePlainText);
    const std::string der = Base64::decodeLenient(sealed);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // The DER length passed to d2i_PKCS7 bounds how far the parse may read.
    const std::unique_ptr<PKCS7, PKCS7Free> envelope(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    ASSERT_TRUE(envelope);
    ASSERT_TRUE(PKCS7_type_is_enveloped(envelope.get()));
    const auto* enveloped = envelope->d.enveloped;
    // The content must be encrypted with DES-EDE3-CBC.
    EXPECT_EQ(OBJ_obj2nid(enveloped->enc_data->algorithm->algorithm), NID_des_ede3_cbc);
    // Exactly one recipient info is expected, the one for the sealing certificate.
    ASSERT_EQ(sk_PKCS7_RECIP_INFO_num(enveloped->recipientinfo), 1);

    // The sealed text equals encodeLines64 of its DER, so the layout checks below describe that
    // encoding.
    EXPECT_EQ(Base64::encodeLines64(der), sealed);
    std::size_t start = 0;
    // Every CR LF must end a line of exactly 64 characters; start then moves past the two break
    // bytes.
    for (std::size_t end = sealed.find("\r\n"); end != std::string::npos; end = sealed.find("\r\n", start)) {
        EXPECT_EQ(end - start, 64U);
        start = end + 2;
    }
    // The last line has no CR LF after it and holds 4 to 64 characters. For example, 132 Base64
    // characters give lines of 64, 64 and 4; a trailing CR LF would leave 0 and fail.
    EXPECT_GE(sealed.size() - start, 4U);
    EXPECT_LE(sealed.size() - start, 64U);
    EXPECT_EQ(sealed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n"),
        std::string::npos);

    // Two seals of the same text must differ.
    EXPECT_NE(seal(samplePlainText), sealed) << "each seal draws a fresh content key and IV";
}

TEST(pkcs7Security, RoundTripsIncludingTheEmptyTextAndEitherKeyOrder)
{
    // Even the empty text seals to a non-empty envelope.
    const std::string emptySealed = seal("");
    EXPECT_FALSE(emptySealed.empty());
    EXPECT_EQ(open(emptySealed), "");

    const std::string sealed = seal(samplePlainText);
    EXPECT_EQ(open(sealed), samplePlainText);
    EXPECT_EQ(open(sealed, PellucorTest::merchantKeyFirstText()), samplePlainText);

    // 200000 bytes give a body of more than 4000 lines.
    const std::string large(200000, 'x');
    EXPECT_EQ(open(seal(large)), large);

    // An unencrypted key needs no passphrase.
    EXPECT_EQ(pkcs7Security::decryptText(seal(samplePlainText, PellucorTest::serviceCertificate()),
                  PellucorTest::serviceCertificate() + PellucorTest::serviceKey(), ""),
        samplePlainText);
    // An unencrypted key opens with an empty passphrase.
    EXPECT_TRUE(scratchFilesLeft().empty());
}

TEST(pkcs7Security, LenientVariantsOfTheSealedTextOpen)
{
    const std::string sealed = seal(samplePlainText);
    // Takes the text by value and strips every character listed in removed.
    const auto without = [](std::string text, const std::string& removed) {
        std::erase_if(text, [&](char c) { return removed.find(c) != std::string::npos; });
        return text;
    };
    std::string lineFeedsOnly = without(sealed, "\r");
    std::string withBlanks;
    // Puts two spaces and a tab after each LF, so that every line except the first starts with
    // blanks.
    for (const char c : sealed) {
        withBlanks += c;
        if (c == '\n') {
            withBlanks += "  \t";
        }
    }
    const std::pair<const char*, std::string> variants[] = {
        { "no breaks", without(sealed, "\r\n") },
        { "LF only", lineFeedsOnly },
        { "blanks", withBlanks },
        { "no padding", without(sealed, "=") },
    };
    // Each variant must open to the exact sample; the name marks which one failed.
    for (const auto& [name, text] : variants) {
        EXPECT_EQ(open(text), samplePlainText) << name;
    }
}

namespace {

// When seal is true, encryptText runs with keyText as the certificate text; otherwise text is the
// sealed text passed to decryptText. message is the expected localizedDescription, and
// standardError holds the exact bytes expected on standard error.
struct FailureCase {
    const char* name;
    bool seal;
    std::string text;
    std::string keyText;
    std::string passphrase;
    std::string message;
    std::string standardError;
};

} // namespace

TEST(pkcs7Security, FailuresGiveTheEmptyTextTheirMessageAndStandardErrorLine)
{
    using namespace PellucorTest;
    const std::string sealedForMerchant = seal(samplePlainText);
    const std::string sealedForService = seal(samplePlainText, serviceCertificate());
    // A certificate block carrying PEM encryption headers; sealing must refuse it as having no
    // readable public key.
    const std::string encryptedLookingCertificate = "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n"
                                                    "DEK-Info: DES-EDE3-CBC,0001020304050607\n\nAAAA\n-----END CERTIFICATE-----\n";
    const FailureCase cases[] = {
        { "no certificate to seal for", true, "text", "no certificate here", "", "Can't read publickey", "" },
        { "empty certificate text", true, "text", "", "", "Can't read publickey", "" },
        { "certificate block marked encrypted", true, "text", encryptedLookingCertificate, "", "Can't read publickey", "" },
        { "key text without certificate", false, sealedForMerchant, readFile(keyPath("merchant.enc.key")),
            merchantPassphrase(), "Error Cert Decrypting Data", "Error Cert Decrypting Data\n" },
        { "key text with neither block", false, sealedForMerchant, "nothing", merchantPassphrase(),
            "Error Cert Decrypting Data", "Error Cert Decrypting Data\n" },
        { "certificate without key", false, sealedForMerchant, merchantCertificate(), merchantPassphrase(),
            "Error at PEM_read_bio_PrivateKey", "Error Decrypting Data\n" },
        { "wrong passphrase", false, sealedForMerchant, merchantKeyText(), "wrong", "Error at PEM_read_bio_PrivateKey",
            "Error Decrypting Data\n" },
        { "empty passphrase for an encrypted key", false, sealedForMerchant, merchantKeyText(), "",
            "Error at PEM_read_bio_PrivateKey", "Error Decrypting Data\n" },
        { "sealed for another certificate", false, sealedForService, merchantKeyText(), merchantPassphrase(),
            "Failed to decrypted", "" },
        { "certificate and key of different pairs", false, sealedForMerchant,
            merchantCertificate() + readFile(keyPath("stranger.key")), "", "Failed to decrypted", "" },
        { "stranger's own pair", false, sealedForMerchant, strangerKeyText(), "", "Failed to decrypted", "" },
        { "not an envelope", false, Base64::encodeLines64("hello, not DER"), merchantKeyText(), merchantPassphrase(),
            "Failed to decrypted", "" },
        { "empty sealed text", false, "", merchantKeyText(), merchantPassphrase(), "Failed to decrypted", "" },
        { "character outside ASCII", false, sealedForMerchant + "\xC3\xA9", merchantKeyText(), merchantPassphrase(),
            "Failed to decrypted", "" },
    };
    for (const auto& c : cases) {
        // Each case runs once with an error place and once with nullptr. The result and standard
        // error must be the same either way.
        for (const bool withErrorPlace : { true, false }) {
            std::optional<PlatformError> error;
            // Standard error is captured per call, so each call's line is compared on its own.
            testing::internal::CaptureStderr();
            std::optional<std::string> result;
            if (c.seal) {
                result = pkcs7Security::encryptText(c.text, c.keyText, withErrorPlace ? &error : nullptr);
            } else {
                result = pkcs7Security::decryptText(c.text, c.keyText, c.passphrase, withErrorPlace ? &error : nullptr);
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.standardError) << c.name;
            // A failure gives an optional holding the empty string, never nullopt.
            EXPECT_EQ(result, std::optional<std::string>("")) << c.name;
            if (withErrorPlace) {
                ASSERT_TRUE(error.has_value()) << c.name;
                EXPECT_EQ(error->domain(), "pkcs7Security") << c.name;
                // Every case in the table reports code 100 in the pkcs7Security domain.
                EXPECT_EQ(error->code(), 100) << c.name;
                EXPECT_EQ(error->localizedDescription(), c.message) << c.name;
            }
            // Scratch files must be gone after a failure too.
            EXPECT_TRUE(scratchFilesLeft().empty()) << c.name;
        }
    }
}

// The byte 0x28 cannot follow 0xC3 in UTF-8, so the opened content fails the file layer's UTF-8
// check.
TEST(pkcs7Security, OpenedContentThatIsNotUTF8GivesTheFileLayerError)
{
    const std::string notUTF8 = "ok \xC3\x28 broken";
    const std::string sealed = seal(notUTF8);
    std::optional<PlatformError> error;
    EXPECT_EQ(pkcs7Security::decryptText(sealed, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase(), &error),
        "");
    ASSERT_TRUE(error.has_value());
    // The error comes from the Files domain, not pkcs7Security.
    EXPECT_EQ(error->domain(), Files::errorDomain);
    EXPECT_EQ(error->code(), Files::notUTF8);
    // Without an error place the call still returns the empty string.
    EXPECT_EQ(pkcs7Security::decryptText(sealed, PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase()), "");
    EXPECT_TRUE(scratchFilesLeft().empty());
}

TEST(pkcs7Security, AnUnwritableScratchFileFailsBothCalls)
{
    // A folder standing where the seal's scratch file goes cannot be opened for writing.
    const std::string blocker = Files::privateTemporaryPath("savePKCS7.data");
    // create_directory returns true only when it made the folder, so a leftover folder stops the
    // test here.
    ASSERT_TRUE(fs::create_directory(blocker));
    std::optional<PlatformError> error;
    EXPECT_EQ(pkcs7Security::encryptText("text", PellucorTest::merchantCertificate(), &error), std::optional<std::string>(""));
    // The blocker is removed before the asserts, so a failing ASSERT cannot leave it behind.
    fs::remove(blocker);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription(), "Can't write The file");

    // With no usable temporary directory at all, both calls fail at their file step.
    const std::string sealed = seal(samplePlainText);
    // The private directory, empty by now, is removed, and TMPDIR is pointed at a folder that does
    // not exist, so neither call finds a temporary directory.
    fs::remove(Files::privateTemporaryDirectory());
    ASSERT_EQ(::setenv("TMPDIR", "/nonexistent-folder/for-pkcs7SecurityTests", 1), 0);
    std::optional<PlatformError> sealError;
    std::optional<PlatformError> openError;
    const auto sealResult = pkcs7Security::encryptText("text", PellucorTest::merchantCertificate(), &sealError);
    const auto openResult = pkcs7Security::decryptText(sealed, PellucorTest::merchantKeyText(),
        PellucorTest::merchantPassphrase(), &openError);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(sealResult, std::optional<std::string>(""));
    ASSERT_TRUE(sealError.has_value());
    // The seal's message is capitalized differently from the open's, and each is matched exactly.
    EXPECT_EQ(sealError->localizedDescription(), "Can't write The file");
    EXPECT_EQ(openResult, "");
    ASSERT_TRUE(openError.has_value());
    EXPECT_EQ(openError->localizedDescription(), "can't write the file");
    // Neither failed call may leave a scratch file.
    EXPECT_TRUE(scratchFilesLeft().empty());
}
