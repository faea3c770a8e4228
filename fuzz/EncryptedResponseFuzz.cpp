// The reply envelope read from any bytes: a "message" text is taken as it stands, a missing or
// null one is absent, and any other input is refused with a DecodingError.
#include "FuzzSupport.hpp"
#include "PellucorSDK/settings/EncryptedResponse.hpp"

using PellucorSDK::EncryptedResponse;
using namespace PellucorFuzz;

namespace {

// What the envelope must hold, read straight from the JSON value; nothing when it must be refused.
std::optional<std::optional<std::string>> expectedMessage(std::string_view bytes)
{
    platform::JSONValue value;
    try {
        value = platform::JSON::readFragment(bytes);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto message = value.find("message");
    if (message == value.end() || message->is_null()) {
        return std::optional<std::string>();
    }
    if (!message->is_string()) {
        return std::nullopt;
    }
    return message->get<std::string>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = textOf(data, size);
    const auto expected = expectedMessage(input);
    try {
        const auto envelope = platform::JSONDecoder::decode<EncryptedResponse>(input);
        expect(expected.has_value(), "an envelope was read from input that must be refused");
        expect(envelope.message == *expected, "the envelope's message differs from the JSON member");
    } catch (const platform::DecodingError&) {
        expect(!expected.has_value(), "a readable envelope was refused");
    }
    return 0;
}
