#include "PellucorSDK/platform/Files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "PellucorSDK/platform/PlatformError.hpp"

namespace PellucorSDK::platform {

namespace {

PlatformError fileError(long code, const std::string& description)
{
    return PlatformError(std::string(Files::errorDomain), code, description);
}

std::string fileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The process's private directory. Remembers which process made it, so that a forked child
// makes its own and never removes its parent's.
class PrivateDirectory {
public:
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    static PrivateDirectory& shared()
    {
        static PrivateDirectory directory;
        return directory;
    }

    std::string path()
    {
        const std::scoped_lock lock(mutex_);
        if (path_.empty() || owner_ != ::getpid() || !isDirectory(path_)) {
            make();
        }
        return path_;
    }

private:
    PrivateDirectory() = default;

    ~PrivateDirectory()
    {
        if (!path_.empty() && owner_ == ::getpid()) {
            ::rmdir(path_.c_str()); // only succeeds when empty, which it is unless a call is cut short
        }
    }

    void make()
    {
        const char* environment = std::getenv("TMPDIR");
        std::string base = environment != nullptr && *environment != '\0' ? environment : "/tmp";
        while (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
        std::string pattern = base + "/PellucorSDK-XXXXXX";
        // mkdtemp makes the directory with mode 0700 under a fresh, unguessable name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            const int error = errno;
            throw fileError(Files::temporaryDirectoryUnavailable,
                "The temporary directory could not be made in " + base + ": " + std::strerror(error));
        }
        path_ = std::move(pattern);
        owner_ = ::getpid();
    }

    std::mutex mutex_;
    std::string path_;
    pid_t owner_ = 0;
};

struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

bool isValidUTF8Chunk(std::string_view bytes)
{
    // Measuring the UTF-16 length walks the whole input and flags any ill-formed sequence.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    ::u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

bool isValidUTF8(std::string_view bytes)
{
    // ICU measures in 32-bit lengths, so very large input goes in pieces cut between characters.
    constexpr std::size_t pieceSize = std::size_t { 1 } << 30U;
    while (bytes.size() > pieceSize) {
        std::size_t cut = pieceSize;
        while (cut > pieceSize - 4 && (static_cast<unsigned char>(bytes[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        if (!isValidUTF8Chunk(bytes.substr(0, cut))) {
            return false;
        }
        bytes.remove_prefix(cut);
    }
    return bytes.empty() || isValidUTF8Chunk(bytes);
}

} // namespace

std::string Files::privateTemporaryDirectory() { return PrivateDirectory::shared().path(); }

std::string Files::privateTemporaryPath(std::string_view fileName)
{
    return privateTemporaryDirectory() + "/" + std::string(fileName);
}

std::string Files::readBytes(const std::string& path)
{
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        const int error = errno;
        throw fileError(unreadable, "The file \"" + fileName(path) + "\" could not be read: " + std::strerror(error));
    }
    std::string bytes;
    char chunk[16384];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.append(chunk, count);
    }
    if (std::ferror(file.get()) != 0) {
        throw fileError(unreadable, "The file \"" + fileName(path) + "\" could not be read.");
    }
    return bytes;
}

std::string Files::readUTF8Text(const std::string& path)
{
    std::string bytes = readBytes(path);
    if (!isValidUTF8(bytes)) {
        throw fileError(notUTF8, "The file \"" + fileName(path) + "\" could not be read as UTF-8 text.");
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
