#include "PellucorSDK/platform/ScratchFile.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"

namespace PellucorSDK::platform {

namespace {

// The names currently held, so that two holders of one name never overlap.
class NameClaims {
public:
    static NameClaims& shared()
    {
        static NameClaims claims;
        return claims;
    }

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

std::string pathInPrivateDirectory(const std::string& fileName)
{
    try {
        return Files::privateTemporaryPath(fileName);
    } catch (const PlatformError&) {
        return {};
    }
}

} // namespace

ScratchFile::ScratchFile(std::string fileName)
    : fileName_(std::move(fileName)), path_(pathInPrivateDirectory(fileName_))
{
    NameClaims::shared().claim(fileName_);
}

ScratchFile::~ScratchFile()
{
    remove();
    NameClaims::shared().release(fileName_);
}

void ScratchFile::remove() noexcept
{
    if (!path_.empty() && !removed_) {
        Files::remove(path_);
        removed_ = true;
    }
}

} // namespace PellucorSDK::platform
