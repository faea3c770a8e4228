// The lenient Base64 reader on any text, and the line-broken writer on any bytes.
#include <algorithm>

#include "FuzzSupport.hpp"
#include "PellucorSDK/platform/Base64.hpp"

using PellucorSDK::platform::Base64;
using namespace PellucorFuzz;

namespace {

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Three bytes for every four alphabet characters; a trailing three give two, two give one.
std::size_t decodedLength(std::string_view text)
{
    const auto characters = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), inAlphabet));
    constexpr std::size_t forRest[] = { 0, 0, 1, 2 };
    return characters / 4 * 3 + forRest[characters % 4];
}

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lines of 64 characters joined by CR LF; the last holds 1 to 64 and no break follows it.
bool hasSealedLines(std::string_view text)
{
    if (text.empty()) {
        return true;
    }
    while (text.size() > 64) {
        if (text.substr(64, 2) != "\r\n") {
            return false;
        }
        text.remove_prefix(66);
    }
    return !text.empty() && text.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = textOf(data, size);

    const std::string decoded = Base64::decodeLenient(input);
    expect(decoded.size() == (isASCII(input) ? decodedLength(input) : 0), "decoded length is wrong");

    const std::string written = Base64::encodeLines64(input);
    expect(hasSealedLines(written), "written lines are not 64 characters joined by CR LF");
    expect(Base64::decodeLenient(written) == input, "written text does not read back to its bytes");
    return 0;
}
