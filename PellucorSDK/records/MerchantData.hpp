#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

// One extra datum of a merchant: a key and a value, travelling as a JSON object with one member
// named by the key. Shared, never copied.
class PELLUCOR_API MerchantData final {
public:
    std::optional<std::string> key;
    // Any value; an empty std::any is absent. Only a value held as exactly std::string, a 64-bit
    // signed integer (long or long long, so both std::int64_t and 5LL), double, float or bool is
    // written (a string literal is a const char*, and an int is no 64-bit integer: neither is written).
    std::any value;

    // Key and value absent.
    MerchantData() = default;
    MerchantData(std::string key, std::any value);

    MerchantData(const MerchantData&) = delete;
    MerchantData& operator=(const MerchantData&) = delete;
    MerchantData(MerchantData&&) = delete;
    MerchantData& operator=(MerchantData&&) = delete;

    // Never throws. Writes {key: value} when both are present and the value is of a supported
    // kind; otherwise the empty object (an unsupported kind also prints a "Type " line). A key or
    // text that is not UTF-8, or a non-finite number, also gives the empty object.
    void encode(platform::JSONEncoder& encoder) const;
    // Throws platform::DecodingError only when the value is not a JSON object. Members that are
    // null, arrays or objects are skipped with a "Key " line; key and value come from the last
    // remaining member, in document order, and stay absent when none remains.
    static std::shared_ptr<MerchantData> decode(const platform::JSONDecoder& decoder);
};

} // namespace PellucorSDK
