#include "PellucorSDK/platform/Log.hpp"

#include <cstdio>
#include <mutex>

#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

namespace {

// Held across fork() (see ProcessLifetime), so that a child never inherits it held by a thread
// that wrote a line at that moment.
std::mutex& writerLock()
{
    static auto* const mutex = [] {
        auto* const made = new std::mutex;
        ProcessLifetime::atFork([made] { made->lock(); }, [made] { made->unlock(); }, [made] { made->unlock(); });
        return made;
    }();
    return *mutex;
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
