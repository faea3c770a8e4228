#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/records/MerchantData.hpp"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

// The merchant of a start call, and the merchant a reply carries. Shared, never copied.
class PELLUCOR_API Merchant final {
public:
    std::optional<std::string> id;                                          // "merchant_id"
    std::optional<std::string> redirectURL;                                 // "redirect_url"
    std::optional<std::string> notificationURL;                             // "notification_url"
    std::optional<std::vector<std::shared_ptr<MerchantData>>> merchantData; // "merchant_data"

    // Every field absent.
    Merchant() = default;
    Merchant(std::string id,
             std::string redirectURL,
             std::optional<std::string> notificationURL = std::nullopt,
             std::optional<std::vector<std::shared_ptr<MerchantData>>> merchantData = std::nullopt);

    Merchant(const Merchant&) = delete;
    Merchant& operator=(const Merchant&) = delete;
    Merchant(Merchant&&) = delete;
    Merchant& operator=(Merchant&&) = delete;

    // Always writes all four keys, an absent field as null. A null entry of merchantData is left
    // out of the array. Throws platform::EncodingError only for "merchant_id" or "redirect_url";
    // a notification URL the writer refuses (not UTF-8) is left out, and the rest is written.
    void encode(platform::JSONEncoder& encoder) const;
    // Throws platform::DecodingError only when the value is not a JSON object. A field whose value
    // does not decode (another JSON type, or a merchant_data element that is no object) stays absent.
    static std::shared_ptr<Merchant> decode(const platform::JSONDecoder& decoder);
};

} // namespace PellucorSDK
