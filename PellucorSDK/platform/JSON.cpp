#include "PellucorSDK/platform/JSON.hpp"

#include <cstdint>

#include <unicode/utf8.h>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/EncodingError.hpp"
#include "PellucorSDK/platform/PosixLocale.hpp"

namespace PellucorSDK::platform {

namespace {

std::string dump(const JSONValue& value, int indent)
{
    try {
        return value.dump(indent);
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError({}, std::string("The value cannot be written as JSON: ") + error.what());
    }
}

} // namespace

bool JSON::canWriteText(std::string_view text) noexcept
{
    // Each sequence is checked as the writer checks it: overlong forms, surrogates, code points
    // above U+10FFFF and cut-off sequences are ill-formed.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t index = 0; index < length;) {
        UChar32 codePoint = 0;
        U8_NEXT(bytes, index, length, codePoint);
        if (codePoint < 0) {
            return false;
        }
    }
    return true;
}

std::string JSON::writeCompact(const JSONValue& value) { return dump(value, -1); }

std::string JSON::writePretty(const JSONValue& value) { return dump(value, 2); }

JSONValue JSON::readFragment(std::string_view bytes)
{
    // The parser reads fractions with strtod after swapping the point for the first byte of the
    // thread locale's decimal separator, which misreads them under a separator of several bytes
    // (ps_AF): it reads in the POSIX locale instead.
    const PosixLocale::ThreadScope posixNumbers;
    try {
        return JSONValue::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError::dataCorrupted({}, std::string("The given data was not valid JSON: ") + error.what());
    }
}

JSONValue JSON::readContainer(std::string_view bytes)
{
    JSONValue value = readFragment(bytes);
    if (!value.is_object() && !value.is_array()) {
        throw DecodingError::dataCorrupted({}, "The given data has a top-level value that is neither an object nor an array.");
    }
    return value;
}

std::string describe(const CodingPath& path)
{
    if (path.empty()) {
        return "the top-level value";
    }
    std::string text;
    for (const auto& key : path) {
        if (!text.empty()) {
            text += '.';
        }
        text += key;
    }
    return '"' + text + '"';
}

} // namespace PellucorSDK::platform
