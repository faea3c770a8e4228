/*
 * Encodes bytes as standard Base64 and decodes them back, both through 24-bit groups. Three bytes
 * become four 6-bit indices into the alphabet, and four alphabet characters rebuild three bytes.
 * Encoding pads the last partial group with '='. Decoding skips anything the compile-time table
 * marks as outside the alphabet.
 */
#include "PellucorSDK/platform/Base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace PellucorSDK::platform {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t lineLength = 64;
constexpr std::uint8_t notInAlphabet = 0xFF;

// Every entry starts as notInAlphabet and only the 64 alphabet characters get their index, so '=',
// line breaks and all other bytes read as skip markers.
constexpr std::array<std::uint8_t, 256> makeDecodingTable()
{
    std::array<std::uint8_t, 256> table {};
    table.fill(notInAlphabet);
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::uint8_t>(index);
    }
    return table;
}

constexpr auto decodingTable = makeDecodingTable();

std::string encodeUnbroken(std::string_view bytes)
{
    std::string text;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    const auto byteAt = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group = byteAt(index) << 16U | byteAt(index + 1) << 8U | byteAt(index + 2);
        text += alphabet[group >> 18U & 0x3FU];
        text += alphabet[group >> 12U & 0x3FU];
        text += alphabet[group >> 6U & 0x3FU];
        text += alphabet[group & 0x3FU];
    }
    const std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        // The one or two leftover bytes fill the top of the group. For the single byte 0x4D the
        // indices are 19 and 16, giving "TQ==".
        const std::uint32_t group = byteAt(index) << 16U | (rest == 2 ? byteAt(index + 1) << 8U : 0U);
        text += alphabet[group >> 18U & 0x3FU];
        text += alphabet[group >> 12U & 0x3FU];
        text += rest == 2 ? alphabet[group >> 6U & 0x3FU] : '=';
        text += '=';
    }
    return text;
}

} // namespace

std::string Base64::encodeLines64(std::string_view bytes)
{
    const std::string unbroken = encodeUnbroken(bytes);
    if (unbroken.size() <= lineLength) {
        return unbroken;
    }
    std::string text;
    text.reserve(unbroken.size() + unbroken.size() / lineLength * 2);
    for (std::size_t start = 0; start < unbroken.size(); start += lineLength) {
        if (start > 0) {
            text += "\r\n";
        }
        // Appends up to 64 characters, so the last line may be shorter. The break is written
        // before each line but the first, so no break follows the last line.
        text.append(unbroken, start, lineLength);
    }
    return text;
}

std::string Base64::decodeLenient(std::string_view text)
{
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        return {};
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const std::uint8_t value = decodingTable[static_cast<unsigned char>(c)];
        if (value == notInAlphabet) {
            continue;
        }
        group = group << 6U | value;
        if (++count == 4) {
            bytes += static_cast<char>(group >> 16U & 0xFFU);
            bytes += static_cast<char>(group >> 8U & 0xFFU);
            bytes += static_cast<char>(group & 0xFFU);
            group = 0;
            count = 0;
        }
    }
    // Three leftover characters hold 18 bits and two hold 12. Shifting off the low 2 or 4 bits
    // leaves 2 or 1 whole bytes: "TQ" gives (19 << 6 | 16) >> 4 = 0x4D. One leftover character has
    // too few bits for a byte and is dropped.
    if (count == 3) {
        bytes += static_cast<char>(group >> 10U & 0xFFU);
        bytes += static_cast<char>(group >> 2U & 0xFFU);
    } else if (count == 2) {
        bytes += static_cast<char>(group >> 4U & 0xFFU);
    }
    return bytes;
}

} // namespace PellucorSDK::platform
