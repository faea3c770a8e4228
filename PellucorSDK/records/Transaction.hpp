#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

// The payment of a start call, filled by the host app. Shared, never copied: the start call holds
// the app's own object while it builds its request.
class PELLUCOR_API Transaction final {
public:
    std::optional<std::string> merchantReference; // "merchant_reference"
    std::optional<std::string> preferredAgent;    // "preferred_agent"
    std::optional<std::string> productDesc;       // "product_description"
    std::optional<std::string> amount;            // "amount", sent exactly as set
    std::optional<std::string> currencyCode;      // "currency_code"
    std::optional<std::string> paymentInfo;       // "payment_info"
    std::optional<std::string> paymentExpiry;     // "payment_expiry"
    std::optional<std::string> userDefined1;      // "user_defined_1"
    std::optional<std::string> userDefined2;      // "user_defined_2"
    std::optional<std::string> userDefined3;      // "user_defined_3"
    std::optional<std::string> userDefined4;      // "user_defined_4"
    std::optional<std::string> userDefined5;      // "user_defined_5"

    // Every field absent.
    Transaction() = default;
    // The first five are present (possibly empty); the rest may be absent.
    Transaction(std::string merchantReference,
                std::string preferredAgent,
                std::string productDesc,
                std::string amount,
                std::string currencyCode,
                std::optional<std::string> paymentInfo = std::nullopt,
                std::optional<std::string> paymentExpiry = std::nullopt,
                std::optional<std::string> userDefined1 = std::nullopt,
                std::optional<std::string> userDefined2 = std::nullopt,
                std::optional<std::string> userDefined3 = std::nullopt,
                std::optional<std::string> userDefined4 = std::nullopt,
                std::optional<std::string> userDefined5 = std::nullopt);

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&&) = delete;
    Transaction& operator=(Transaction&&) = delete;

    // One JSON object of the present fields; absent ones are left out.
    void encode(platform::JSONEncoder& encoder) const;
    // Missing keys and nulls stay absent; any value other than text throws platform::DecodingError.
    static std::shared_ptr<Transaction> decode(const platform::JSONDecoder& decoder);
};

} // namespace PellucorSDK
