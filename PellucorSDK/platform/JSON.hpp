#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "PellucorSDK/Export.h"

namespace PellucorSDK::platform {

// A JSON value whose objects keep their members in insertion (coding) order. It tells integers,
// unsigned integers, floating-point numbers and Booleans apart.
using JSONValue = nlohmann::ordered_json;

// The keys leading from the top-level value to the value being coded.
using CodingPath = std::vector<std::string>;

// Serialisation of JSON values to text and back.
class PELLUCOR_API JSON {
public:
    // Whether the writer accepts the text as a string or a member name: well-formed UTF-8.
    static bool canWriteText(std::string_view text) noexcept;
    // Compact text. Throws EncodingError when a string holds invalid UTF-8.
    static std::string writeCompact(const JSONValue& value);
    // Multi-line, indented text. Throws EncodingError when a string holds invalid UTF-8.
    static std::string writePretty(const JSONValue& value);
    // Reads any JSON value, a bare top-level text, number, Boolean or null included; numbers read
    // the same whatever the process's locale. Throws DecodingError (data corrupted) when the bytes
    // are not JSON.
    static JSONValue readFragment(std::string_view bytes);
    // Reads a top-level object or array only; anything else throws DecodingError (data corrupted).
    static JSONValue readContainer(std::string_view bytes);
};

// "a.b.c" form of a coding path, for error descriptions.
PELLUCOR_API std::string describe(const CodingPath& path);

} // namespace PellucorSDK::platform
