#pragma once

#include <string>
#include <string_view>

namespace PellucorSDK {

class BaseRequestProtocol;

// The library's cryptographic steps: the request checksum, and sealing and opening payloads
// through pkcs7Security with their diagnostics on standard output.
class CryptoHelper {
public:
    // Errors of CryptoHelper's own; the envelope's errors pass through unchanged.
    static constexpr std::string_view errorDomain = "PellucorSDK.CryptoHelper";
    enum ErrorCode : long {
        missingPublicKey = 1, // no service certificate configured: nothing is sealed
        noSealedText = 2,     // the envelope gave no text and no error of its own
    };

    CryptoHelper() = delete;

    // HMAC-SHA256 of the text's bytes under the key's bytes, as 64 lowercase hex digits.
    static std::string hmacSHA256Hex(std::string_view key, std::string_view text);

    // Encodes the record as compact JSON, logs it, and seals it for the configured service
    // certificate. Throws ErrorEvent (parsing) when the record cannot be encoded, and
    // platform::PlatformError when there is no certificate or sealing fails.
    static std::string encryptRequest(const BaseRequestProtocol& request);

    // Seals the text for the certificate and logs the sealed text; throws platform::PlatformError.
    static std::string encryptMessage(std::string_view text, std::string_view publicKey);

    // Opens a sealed text with the merchant's certificate and key and logs the opened text;
    // every failure of the open gives the empty text.
    static std::string decryptMessage(std::string_view text, std::string_view privateKey, std::string_view passphrase);
};

} // namespace PellucorSDK
