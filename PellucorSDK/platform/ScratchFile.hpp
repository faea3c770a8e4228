#pragma once

#include <memory>
#include <string>

#include "PellucorSDK/platform/FileDescriptor.hpp"

namespace PellucorSDK::platform {

class PrivateDirectory;

// A short-lived file of a given name in the process's private directory (PrivateDirectory). Only
// one ScratchFile of a name exists at a time: making one waits while another holds the name. The
// file is made new with mode 0600 and never through a link, read back from the same directory,
// and removed when the holder ends, so no path leaves it behind.
class ScratchFile {
public:
    explicit ScratchFile(std::string fileName);
    ~ScratchFile();

    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // The full path; empty when the private directory could not be had.
    const std::string& path() const noexcept { return path_; }

    // Makes the file, removing a leftover of the name first, and opens it for writing only.
    // Not valid when it cannot be made (no private directory, or the scratch files have been removed at exit).
    FileDescriptor create();
    // The whole file as bytes or as UTF-8 text; throws PlatformError as Files' reads do.
    std::string readBytes() const;
    std::string readUTF8Text() const;

    // Removes the file now; the destructor then has nothing left to do.
    void remove() noexcept;

private:
    FileDescriptor openForReading() const noexcept;

    std::string fileName_;
    std::shared_ptr<const PrivateDirectory> directory_;
    std::string path_;
    bool removed_ = false;
};

} // namespace PellucorSDK::platform
