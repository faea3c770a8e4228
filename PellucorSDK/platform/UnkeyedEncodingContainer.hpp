#pragma once

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK::platform {

class JSONEncoder;

// Writes the elements of one JSON array in order.
class PELLUCOR_API UnkeyedEncodingContainer {
public:
    UnkeyedEncodingContainer(JSONValue& array, CodingPath codingPath);

    // Appends a null element and returns its slot, for a nested record.
    JSONEncoder appendEncoder();

private:
    JSONValue* array_;
    CodingPath codingPath_;
};

} // namespace PellucorSDK::platform
