#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "PellucorSDK/platform/FileDescriptor.hpp"
#include "PellucorSDK/platform/PerProcess.hpp"

namespace PellucorSDK::platform {

// The process's own scratch directory, made with mkdtemp (mode 0700) inside $TMPDIR, else /tmp
// (a relative $TMPDIR is taken from the working directory at that moment).
// Files in it are made, read and removed through a descriptor opened on the directory when it was
// made, so they always land in that directory, whatever later happens to its name.
//
// At exit, in its step (ProcessLifetime::ExitStep::removeScratchFiles, once the main queue's tasks
// have finished), the files still there are removed, then the directory, and no new directory or
// file is made in this process from then on. A forked child starts without one: it makes its own and
// never touches its parent's.
class PrivateDirectory {
public:
    // The directory in use, while its name still leads to it as a directory of ours: a real
    // directory (not a link), owned by the effective user, with no group or other permission.
    // Otherwise (none yet, or a tmp cleaner removed it and someone made the name again) a new one.
    // Throws PlatformError (Files::errorDomain, temporaryDirectoryUnavailable) when none can be
    // made, and once the scratch files have been removed at exit.
    static std::shared_ptr<const PrivateDirectory> current();

    const std::string& path() const noexcept { return path_; }

    // A new file of that name, open for writing only, mode 0600, closed on exec. A leftover of
    // the name (a link included, which is never followed) is removed first. Not valid on failure,
    // with errno telling why, and always once the scratch files have been removed at exit.
    FileDescriptor createFile(const std::string& name) const;
    // The file of that name, open for reading; a link is not followed. Not valid on failure.
    FileDescriptor openFile(const std::string& name) const noexcept;
    // Removes the file of that name; false when it could not be removed (for example, it was not there).
    bool removeFile(const std::string& name) const noexcept;

    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    ~PrivateDirectory() = default;

private:
    struct Identity {
        dev_t device;
        ino_t inode;
    };

    PrivateDirectory(FileDescriptor descriptor, std::string path, Identity identity) noexcept;

    // The process-wide part: the directory in use and the files made in it, never destroyed.
    // Calls may still run while the process exits. The parent's state may be locked by a thread
    // that a forked child does not have, and its directory is the parent's to remove: the child
    // leaves both alone and starts with nothing.
    struct State;
    static PerProcess<State> sharedState;
    static State& state();
    static void removeAtExit() noexcept;
    static std::shared_ptr<const PrivateDirectory> make();
    // Whether the path still names this directory, and the directory is still ours alone.
    bool stillOurs() const noexcept;

    FileDescriptor descriptor_;
    std::string path_;
    Identity identity_;
};

} // namespace PellucorSDK::platform
