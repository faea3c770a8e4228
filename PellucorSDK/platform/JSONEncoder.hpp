#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK::platform {

class KeyedEncodingContainer;
class UnkeyedEncodingContainer;

// Writes one value slot of a JSON document. Records encode themselves through it:
//   void encode(platform::JSONEncoder& encoder) const;
// An encoder refers into the document; it stays valid until its parent container is written again.
class PELLUCOR_API JSONEncoder {
public:
    explicit JSONEncoder(JSONValue& slot, CodingPath codingPath = {});

    // Makes the slot a JSON object (keeping members already written there) and returns its writer.
    KeyedEncodingContainer container();
    // Makes the slot a JSON array and returns its writer.
    UnkeyedEncodingContainer unkeyedContainer();

    const CodingPath& codingPath() const noexcept { return codingPath_; }

    // Encodes a record (anything with `void encode(JSONEncoder&) const`) into a new JSON value.
    template <typename Record>
    static JSONValue encode(const Record& record)
    {
        JSONValue document;
        JSONEncoder encoder(document);
        record.encode(encoder);
        return document;
    }

private:
    JSONValue* slot_;
    CodingPath codingPath_;
};

} // namespace PellucorSDK::platform
