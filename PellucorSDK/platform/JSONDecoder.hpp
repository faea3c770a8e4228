#pragma once

#include <string_view>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK::platform {

class KeyedDecodingContainer;
class UnkeyedDecodingContainer;

// Reads one JSON value. Records decode themselves through it:
//   static Record decode(const platform::JSONDecoder& decoder);   // throws DecodingError
// A decoder refers into a document that must outlive it.
class PELLUCOR_API JSONDecoder {
public:
    explicit JSONDecoder(const JSONValue& value, CodingPath codingPath = {});

    // The value as a JSON object; anything else throws DecodingError (type mismatch).
    KeyedDecodingContainer container() const;
    // The value as a JSON array; anything else throws DecodingError (type mismatch).
    UnkeyedDecodingContainer unkeyedContainer() const;

    const JSONValue& value() const noexcept { return *value_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }

    // Reads the bytes as JSON (a bare top-level value allowed) and decodes a record from them.
    template <typename Record>
    static auto decode(std::string_view bytes)
    {
        const JSONValue document = JSON::readFragment(bytes);
        return Record::decode(JSONDecoder(document));
    }

private:
    const JSONValue* value_;
    CodingPath codingPath_;
};

} // namespace PellucorSDK::platform
