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

// The buyer of a start call, filled by the host app. Shared, never copied.
class PELLUCOR_API Buyer final {
public:
    std::optional<std::string> email;    // "buyer_email"
    std::optional<std::string> mobile;   // "buyer_mobile"
    std::optional<std::string> language; // "buyer_language"
    std::string os = "0";                // "buyer_os", never absent
    std::optional<bool> notifyBuyer;     // "notify_buyer": absent, true or false
    std::optional<std::string> title;    // "buyer_title"
    std::optional<std::string> firstName; // "buyer_name"
    std::optional<std::string> lastName;  // "buyer_surname"

    // Every field absent; os "0".
    Buyer() = default;
    // os keeps "0".
    Buyer(std::string email,
          std::string mobile,
          std::string language,
          bool notifyBuyer,
          std::optional<std::string> title = std::nullopt,
          std::optional<std::string> firstName = std::nullopt,
          std::optional<std::string> lastName = std::nullopt);

    Buyer(const Buyer&) = delete;
    Buyer& operator=(const Buyer&) = delete;
    Buyer(Buyer&&) = delete;
    Buyer& operator=(Buyer&&) = delete;

    // One JSON object: "buyer_os" always, the other fields when present.
    void encode(platform::JSONEncoder& encoder) const;
    // "buyer_os" must hold text; the others may be missing or null. Throws platform::DecodingError.
    static std::shared_ptr<Buyer> decode(const platform::JSONDecoder& decoder);
};

} // namespace PellucorSDK
