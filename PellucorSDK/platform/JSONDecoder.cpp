/*
 * Checks the kind of the referenced value before handing it to a container. An object goes to the
 * keyed reader and an array to the unkeyed one. Any other kind is a type mismatch at the decoder's
 * own path. Each container gets the same value and path.
 */
#include "PellucorSDK/platform/JSONDecoder.hpp"

#include <utility>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedDecodingContainer.hpp"

namespace PellucorSDK::platform {

// Keeps a pointer, so the document must stay alive while the decoder and its containers are used.
JSONDecoder::JSONDecoder(const JSONValue& value, CodingPath codingPath)
    : value_(&value), codingPath_(std::move(codingPath))
{
}

KeyedDecodingContainer JSONDecoder::container() const
{
    if (!value_->is_object()) {
        throw DecodingError::typeMismatch(codingPath_, "an object", *value_);
    }
    return KeyedDecodingContainer(*value_, codingPath_);
}

UnkeyedDecodingContainer JSONDecoder::unkeyedContainer() const
{
    if (!value_->is_array()) {
        throw DecodingError::typeMismatch(codingPath_, "an array", *value_);
    }
    return UnkeyedDecodingContainer(*value_, codingPath_);
}

} // namespace PellucorSDK::platform
