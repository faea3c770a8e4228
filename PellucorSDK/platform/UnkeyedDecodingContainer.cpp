/*
 * Builds a decoder for one array element, whose coding path is the container's plus the element's
 * index.
 */
#include "PellucorSDK/platform/UnkeyedDecodingContainer.hpp"

#include <string>
#include <utility>

#include "PellucorSDK/platform/JSONDecoder.hpp"

namespace PellucorSDK::platform {

UnkeyedDecodingContainer::UnkeyedDecodingContainer(const JSONValue& array, CodingPath codingPath)
    : array_(&array), codingPath_(std::move(codingPath))
{
}

JSONDecoder UnkeyedDecodingContainer::elementDecoder(std::size_t index) const
{
    CodingPath path = codingPath_;
    // Copied, not extended in place: index 3 appends "Index 3" for this element only.
    path.push_back("Index " + std::to_string(index));
    return JSONDecoder(array_->at(index), std::move(path));
}

} // namespace PellucorSDK::platform
