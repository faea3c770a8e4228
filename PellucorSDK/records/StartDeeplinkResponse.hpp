#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/TransactionResponse.hpp"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

class ResponseChecksumAccess;

// The reply of a start call. A value made only by decoding; copies share the Merchant object.
class PELLUCOR_API StartDeeplinkResponse {
public:
    std::optional<std::string> responseCode; // "response_code"
    std::optional<std::string> responseDesc; // "response_message"

    const std::optional<TransactionResponse>& transaction() const noexcept { return transaction_; } // "transaction"
    const std::shared_ptr<Merchant>& merchant() const noexcept { return merchant_; }              // "merchant"
    const std::optional<std::string>& deeplinkURL() const noexcept { return deeplinkURL_; }       // "deeplink_url"

    // One JSON object of the present members; absent ones are left out.
    void encode(platform::JSONEncoder& encoder) const;
    // Missing keys and nulls stay absent; a member of another JSON type, or a nested record that
    // does not decode, throws platform::DecodingError. Unknown keys are ignored.
    static StartDeeplinkResponse decode(const platform::JSONDecoder& decoder);

private:
    friend class ResponseChecksumAccess;

    StartDeeplinkResponse() = default;

    std::optional<std::string> checksum_; // "checksum"
    std::optional<TransactionResponse> transaction_;
    std::shared_ptr<Merchant> merchant_;
    std::optional<std::string> deeplinkURL_;
};

} // namespace PellucorSDK
