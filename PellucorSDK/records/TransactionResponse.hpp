#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

// The payment code and status that start and status replies carry under "transaction".
// A value that the app reads; it is made only by decoding.
class PELLUCOR_API TransactionResponse {
public:
    const std::optional<std::string>& paymentCode() const noexcept { return paymentCode_; }     // "payment_code"
    const std::optional<std::string>& paymentStatus() const noexcept { return paymentStatus_; } // "payment_status"

    // One JSON object of the present fields; absent ones are left out.
    void encode(platform::JSONEncoder& encoder) const;
    // Missing keys and nulls stay absent; any value other than text throws platform::DecodingError.
    static TransactionResponse decode(const platform::JSONDecoder& decoder);

private:
    TransactionResponse() = default;

    std::optional<std::string> paymentCode_;
    std::optional<std::string> paymentStatus_;
};

} // namespace PellucorSDK
