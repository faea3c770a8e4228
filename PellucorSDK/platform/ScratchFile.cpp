#include "PellucorSDK/platform/ScratchFile.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/PerProcess.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/platform/PrivateDirectory.hpp"

namespace PellucorSDK::platform {

namespace {

// The names currently held, so that two holders of one name never overlap.
class NameClaims {
public:
    NameClaims() = default;
    NameClaims(const NameClaims&) = delete;
    NameClaims& operator=(const NameClaims&) = delete;

    void claim(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !held_.contains(name); });
        held_.insert(name);
    }

    void release(const std::string& name)
    {
        {
            const std::scoped_lock lock(mutex_);
            held_.erase(name);
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> held_;
};

// A child forked while another thread held the lock or a name would wait for ever on the
// parent's claims, so it starts with claims of its own.
PerProcess<NameClaims> claims;

} // namespace

ScratchFile::ScratchFile(std::string fileName) : fileName_(std::move(fileName))
{
    claims.get().claim(fileName_);
    try {
        directory_ = PrivateDirectory::current();
        path_ = directory_->path() + "/" + fileName_;
    } catch (const PlatformError&) {
        // No directory: path() stays empty and create() fails.
    } catch (...) {
        claims.get().release(fileName_);
        throw;
    }
}

ScratchFile::~ScratchFile()
{
    remove();
    claims.get().release(fileName_);
}

FileDescriptor ScratchFile::create()
{
    if (!directory_) {
        errno = ENOENT;
        return FileDescriptor();
    }
    return directory_->createFile(fileName_);
}

FileDescriptor ScratchFile::openForReading() const noexcept
{
    if (!directory_) {
        errno = ENOENT;
        return FileDescriptor();
    }
    return directory_->openFile(fileName_);
}

std::string ScratchFile::readBytes() const { return Files::readBytes(openForReading(), fileName_); }

std::string ScratchFile::readUTF8Text() const { return Files::readUTF8Text(openForReading(), fileName_); }

void ScratchFile::remove() noexcept
{
    if (directory_ && !removed_) {
        directory_->removeFile(fileName_);
        removed_ = true;
    }
}

} // namespace PellucorSDK::platform
