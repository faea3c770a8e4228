#include "PellucorSDK/settings/Jsonable.hpp"

#include <exception>

#include "PellucorSDK/platform/JSONEncoder.hpp"

namespace PellucorSDK {

platform::JSONValue Jsonable::toDictionary() const
{
    try {
        // Through the compact text and back, so that the map holds exactly what the reader makes
        // of the record's JSON (and text the writer refuses never reaches it).
        const std::string bytes = platform::JSON::writeCompact(platform::JSONEncoder::encode(*this));
        platform::JSONValue value = platform::JSON::readFragment(bytes);
        if (value.is_object()) {
            return value;
        }
    } catch (const std::exception&) {
        // Every failure gives the empty map.
    }
    return platform::JSONValue::object();
}

} // namespace PellucorSDK
