#pragma once

#include <string>

namespace PellucorSDK::platform {

// A short-lived file of a given name in the process's private temporary directory. Only one
// ScratchFile of a name exists at a time: making one waits while another holds the name. The
// file is removed when the holder ends, so no path leaves it behind.
class ScratchFile {
public:
    explicit ScratchFile(std::string fileName);
    ~ScratchFile();

    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // The full path; empty when the private temporary directory could not be made.
    const std::string& path() const noexcept { return path_; }

    // Removes the file now; the destructor then has nothing left to do.
    void remove() noexcept;

private:
    std::string fileName_;
    std::string path_;
    bool removed_ = false;
};

} // namespace PellucorSDK::platform
