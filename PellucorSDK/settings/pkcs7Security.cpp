#include "PellucorSDK/settings/pkcs7Security.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <charconv>
#include <climits>
#include <memory>

#include "PellucorSDK/platform/Base64.hpp"
#include "PellucorSDK/platform/FileDescriptor.hpp"
#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/Log.hpp"
#include "PellucorSDK/platform/OpenSSLHolders.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"
#include "PellucorSDK/platform/ScratchFile.hpp"

namespace PellucorSDK {

namespace {

using platform::BIOHolder;
using platform::PKCS7Holder;
using platform::PrivateKeyHolder;
using platform::X509Holder;
using platform::X509StackHolder;

constexpr const char* sealScratchName = "savePKCS7.data";

// Leaves this thread's OpenSSL error queue empty when a call ends, so that the failures of a call
// are never mistaken for another library's (the HTTP client shares OpenSSL with us).
class ErrorQueueCleaner {
public:
    ErrorQueueCleaner() = default;
    ErrorQueueCleaner(const ErrorQueueCleaner&) = delete;
    ErrorQueueCleaner& operator=(const ErrorQueueCleaner&) = delete;
    ~ErrorQueueCleaner() { ERR_clear_error(); }
};

// A NUL-terminated copy of a passphrase, wiped when it goes.
class PassphraseCopy {
public:
    explicit PassphraseCopy(std::string_view passphrase) : text_(passphrase) { }
    PassphraseCopy(const PassphraseCopy&) = delete;
    PassphraseCopy& operator=(const PassphraseCopy&) = delete;
    ~PassphraseCopy() { OPENSSL_cleanse(text_.data(), text_.size()); }

