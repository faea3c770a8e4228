#include "PellucorSDK/platform/Log.hpp"

#include <cstdio>
#include <mutex>

#include "PellucorSDK/platform/PerProcess.hpp"

namespace PellucorSDK::platform {

namespace {

// One writer at a time. A write may block (on a full pipe, say), so a fork does not wait for this
// lock: a forked child has a lock of its own instead.
PerProcess<std::mutex> writerLock;

void write(std::FILE* stream, std::string_view bytes, bool newline)
{
    const std::scoped_lock lock(writerLock.get());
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
