#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"

namespace PellucorSDK::platform {

// Writes the members of one JSON object, in the order written. Each write replaces a member of
// the same name. What the JSON writer would refuse (a non-finite number, a value or member name
// that is not UTF-8) throws EncodingError at that member and leaves the object as it was.
class PELLUCOR_API KeyedEncodingContainer {
public:
    KeyedEncodingContainer(JSONValue& object, CodingPath codingPath);

    void encodeString(std::string_view key, std::string_view value);
    void encodeBool(std::string_view key, bool value);
    void encodeInt64(std::string_view key, std::int64_t value);
    // Non-finite numbers are refused.
    void encodeDouble(std::string_view key, double value);
    // Written as the shortest decimal that reads back as the same 32-bit value; non-finite refused.
    void encodeFloat(std::string_view key, float value);
    void encodeNil(std::string_view key);

    // An absent value writes nothing: no key, no null.
    void encodeStringIfPresent(std::string_view key, const std::optional<std::string>& value);
    void encodeBoolIfPresent(std::string_view key, const std::optional<bool>& value);

    // The slot of the member `key`, for a nested record.
    JSONEncoder nestedEncoder(std::string_view key);

    // Writes a nested record held by a pointer or an optional; an absent one writes nothing.
    template <class Holder>
    void encodeNestedIfPresent(std::string_view key, const Holder& record)
    {
        if (record) {
            JSONEncoder nested = nestedEncoder(key);
            record->encode(nested);
        }
    }

    const CodingPath& codingPath() const noexcept { return codingPath_; }

private:
    CodingPath pathTo(std::string_view key) const;
    // The member `key` (made null when new); throws when the name is not UTF-8.
    JSONValue& member(std::string_view key);

    JSONValue* object_;
    CodingPath codingPath_;
};

} // namespace PellucorSDK::platform
