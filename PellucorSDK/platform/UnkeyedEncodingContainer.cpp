/*
 * Appends null placeholders to a referenced JSON array and returns an encoder for each, its coding
 * path ending in the new index.
 */
#include "PellucorSDK/platform/UnkeyedEncodingContainer.hpp"

#include <string>
#include <utility>

#include "PellucorSDK/platform/JSONEncoder.hpp"

namespace PellucorSDK::platform {

UnkeyedEncodingContainer::UnkeyedEncodingContainer(JSONValue& array, CodingPath codingPath)
    : array_(&array), codingPath_(std::move(codingPath))
{
}

JSONEncoder UnkeyedEncodingContainer::appendEncoder()
{
    CodingPath path = codingPath_;
    // Read before push_back, so the first append gets "Index 0".
    path.push_back("Index " + std::to_string(array_->size()));
    array_->push_back(nullptr);
    return JSONEncoder(array_->back(), std::move(path));
}

} // namespace PellucorSDK::platform
