#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/settings/BaseRequestProtocol.hpp"

namespace PellucorSDK {

// The body of the status call and of the cancel call. It holds the three texts as given and
// their checksum; an absent text is left out of the JSON object, an empty one is written.
class GetDeeplinkStatusRequest final : public BaseRequestProtocol {
public:
    // Computes the checksum over merchant id, merchant reference and payment code, in that order,
    // under the configured checksum key.
    GetDeeplinkStatusRequest(std::optional<std::string> merchantID,
                             std::optional<std::string> paymentCode,
                             std::optional<std::string> merchantReference);

    const std::optional<std::string>& merchantID() const noexcept { return merchantID_; }
    const std::optional<std::string>& paymentCode() const noexcept { return paymentCode_; }
    const std::optional<std::string>& merchantReference() const noexcept { return merchantReference_; }
    const std::optional<std::string>& checksum() const noexcept { return checksum_; }

    // "merchant_id", "merchant_reference", "payment_code", "checksum".
    void encode(platform::JSONEncoder& encoder) const override;

private:
    std::optional<std::string> merchantID_;
    std::optional<std::string> paymentCode_;
    std::optional<std::string> merchantReference_;
    std::optional<std::string> checksum_;
};

} // namespace PellucorSDK
