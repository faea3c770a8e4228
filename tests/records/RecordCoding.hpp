#pragma once

#include <string>
#include <string_view>

#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"

namespace PellucorTest {

// The record's JSON object as compact text, members in the order written.
template <typename Record>
std::string encodedText(const Record& record)
{
    namespace platform = PellucorSDK::platform;
    return platform::JSON::writeCompact(platform::JSONEncoder::encode(record));
}

// Decodes a record from JSON text; throws the decoder's error.
template <typename Record>
auto decodedFrom(std::string_view text)
{
    return PellucorSDK::platform::JSONDecoder::decode<Record>(text);
}

} // namespace PellucorTest
