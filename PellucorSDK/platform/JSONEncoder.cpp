/*
 * Turns the referenced slot into the container asked for. A slot already of that kind keeps its
 * contents; any other value, null included, is replaced by an empty object or array. Containers
 * write straight into the slot.
 */
#include "PellucorSDK/platform/JSONEncoder.hpp"

#include <utility>

#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/platform/UnkeyedEncodingContainer.hpp"

namespace PellucorSDK::platform {

JSONEncoder::JSONEncoder(JSONValue& slot, CodingPath codingPath) : slot_(&slot), codingPath_(std::move(codingPath)) {}

KeyedEncodingContainer JSONEncoder::container()
{
    if (!slot_->is_object()) {
        *slot_ = JSONValue::object();
    }
    return KeyedEncodingContainer(*slot_, codingPath_);
}

UnkeyedEncodingContainer JSONEncoder::unkeyedContainer()
{
    if (!slot_->is_array()) {
        *slot_ = JSONValue::array();
    }
    return UnkeyedEncodingContainer(*slot_, codingPath_);
}

} // namespace PellucorSDK::platform
