#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/settings/BaseRequestProtocol.hpp"

namespace PellucorSDK {

// The outgoing envelope: the sealed text of another request record under the key "message".
class EncryptedRequest final : public BaseRequestProtocol {
public:
    explicit EncryptedRequest(std::optional<std::string> message = std::nullopt);

    // Writes {"message": text}, or {} when the message is absent.
    void encode(platform::JSONEncoder& encoder) const override;

    std::optional<std::string> message;
};

} // namespace PellucorSDK
