#pragma once

#include <string>
#include <string_view>

namespace PellucorSDK {

class BaseRequestProtocol;

// The library's cryptographic steps: the request checksum, and sealing and opening payloads
// through pkcs7Security with their diagnostics on standard output.
class CryptoHelper {
public:
    CryptoHelper() = delete;

    // HMAC-SHA256 of the text's bytes under the key's bytes, as 64 lowercase hex digits.
    static std::string hmacSHA256Hex(std::string_view key, std::string_view text);

    // Encodes the record as compact JSON, logs it, and seals it for the configured service
    // certificate. Throws ErrorEvent (parsing) when the record cannot be encoded, and
    // platform::PlatformError when there is no certificate or sealing fails.
    static std::string encryptRequest(const BaseRequestProtocol& request);

    // Seals the text for the certificate and logs the sealed text; throws platform::PlatformError.
    static std::string encryptMessage(std::string_view text, std::string_view publicKey);

    // Opens a sealed text with the merchant's certificate and key; every failure of the open
    // itself gives the empty text. Throws platform::PlatformError only when no text came back.
    static std::string decryptMessage(std::string_view text, std::string_view privateKey, std::string_view passphrase);
};

} // namespace PellucorSDK
