#pragma once

#include <string>
#include <string_view>

namespace PellucorSDK::platform {

// Standard Base64 (RFC 4648 alphabet with '=' padding).
class Base64 {
public:
    Base64() = delete;

    // Base64 of the bytes in lines of 64 characters joined by CR LF; no break after the last line.
    static std::string encodeLines64(std::string_view bytes);

    // Decodes leniently: every byte outside the alphabet ('=', line breaks, blanks, '-', '_', ...)
    // is skipped and padding is optional. A trailing group of 3 or 2 characters gives 2 or 1 bytes,
    // a lone trailing character nothing. Any byte outside ASCII gives no bytes at all.
    static std::string decodeLenient(std::string_view text);
};

} // namespace PellucorSDK::platform
