/*
 * Declares a read-only view of one JSON array that reports its size and gives out decoders for its
 * elements.
 */
#pragma once

#include <cstddef>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK::platform {

class JSONDecoder;

// Reads the elements of one JSON array.
class PELLUCOR_API UnkeyedDecodingContainer {
public:
    UnkeyedDecodingContainer(const JSONValue& array, CodingPath codingPath);

    std::size_t count() const noexcept { return array_->size(); }
    JSONDecoder elementDecoder(std::size_t index) const;

private:
    // Not owned: the array must outlive this container.
    const JSONValue* array_;
    CodingPath codingPath_;
};

} // namespace PellucorSDK::platform
