/*
 * Builds decoding errors whose readable description joins the kind, the coding path and a debug
 * text. The static makers phrase the debug text for each kind, and the constructor composes the
 * full description once. That lets what() return a stored string without allocating.
 */
#include "PellucorSDK/platform/DecodingError.hpp"

#include <utility>

namespace PellucorSDK::platform {

namespace {

// The final return covers a Kind value outside the four named ones, which the switch does not
// catch.
const char* kindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::typeMismatch: return "Type mismatch";
    case DecodingError::Kind::valueNotFound: return "Value not found";
    case DecodingError::Kind::keyNotFound: return "Key not found";
    case DecodingError::Kind::dataCorrupted: return "Data corrupted";
    }
    return "Decoding error";
}

// Signed, unsigned and floating-point storage all read as "a number", so messages do not expose
// how the parser stored a number. Other value types fall to the default.
std::string jsonKindName(const JSONValue& value)
{
    switch (value.type()) {
    case JSONValue::value_t::null: return "null";
    case JSONValue::value_t::object: return "an object";
    case JSONValue::value_t::array: return "an array";
    case JSONValue::value_t::string: return "a string";
    case JSONValue::value_t::boolean: return "a Boolean";
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned:
    case JSONValue::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

} // namespace

// Builds description_ only after kind_, codingPath_ and debugDescription_, because the members are
// initialised in declaration order. For example, keyNotFound at path {"order"} for key "id" reads:
// Key not found at "order": No value associated with key "id".
DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
    : kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)),
      description_(std::string(kindName(kind_)) + " at " + describe(codingPath_) + ": " + debugDescription_)
{
}

DecodingError DecodingError::typeMismatch(const CodingPath& path, std::string_view expected, const JSONValue& found)
{
    return DecodingError(Kind::typeMismatch, path,
                         "Expected to decode " + std::string(expected) + " but found " + jsonKindName(found) + " instead.");
}

// The path is that of the container that lacks the key; the key itself appears only in the
// message.
DecodingError DecodingError::keyNotFound(const CodingPath& path, std::string_view key)
{
    return DecodingError(Kind::keyNotFound, path, "No value associated with key \"" + std::string(key) + "\".");
}

DecodingError DecodingError::valueNotFound(const CodingPath& path, std::string_view expected)
{
    return DecodingError(Kind::valueNotFound, path, "Expected " + std::string(expected) + " value but found null instead.");
}

DecodingError DecodingError::dataCorrupted(const CodingPath& path, std::string debugDescription)
{
    return DecodingError(Kind::dataCorrupted, path, std::move(debugDescription));
}

} // namespace PellucorSDK::platform