    // The user data of OpenSSL's default password callback, which takes it as the passphrase.
    void* userData() noexcept { return text_.data(); }

private:
    std::string text_;
};

// A read-only memory reader over the bytes, which must outlive it. Reading the caller's own
// buffer leaves no extra copy of key material behind.
BIOHolder readerOver(std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    return BIOHolder(BIO_new_mem_buf(bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size())));
}

// A writer over the scratch file's descriptor, which stays with its owner: the writer must go first.
BIOHolder fileWriterOver(const platform::FileDescriptor& file)
{
    return BIOHolder(file.valid() ? BIO_new_fd(file.get(), BIO_NOCLOSE) : nullptr);
}

void initialiseOpenSSL()
{
    // Process-wide and idempotent; OpenSSL does the work once and returns at once afterwards.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

// "decryptPKCS7%f.data" for the current time: seconds since 1970 with six decimals, written the
// same way whatever the C locale.
std::string openScratchName()
{
    char seconds[64];
    const auto written = std::to_chars(seconds, seconds + sizeof seconds, platform::Files::secondsSince1970(),
        std::chars_format::fixed, 6);
    return "decryptPKCS7" + std::string(seconds, written.ptr) + ".data";
}

void report(std::optional<platform::PlatformError>* error, const char* message)
{
    if (error != nullptr) {
        error->emplace(std::string(pkcs7Security::errorDomain), pkcs7Security::errorCode, message);
    }
}

// Writes the envelope's DER into the scratch file; false when the bytes did not all reach it.
bool writeDER(BIO* fileWriter, PKCS7* envelope)
{
    return i2d_PKCS7_bio(fileWriter, envelope) == 1 && BIO_flush(fileWriter) == 1;
}

} // namespace

std::optional<std::string> pkcs7Security::encryptText(std::string_view text, std::string_view publicKey,
    std::optional<platform::PlatformError>* error)
{
    if (platform::ProcessLifetime::forkedWithoutHooks()) {
        // A child forked once exit() had unloaded the library: its scratch directory is gone, and
        // OpenSSL's locks may be held by threads it does not have.
        report(error, "Can't write The file");
        return std::string();
    }
    const platform::ForkGuard forkGuard;
    const ErrorQueueCleaner cleaner;
    const auto fail = [error](const char* message) -> std::optional<std::string> {
        report(error, message);
        return std::string();
    };

    const BIOHolder certificateReader = readerOver(publicKey);
    const X509StackHolder recipients(sk_X509_new_null());
    if (!certificateReader || BIO_flush(certificateReader.get()) == 0) {
        return fail("Can't read certificate");
    }
    // Empty user data rather than none: a PEM block marked as encrypted must never make OpenSSL
    // prompt on the terminal for a password.
    char noPassphrase[] = "";
    const X509Holder certificate(PEM_read_bio_X509_AUX(certificateReader.get(), nullptr, nullptr, noPassphrase));
    if (!certificate) {
        return fail("Can't read publickey");
    }
    const bool hasRecipient = recipients && sk_X509_push(recipients.get(), certificate.get()) == 1;

    platform::ScratchFile scratch(sealScratchName);
    {
        const platform::FileDescriptor file = scratch.create();
        const BIOHolder fileWriter = fileWriterOver(file);
        if (!fileWriter) {
            return fail("Can't write The file");
        }
        const BIOHolder contentReader = readerOver(text);
        if (!contentReader) {
            return fail("Can't open read BIO");
        }
        const PKCS7Holder envelope(hasRecipient
                ? PKCS7_encrypt(recipients.get(), contentReader.get(), EVP_des_ede3_cbc(), PKCS7_BINARY)
                : nullptr);
        if (!envelope) {
            return fail("can't encrypt");
        }
        if (!writeDER(fileWriter.get(), envelope.get())) {
            return fail("Can't write The file");
        }
    }

    std::optional<std::string> der;
    try {
        der = scratch.readBytes();
    } catch (const platform::PlatformError&) {
        // The envelope is lost: no text and no error object.
    }
    scratch.remove();
    if (!der) {
        return std::nullopt;
    }
    return platform::Base64::encodeLines64(*der);
}

namespace {

// decryptText's work inside its ForkGuard section. A line for standard error goes to
// `standardErrorLine`, to be written once the section is over: a fork never waits for a write.
std::string openEnvelope(std::string_view text, std::string_view privateKey, std::string_view passphrase,
    std::optional<platform::PlatformError>* error, const char*& standardErrorLine)
{
    const platform::ForkGuard forkGuard;
    const ErrorQueueCleaner cleaner;
    const auto fail = [error](const char* message) {
        report(error, message);
        return std::string();
    };

    const std::string der = platform::Base64::decodeLenient(text);
    BIOHolder envelopeReader = readerOver(der);
    if (!envelopeReader) {
        return fail("can't open read BIO");
    }
    initialiseOpenSSL();

    const BIOHolder certificateReader = readerOver(privateKey);
    const BIOHolder keyReader = readerOver(privateKey);
    if (!certificateReader) {
        standardErrorLine = "Error Decrypting Data\n";
        return fail("Error at tbio");
    }
    PassphraseCopy secret(passphrase);
    const X509Holder certificate(PEM_read_bio_X509(certificateReader.get(), nullptr, nullptr, secret.userData()));
    if (!certificate) {
        standardErrorLine = "Error Cert Decrypting Data\n";
        return fail("Error Cert Decrypting Data");
    }
    const PrivateKeyHolder key(
        keyReader ? PEM_read_bio_PrivateKey(keyReader.get(), nullptr, nullptr, secret.userData()) : nullptr);
    if (!key) {
        standardErrorLine = "Error Decrypting Data\n";
        return fail("Error at PEM_read_bio_PrivateKey");
    }
    const PKCS7Holder envelope(d2i_PKCS7_bio(envelopeReader.get(), nullptr));

    platform::ScratchFile scratch(openScratchName());
    {
        const platform::FileDescriptor file = scratch.create();
        const BIOHolder fileWriter = fileWriterOver(file);
        if (!fileWriter) {
            return fail("can't write the file");
        }
        const int opened = envelope
            ? PKCS7_decrypt(envelope.get(), key.get(), certificate.get(), fileWriter.get(), PKCS7_BINARY)
            : 0;
        envelopeReader.reset();
        if (opened == 0) {
            return fail("Failed to decrypted");
        }
        if (BIO_flush(fileWriter.get()) != 1) {
            return fail("can't write the file");
        }
    }

    try {
        std::string opened = scratch.readUTF8Text();
        scratch.remove();
        return opened;
    } catch (const platform::PlatformError& readError) {
        scratch.remove();
        if (error != nullptr) {
            *error = readError;
        }
        return {};
    }
}

} // namespace

std::string pkcs7Security::decryptText(std::string_view text, std::string_view privateKey, std::string_view passphrase,
    std::optional<platform::PlatformError>* error)
{
    if (platform::ProcessLifetime::forkedWithoutHooks()) {
        // As in the seal: there is no scratch file to open into, and OpenSSL is not entered.
        report(error, "can't write the file");
        return {};
    }
    const char* standardErrorLine = nullptr;
    std::string opened = openEnvelope(text, privateKey, passphrase, error, standardErrorLine);
    if (standardErrorLine != nullptr) {
        platform::Log::error(standardErrorLine);
    }
    return opened;
}

} // namespace PellucorSDK
