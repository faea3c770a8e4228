#pragma once

#include <string_view>

namespace PellucorSDK::platform {

// Diagnostics: whole lines to standard output, raw bytes to standard error, one writer at a time.
class Log {
public:
    // Writes the text followed by a line feed to standard output.
    static void line(std::string_view text);
    // Writes the bytes exactly as given to standard error.
    static void error(std::string_view bytes);
};

} // namespace PellucorSDK::platform
