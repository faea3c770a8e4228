/*
 * Writes the members of one JSON object, each through member(), which checks that the name is
 * UTF-8 and only then creates or reuses the slot. Each typed write checks its value before calling
 * member(), so a refused name or value throws EncodingError and never leaves a new, empty member
 * behind. The IfPresent writes forward only an engaged optional. nestedEncoder() hands a
 * JSONEncoder the member's slot together with the path extended by the key.
 */
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"

namespace PellucorSDK::platform {

KeyedEncodingContainer::KeyedEncodingContainer(JSONValue& object, CodingPath codingPath)
    : object_(&object), codingPath_(std::move(codingPath))
{
}

CodingPath KeyedEncodingContainer::pathTo(std::string_view key) const
{
    // The container's own path is copied, not changed, so later members start from the same base;
    // for example ["a"] plus "b" gives ["a", "b"].
    CodingPath path = codingPath_;
    path.emplace_back(key);
    return path;
}

JSONValue& KeyedEncodingContainer::member(std::string_view key)
{
    // The check comes before operator[], because operator[] would already have added the member by
    // the time a refusal was thrown.
    if (!JSON::canWriteText(key)) {
        throw EncodingError(pathTo(key), "Unable to encode a member name that is not valid UTF-8.");
    }
    return (*object_)[std::string(key)];
}

void KeyedEncodingContainer::encodeString(std::string_view key, std::string_view value)
{
    if (!JSON::canWriteText(value)) {
        throw EncodingError(pathTo(key), "Unable to encode a string that is not valid UTF-8.");
    }
    member(key) = std::string(value);
}

void KeyedEncodingContainer::encodeBool(std::string_view key, bool value) { member(key) = value; }

void KeyedEncodingContainer::encodeInt64(std::string_view key, std::int64_t value) { member(key) = value; }

void KeyedEncodingContainer::encodeDouble(std::string_view key, double value)
{
    // This is checked before member(key), so a NaN or infinity never creates the member.
    if (!std::isfinite(value)) {
        throw EncodingError(pathTo(key), "Unable to encode a non-finite floating-point number directly in JSON.");
    }
    member(key) = value;
}

void KeyedEncodingContainer::encodeFloat(std::string_view key, float value)
{
    if (!std::isfinite(value)) {
        throw EncodingError(pathTo(key), "Unable to encode a non-finite floating-point number directly in JSON.");
    }
    // Widening 0.1f gives 0.100000001490116...; going through the float's shortest decimal keeps
    // "0.1". Both conversions are the locale-independent ones.
    char digits[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same float, and
    // 64 chars is more than that needs; reading the text as a double turns 0.1f into "0.1" and
    // then into the double 0.1.
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    double widened = 0;
    std::from_chars(digits, written.ptr, widened);
    member(key) = widened;
}

void KeyedEncodingContainer::encodeNil(std::string_view key) { member(key) = nullptr; }

void KeyedEncodingContainer::encodeStringIfPresent(std::string_view key, const std::optional<std::string>& value)
{
    if (value) {
        encodeString(key, *value);
    }
}

void KeyedEncodingContainer::encodeBoolIfPresent(std::string_view key, const std::optional<bool>& value)
{
    if (value) {
        encodeBool(key, *value);
    }
}

JSONEncoder KeyedEncodingContainer::nestedEncoder(std::string_view key)
{
    // member(key) creates the slot here, so the key exists even if the nested record then writes
    // nothing into it.
    return JSONEncoder(member(key), pathTo(key));
}

} // namespace PellucorSDK::platform
