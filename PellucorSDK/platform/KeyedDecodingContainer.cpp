/*
 * Reads members of one JSON object by key, with errors carrying the path to the member. Typed
 * reads go through require, which tells a missing key from a null member before the type is
 * checked. The IfPresent reads treat missing and null alike as absent, and otherwise read as the
 * plain ones, so a wrong type still throws.
 */
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"

namespace PellucorSDK::platform {

KeyedDecodingContainer::KeyedDecodingContainer(const JSONValue& object, CodingPath codingPath)
    : object_(&object), codingPath_(std::move(codingPath))
{
}

// Copies the container's path and adds the key: path {"order"} with key "amount" gives {"order",
// "amount"}.
CodingPath KeyedDecodingContainer::pathTo(std::string_view key) const
{
    CodingPath path = codingPath_;
    path.emplace_back(key);
    return path;
}

const JSONValue* KeyedDecodingContainer::find(std::string_view key) const
{
    const auto member = object_->find(key);
    return member == object_->end() ? nullptr : &*member;
}

bool KeyedDecodingContainer::contains(std::string_view key) const { return find(key) != nullptr; }

std::vector<std::string> KeyedDecodingContainer::allKeys() const
{
    std::vector<std::string> keys;
    keys.reserve(object_->size());
    for (const auto& member : object_->items()) {
        keys.push_back(member.key());
    }
    return keys;
}

bool KeyedDecodingContainer::decodeNil(std::string_view key) const
{
    const JSONValue* value = find(key);
    // True for a missing key as well as an explicit null.
    return value == nullptr || value->is_null();
}

const JSONValue& KeyedDecodingContainer::require(std::string_view key, std::string_view expected) const
{
    const JSONValue* value = find(key);
    if (value == nullptr) {
        // A missing key is reported at the container's path, since the member does not exist; a
        // null member is reported at the member's own path.
        throw DecodingError::keyNotFound(codingPath_, key);
    }
    if (value->is_null()) {
        throw DecodingError::valueNotFound(pathTo(key), expected);
    }
    return *value;
}

std::string KeyedDecodingContainer::decodeString(std::string_view key) const
{
    const JSONValue& value = require(key, "a string");
    if (!value.is_string()) {
        throw DecodingError::typeMismatch(pathTo(key), "a string", value);
    }
    return value.get<std::string>();
}

bool KeyedDecodingContainer::decodeBool(std::string_view key) const
{
    const JSONValue& value = require(key, "a Boolean");
    if (!value.is_boolean()) {
        throw DecodingError::typeMismatch(pathTo(key), "a Boolean", value);
    }
    return value.get<bool>();
}

std::int64_t KeyedDecodingContainer::decodeInt64(std::string_view key) const
{
    const JSONValue& value = require(key, "a 64-bit integer");
    // is_number_integer is also true for unsigned storage, so that case is excluded here and
    // range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Unsigned values up to 2^63 - 1 fit; 9223372036854775808 falls through to the type
        // mismatch.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        // Accepts only whole finite values in range: 3.0 gives 3, while 3.5 and 2^63 are rejected.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw DecodingError::typeMismatch(pathTo(key), "a 64-bit integer", value);
}

double KeyedDecodingContainer::decodeDouble(std::string_view key) const
{
    const JSONValue& value = require(key, "a number");
    if (!value.is_number()) {
        throw DecodingError::typeMismatch(pathTo(key), "a number", value);
    }
    // Integer storage converts to double too, so integers above 2^53 are rounded: 9007199254740993
    // reads as 9007199254740992.
    return value.get<double>();
}

float KeyedDecodingContainer::decodeFloat(std::string_view key) const
{
    const double number = decodeDouble(key);
    // Only magnitudes beyond the largest float are rejected; smaller values are rounded to float
    // precision. find cannot be null here because decodeDouble already found the member.
    if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw DecodingError::typeMismatch(pathTo(key), "a 32-bit float", *find(key));
    }
    return static_cast<float>(number);
}

std::optional<std::string> KeyedDecodingContainer::decodeStringIfPresent(std::string_view key) const
{
    if (decodeNil(key)) {
        return std::nullopt;
    }
    return decodeString(key);
}

std::optional<bool> KeyedDecodingContainer::decodeBoolIfPresent(std::string_view key) const
{
    if (decodeNil(key)) {
        return std::nullopt;
    }
    return decodeBool(key);
}

// Only a missing key throws here. A null member yields a decoder over null, whose container calls
// then throw a type mismatch.
JSONDecoder KeyedDecodingContainer::nestedDecoder(std::string_view key) const
{
    const JSONValue* value = find(key);
    if (value == nullptr) {
        throw DecodingError::keyNotFound(codingPath_, key);
    }
    return JSONDecoder(*value, pathTo(key));
}

std::optional<JSONDecoder> KeyedDecodingContainer::nestedDecoderIfPresent(std::string_view key) const
{
    // A missing key or a null member gives no decoder; any other value gets one.
    if (decodeNil(key)) {
        return std::nullopt;
    }
    return nestedDecoder(key);
}

} // namespace PellucorSDK::platform
