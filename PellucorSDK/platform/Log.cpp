#include "PellucorSDK/platform/Log.hpp"

#include <cstdio>
#include <mutex>

namespace PellucorSDK::platform {

namespace {

std::mutex& writerLock()
{
    static std::mutex mutex;
    return mutex;
}

void write(std::FILE* stream, std::string_view bytes, bool newline)
{
    const std::scoped_lock lock(writerLock());
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    if (newline) {
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

} // namespace

void Log::line(std::string_view text) { write(stdout, text, true); }

void Log::error(std::string_view bytes) { write(stderr, bytes, false); }

} // namespace PellucorSDK::platform
