/*
 * Reads whole files through an owned descriptor, optionally checks the bytes as UTF-8, removes
 * files and reports wall-clock time. Path-based reads open the file and hand the descriptor to the
 * descriptor-based reads, which report failures as PlatformError in Files::errorDomain. UTF-8
 * validation asks ICU to measure the text in pieces below its 32-bit length limit.
 */
#include "PellucorSDK/platform/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/platform/PrivateDirectory.hpp"

namespace PellucorSDK::platform {

namespace {

// Every error this file throws goes through here, so all of them carry Files::errorDomain.
PlatformError fileError(long code, const std::string& description)
{
    return PlatformError(std::string(Files::errorDomain), code, description);
}

// Keeps only the last path component for messages: "a/b.txt" gives "b.txt", a path without '/' is
// kept whole, and a trailing '/' gives an empty name.
std::string fileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isValidUTF8Chunk(std::string_view bytes)
{
    // Measuring the UTF-16 length walks the whole input and flags any ill-formed sequence.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    ::u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // Measuring into a zero-size buffer ends in U_BUFFER_OVERFLOW_ERROR for non-empty valid input.
    // Empty input succeeds outright, and an ill-formed sequence gives a different failure code.
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

bool isValidUTF8(std::string_view bytes)
{
    // ICU measures in 32-bit lengths, so very large input goes in pieces cut between characters.
    constexpr std::size_t pieceSize = std::size_t { 1 } << 30U;
    while (bytes.size() > pieceSize) {
        std::size_t cut = pieceSize;
        // Moves the cut back over continuation bytes (10xxxxxx), at most four places, so the cut
        // lands on a lead byte and no character is split between pieces.
        while (cut > pieceSize - 4 && (static_cast<unsigned char>(bytes[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        if (!isValidUTF8Chunk(bytes.substr(0, cut))) {
            return false;
        }
        bytes.remove_prefix(cut);
    }
    // Empty input is valid and is not passed to ICU.
    return bytes.empty() || isValidUTF8Chunk(bytes);
}

} // namespace

std::string Files::privateTemporaryDirectory() { return PrivateDirectory::current()->path(); }

std::string Files::privateTemporaryPath(std::string_view fileName)
{
    return privateTemporaryDirectory() + "/" + std::string(fileName);
}

std::string Files::readBytes(const std::string& path)
{
    const std::string name = fileName(path);
    // The name is taken before open, so nothing runs between open and the errno read in the
    // overload. A failed open leaves -1, which that overload reports as unreadable.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return readBytes(file, name);
}

std::string Files::readUTF8Text(const std::string& path)
{
    const std::string name = fileName(path);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return readUTF8Text(file, name);
}

std::string Files::readBytes(const FileDescriptor& file, std::string_view name)
{
    if (!file.valid()) {
        // Saves errno before building the message, whose allocations could change it.
        const int error = errno;
        throw fileError(unreadable, "The file \"" + std::string(name) + "\" could not be read: " + std::strerror(error));
    }
    std::string bytes;
    struct stat status {};
    // Reserves only for a regular file with a known size. Other files, or a failed fstat, still
    // read to the end, just without the reservation.
    if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char chunk[16384];
    for (;;) {
        // Reads until read returns 0 (end of file). An interrupted read (EINTR) is retried, and
        // any other failure throws.
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count > 0) {
            bytes.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return bytes;
        } else if (errno != EINTR) {
            throw fileError(unreadable, "The file \"" + std::string(name) + "\" could not be read.");
        }
    }
}

std::string Files::readUTF8Text(const FileDescriptor& file, std::string_view name)
{
    // Reads all the bytes first, so a file that is not UTF-8 is rejected as a whole, never partly
    // returned.
    std::string bytes = readBytes(file, name);
    if (!isValidUTF8(bytes)) {
        throw fileError(notUTF8, "The file \"" + std::string(name) + "\" could not be read as UTF-8 text.");
    }
    return bytes;
}

bool Files::remove(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0; }

double Files::secondsSince1970() noexcept
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

} // namespace PellucorSDK::platform
