#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"

namespace PellucorSDK::platform {

// Reads the members of one JSON object. Keys match exactly, letter case included.
// The plain reads throw DecodingError: key not found, value not found (null) or type mismatch.
// The IfPresent reads give nothing for a missing key or a null and throw only on a type mismatch.
class PELLUCOR_API KeyedDecodingContainer {
public:
    KeyedDecodingContainer(const JSONValue& object, CodingPath codingPath);

    bool contains(std::string_view key) const;
    // The member names in document order.
    std::vector<std::string> allKeys() const;
    // True when the member is missing or null.
    bool decodeNil(std::string_view key) const;

    std::string decodeString(std::string_view key) const;
    bool decodeBool(std::string_view key) const;
    // Only a number whose value is exactly a 64-bit signed integer (1.0 and 1e3 included).
    std::int64_t decodeInt64(std::string_view key) const;
    double decodeDouble(std::string_view key) const;
    // Only a number that a 32-bit float holds without overflow.
    float decodeFloat(std::string_view key) const;

    std::optional<std::string> decodeStringIfPresent(std::string_view key) const;
    std::optional<bool> decodeBoolIfPresent(std::string_view key) const;

    // The member's value for a nested record; throws key not found when it is missing.
    JSONDecoder nestedDecoder(std::string_view key) const;
    // The member's value for a nested record; nothing for a missing key or a null.
    std::optional<JSONDecoder> nestedDecoderIfPresent(std::string_view key) const;

    // A nested record decoded by its own rules; nothing for a missing key or a null. Gives what
    // Record::decode gives when that can be empty itself (a shared pointer), else an optional of it.
    template <class Record>
    auto decodeNestedIfPresent(std::string_view key) const
    {
        using Decoded = decltype(Record::decode(std::declval<const JSONDecoder&>()));
        const auto nested = nestedDecoderIfPresent(key);
        if constexpr (requires(const Decoded& value) { static_cast<bool>(value); *value; }) {
            return nested ? Record::decode(*nested) : Decoded{};
        } else {
            return nested ? std::optional<Decoded>(Record::decode(*nested)) : std::optional<Decoded>{};
        }
    }

    const CodingPath& codingPath() const noexcept { return codingPath_; }

private:
    const JSONValue& require(std::string_view key, std::string_view expected) const;
    const JSONValue* find(std::string_view key) const;
    CodingPath pathTo(std::string_view key) const;

    const JSONValue* object_;
    CodingPath codingPath_;
};

} // namespace PellucorSDK::platform
