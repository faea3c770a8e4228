#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PellucorSDK/platform/DecodingError.hpp"
#include "PellucorSDK/platform/JSON.hpp"
#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"

// Helpers shared by the fuzz programs. A broken expectation aborts, so libFuzzer keeps the input
// that caused it as a crash reproducer.
namespace PellucorFuzz {

namespace platform = PellucorSDK::platform;

inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

[[noreturn]] inline void finding(const char* what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void expect(bool holds, const char* what)
{
    if (!holds) {
        finding(what);
    }
}

template <typename Record>
const Record& recordOf(const Record& record)
{
    return record;
}

// Records shared by reference decode to a pointer, which must never be null.
template <typename Record>
const Record& recordOf(const std::shared_ptr<Record>& record)
{
    expect(record != nullptr, "decoding gave a null record");
    return *record;
}

template <typename Record>
platform::JSONValue decodedAndEncoded(std::string_view bytes)
{
    return platform::JSONEncoder::encode(recordOf(platform::JSONDecoder::decode<Record>(bytes)));
}

// Decodes the bytes as Record. A DecodingError is the expected refusal of bad input; anything
// else escaping is a finding. A record that decodes must encode, its JSON must decode again, and
// that second pass must write the same JSON: whatever a record reads, it writes back readably.
template <typename Record>
void checkDecoding(std::string_view bytes)
{
    platform::JSONValue first;
    try {
        first = decodedAndEncoded<Record>(bytes);
    } catch (const platform::DecodingError&) {
        return;
    }
    const platform::JSONValue second = decodedAndEncoded<Record>(platform::JSON::writeCompact(first));
    expect(first == second, "a decoded record does not survive writing and reading back");
}

} // namespace PellucorFuzz
