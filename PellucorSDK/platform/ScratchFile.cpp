#include "PellucorSDK/platform/ScratchFile.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/platform/PrivateDirectory.hpp"

namespace PellucorSDK::platform {

namespace {

// The names currently held, so that two holders of one name never overlap.
class NameClaims {
public:
    NameClaims() = default;
    explicit NameClaims(NameClaims* inherited) : inherited_(inherited) { }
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
    // In a forked child, the parent's claims: left as they were, never used again.
    [[maybe_unused]] NameClaims* inherited_ = nullptr;
};

// Replaced, never destroyed: calls may still run while the process exits. A child forked while
// another thread held the lock or a name would wait for ever on the parent's claims, so it starts
// with claims of its own; the parent's are left as they are, not destroyed.
std::atomic<NameClaims*> sharedClaims { nullptr };

void startAfreshInChild() noexcept { sharedClaims = new NameClaims(sharedClaims.load()); }

// Set up without any thread waiting for another (as a function-local static would): a child
// forked in the middle of the setup must not wait for a thread it does not have.
NameClaims& claims()
{
    if (NameClaims* const current = sharedClaims.load()) {
        return *current;
    }
    static std::atomic_flag handlerRegistered;
    if (!handlerRegistered.test_and_set()) {
        ::pthread_atfork(nullptr, nullptr, &startAfreshInChild);
    }
    auto* const fresh = new NameClaims;
    NameClaims* published = nullptr;
    if (!sharedClaims.compare_exchange_strong(published, fresh)) {
        delete fresh;
        return *published;
    }
    return *fresh;
}

} // namespace

ScratchFile::ScratchFile(std::string fileName) : fileName_(std::move(fileName))
{
    claims().claim(fileName_);
    try {
        directory_ = PrivateDirectory::current();
        path_ = directory_->path() + "/" + fileName_;
    } catch (const PlatformError&) {
        // No directory: path() stays empty and create() fails.
    } catch (...) {
        claims().release(fileName_);
        throw;
    }
}

ScratchFile::~ScratchFile()
{
    remove();
    claims().release(fileName_);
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
