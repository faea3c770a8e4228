#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/PlatformError.hpp"

namespace PellucorSDK {

// PKCS#7 enveloped data (DES-EDE3-CBC, one recipient, DER) in Base64 with CR LF line breaks after
// every 64 characters. Failures are reported as a platform::PlatformError of the domain
// "pkcs7Security" with code 100, written to `error` when the caller gives a place for it.
// Safe to call from any thread. In a child forked once exit() had unloaded the library, both fail
// at once, as when no scratch file can be made.
class PELLUCOR_API pkcs7Security {
public:
    static constexpr std::string_view errorDomain = "pkcs7Security";
    static constexpr long errorCode = 100;

    pkcs7Security() = delete;

    // Seals the text's bytes for the first certificate in the PEM text `publicKey`. Gives the
    // empty text on failure, and nothing (without an error) when the envelope could not be read
    // back from its scratch file.
    static std::optional<std::string> encryptText(std::string_view text, std::string_view publicKey,
        std::optional<platform::PlatformError>* error = nullptr);

    // Opens a sealed text with the PEM text `privateKey`, which holds the recipient's certificate
    // and its private key in either order; the key may be encrypted under `passphrase`. Gives the
    // empty text on failure. Content that is not UTF-8 text fails with an error of the file layer.
    static std::string decryptText(std::string_view text, std::string_view privateKey, std::string_view passphrase,
        std::optional<platform::PlatformError>* error = nullptr);
};

} // namespace PellucorSDK
