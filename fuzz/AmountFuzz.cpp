// The amount as it enters the start checksum, from any text, in a locale the first byte picks.
// An amount that does not parse enters exactly as stored; one that parses enters as a locale
// number, which must be non-empty UTF-8 text.
#include <array>
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "PellucorSDK/records/Checksum.hpp"

using namespace PellucorFuzz;

namespace {

// Locales with different separators, digits, grouping and minus signs.
constexpr std::array locales = { "en_US.UTF-8", "de_DE.UTF-8", "fr_CH.UTF-8", "hi_IN.UTF-8", "ar_EG.UTF-8", "C" };

bool isUTF8(std::string_view text)
{
    try {
        platform::JSON::writeCompact(platform::JSONValue(std::string(text)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        expect(PellucorSDK::normaliseAmount(std::nullopt).empty(), "an absent amount is not the empty text");
        return 0;
    }
    setenv("LC_ALL", locales[data[0] % locales.size()], 1);
    const std::string amount(textOf(data + 1, size - 1));
    const std::string normalised = PellucorSDK::normaliseAmount(amount);
    if (normalised != amount) {
        expect(!normalised.empty() && isUTF8(normalised), "a parsed amount gave no readable text");
    }
    return 0;
}
