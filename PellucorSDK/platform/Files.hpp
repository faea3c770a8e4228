#pragma once

#include <string>
#include <string_view>

#include "PellucorSDK/platform/FileDescriptor.hpp"

namespace PellucorSDK::platform {

// The file facilities the library needs: its private temporary directory, whole-file reads,
// removal and the wall-clock time. Read failures throw PlatformError in `errorDomain`.
class Files {
public:
    static constexpr std::string_view errorDomain = "PellucorSDK.Files";
    // Codes of the errors in `errorDomain`.
    enum ErrorCode : long {
        temporaryDirectoryUnavailable = 1,
        unreadable = 2,
        notUTF8 = 3,
    };

    Files() = delete;

    // The path of the directory only this process may use (PrivateDirectory): made on first use
    // inside $TMPDIR, else /tmp, and made anew when its name no longer leads to it.
    static std::string privateTemporaryDirectory();
    // The directory above joined with one file name.
    static std::string privateTemporaryPath(std::string_view fileName);

    // The whole file as bytes.
    static std::string readBytes(const std::string& path);
    // The whole file as text; content that is not valid UTF-8 is an error (code notUTF8).
    static std::string readUTF8Text(const std::string& path);
    // The same for a file already opened for reading; `name` names it in the error's description.
    // A descriptor that is not valid is the failed open (errno telling why): an unreadable file.
    static std::string readBytes(const FileDescriptor& file, std::string_view name);
    static std::string readUTF8Text(const FileDescriptor& file, std::string_view name);
    // Removes the file; false when it could not be removed (for example, it was not there).
    static bool remove(const std::string& path) noexcept;

    // Seconds since 1970-01-01 00:00 UTC, with the clock's sub-second part.
    static double secondsSince1970() noexcept;
};

} // namespace PellucorSDK::platform
