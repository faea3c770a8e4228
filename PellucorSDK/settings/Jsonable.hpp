#pragma once

#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
}

// A record that encodes itself as a JSON object and can present itself as that object.
class Jsonable {
public:
    virtual ~Jsonable() = default;

    // Writes the record as one JSON object; throws platform::EncodingError when the writer refuses a value.
    virtual void encode(platform::JSONEncoder& encoder) const = 0;

    // The record as a JSON object of its members; the empty object on any failure.
    platform::JSONValue toDictionary() const;

protected:
    Jsonable() = default;
    Jsonable(const Jsonable&) = default;
    Jsonable& operator=(const Jsonable&) = default;
};

} // namespace PellucorSDK
