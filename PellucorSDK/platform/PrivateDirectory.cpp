#include "PellucorSDK/platform/PrivateDirectory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK::platform {

struct PrivateDirectory::State {
    State() = default;
    // A forked child's: no directory yet. Closed only if the child is exiting (the thread that
    // forked was running the exit), whose scratch files step may already be over.
    State(const State& parent, ForkedChild) : closed(parent.closed && ProcessLifetime::exiting()) {}

    std::mutex mutex;
    std::shared_ptr<const PrivateDirectory> current;
    // Files made and not yet removed, by the directory they are in.
    std::multimap<const PrivateDirectory*, std::string> files;
    // Set at exit: nothing new is made from then on.
    bool closed = false;
};

namespace {

PlatformError unavailable(const std::string& description)
{
    return PlatformError(std::string(Files::errorDomain), Files::temporaryDirectoryUnavailable, description);
}

// $TMPDIR, else /tmp, as an absolute path: the host may change its working directory later.
std::string temporaryBase()
{
    const char* environment = std::getenv("TMPDIR");
    std::string base = environment != nullptr && *environment != '\0' ? environment : "/tmp";
    if (base.front() != '/') {
        std::error_code error;
        const auto workingDirectory = std::filesystem::current_path(error);
        if (error) {
            throw unavailable("The temporary directory " + base + " is relative, and the working directory is unknown: " +
                              error.message());
        }
        base = (workingDirectory / base).string();
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

// A real directory of the effective user that no one else may enter.
bool isOursAlone(const struct stat& status) noexcept
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

PerProcess<PrivateDirectory::State> PrivateDirectory::sharedState;

PrivateDirectory::State& PrivateDirectory::state()
{
    static std::atomic_flag exitHookAdded;
    ProcessLifetime::atExitOnce(exitHookAdded, ProcessLifetime::ExitStep::removeScratchFiles, &PrivateDirectory::removeAtExit);
    return sharedState.get();
}

void PrivateDirectory::removeAtExit() noexcept
{
    State& shared = state();
    const std::scoped_lock lock(shared.mutex);
    shared.closed = true;
    for (const auto& [directory, name] : shared.files) {
        ::unlinkat(directory->descriptor_.get(), name.c_str(), 0);
    }
    shared.files.clear();
    if (shared.current && shared.current->stillOurs()) {
        ::rmdir(shared.current->path_.c_str());
    }
}

PrivateDirectory::PrivateDirectory(FileDescriptor descriptor, std::string path, Identity identity) noexcept
    : descriptor_(std::move(descriptor)), path_(std::move(path)), identity_(identity)
{
}

std::shared_ptr<const PrivateDirectory> PrivateDirectory::current()
{
    State& shared = state();
    const std::scoped_lock lock(shared.mutex);
    if (shared.closed) {
        throw unavailable("The temporary directory is no longer available: the process is exiting");
    }
    if (!shared.current || !shared.current->stillOurs()) {
        shared.current = make();
    }
    return shared.current;
}

std::shared_ptr<const PrivateDirectory> PrivateDirectory::make()
{
    const std::string base = temporaryBase();
    std::string path = base + "/PellucorSDK-XXXXXX";
    // mkdtemp makes the directory with mode 0700 under a fresh, unguessable name.
    if (::mkdtemp(path.data()) == nullptr) {
        const int error = errno;
        throw unavailable("The temporary directory could not be made in " + base + ": " + std::strerror(error));
    }
    // What the name leads to is checked once more through the descriptor: where others may write
    // in the base, the name could have been swapped in between.
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !isOursAlone(status)) {
        throw unavailable("The temporary directory made in " + base + " could not be opened as our own");
    }
    return std::shared_ptr<const PrivateDirectory>(
        new PrivateDirectory(std::move(descriptor), std::move(path), Identity { status.st_dev, status.st_ino }));
}

bool PrivateDirectory::stillOurs() const noexcept
{
    struct stat named {};
    struct stat opened {};
    return ::lstat(path_.c_str(), &named) == 0 && isOursAlone(named) && named.st_dev == identity_.device
        && named.st_ino == identity_.inode && ::fstat(descriptor_.get(), &opened) == 0 && opened.st_nlink > 0;
}

FileDescriptor PrivateDirectory::createFile(const std::string& name) const
{
    State& shared = state();
    const std::scoped_lock lock(shared.mutex);
    if (shared.closed) {
        errno = ECANCELED;
        return FileDescriptor();
    }
    const auto entry = shared.files.emplace(this, name);
    ::unlinkat(descriptor_.get(), name.c_str(), 0);
    FileDescriptor file(
        ::openat(descriptor_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        const int error = errno;
        shared.files.erase(entry);
        errno = error;
    }
    return file;
}

FileDescriptor PrivateDirectory::openFile(const std::string& name) const noexcept
{
    return FileDescriptor(::openat(descriptor_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

bool PrivateDirectory::removeFile(const std::string& name) const noexcept
{
    State& shared = state();
    const std::scoped_lock lock(shared.mutex);
    const auto [first, last] = shared.files.equal_range(this);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == name) {
            shared.files.erase(entry);
            break;
        }
    }
    return ::unlinkat(descriptor_.get(), name.c_str(), 0) == 0;
}

} // namespace PellucorSDK::platform
