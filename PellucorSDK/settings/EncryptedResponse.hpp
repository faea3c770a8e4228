#pragma once

#include <optional>
#include <string>

namespace PellucorSDK {

namespace platform {
class JSONDecoder;
}

// The incoming envelope: the sealed text of a reply record under the key "message".
class EncryptedResponse {
public:
    explicit EncryptedResponse(std::optional<std::string> message = std::nullopt);

    // Reads a JSON object: "message" as text, absent when missing or null; other members are
    // ignored. Throws platform::DecodingError for a value that is not an object or a "message"
    // that is neither text nor null.
    static EncryptedResponse decode(const platform::JSONDecoder& decoder);

    std::optional<std::string> message;
};

} // namespace PellucorSDK
