/*
 * Computes request checksums, and seals and opens payloads with their diagnostics. encryptRequest
 * encodes the record to compact JSON, logs it, reads the public key from the shared configuration
 * at that moment, and hands both to encryptMessage. encryptMessage calls pkcs7Security and turns a
 * missing or empty result into an error. Every CryptoHelper error is logged before it is thrown.
 * decryptMessage passes the opened text through unchanged.
 */
#include "PellucorSDK/settings/CryptoHelper.hpp"

#include <exception>
#include <optional>

#include "PellucorSDK/platform/HMAC.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/Log.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/settings/BaseRequestProtocol.hpp"
#include "PellucorSDK/settings/Configuration.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"
#include "PellucorSDK/settings/pkcs7Security.hpp"
#include "PellucorSDK/settings/prettyPrintedJSONString.hpp"

namespace PellucorSDK {

namespace {

// Each byte becomes two digits, high nibble first: 0x3A gives "3a", and a 32-byte digest gives 64
// characters.
std::string lowercaseHex(const platform::HMAC::SHA256Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        hex.push_back(digits[byte >> 4U]);
        hex.push_back(digits[byte & 0x0FU]);
    }
    return hex;
}

platform::PlatformError cryptoHelperError(CryptoHelper::ErrorCode code, const char* description)
{
    return platform::PlatformError(std::string(CryptoHelper::errorDomain), code, description);
}

// The record's compact JSON text; any encoding failure becomes the parsing event.
std::string compactJSON(const BaseRequestProtocol& request)
{
    try {
        // The writer refuses text that is not UTF-8, so the result is always UTF-8.
        return platform::JSON::writeCompact(platform::JSONEncoder::encode(request));
    } catch (const std::exception&) {
        // Any encoding exception collapses into the parsing event, and the original cause is
        // dropped.
        throw ErrorEvent(ErrorEvent::Kind::parsing);
    }
}

// Writes the description to the log, then throws a copy, so callers see the error already
// recorded.
[[noreturn]] void logAndThrow(const platform::PlatformError& error)
{
    platform::Log::line(error.localizedDescription());
    throw error;
}

} // namespace

std::string CryptoHelper::hmacSHA256Hex(std::string_view key, std::string_view text)
{
    return lowercaseHex(platform::HMAC::sha256(key, text));
}

std::string CryptoHelper::encryptRequest(const BaseRequestProtocol& request)
{
    const std::string json = compactJSON(request);
    platform::Log::line("JSON Request:");
    // When the text cannot be pretty-printed, "--" is logged in its place.
    platform::Log::line(prettyPrintedJSONString(json).value_or("--"));

    // Read at the moment of sealing, so a key set after the record was built still applies.
    const std::optional<std::string> publicKey = Configuration::shared().publicKey();
    if (!publicKey) {
        logAndThrow(cryptoHelperError(missingPublicKey, "No public key is configured to seal the request for"));
    }
    try {
        return encryptMessage(json, *publicKey);
    } catch (const platform::PlatformError& error) {
        logAndThrow(error);
    }
}

std::string CryptoHelper::encryptMessage(std::string_view text, std::string_view publicKey)
{
    std::optional<platform::PlatformError> error;
    const std::optional<std::string> sealed = pkcs7Security::encryptText(text, publicKey, &error);
    // encryptText reports its failures as empty text with an error filled in. A nullopt with no
    // error, which happens when the scratch read fails, becomes noSealedText here.
    if (!sealed || sealed->empty()) {
        logAndThrow(error.value_or(cryptoHelperError(noSealedText, "The sealed envelope could not be read back")));
    }
    platform::Log::line("\nENCRYPTED MESSAGE:\n" + *sealed + "\n");
    return *sealed;
}

std::string CryptoHelper::decryptMessage(std::string_view text, std::string_view privateKey, std::string_view passphrase)
{
    // Every failure of the open arrives as the empty text, which the reply handling reports;
    // the envelope's error object adds nothing for it.
    std::string opened = pkcs7Security::decryptText(text, privateKey, passphrase);
    // Logged even when the open failed and the text is empty.
    platform::Log::line("\nDECRYPTED MESSAGE: \n " + opened + "\n");
    return opened;
}

} // namespace PellucorSDK
