/*
 * Builds a PlatformError, moving its domain and description strings into the members.
 */
#include "PellucorSDK/platform/PlatformError.hpp"

#include <utility>

namespace PellucorSDK::platform {

// Strings are taken by value, so callers may move temporaries in without a copy.
PlatformError::PlatformError(std::string domain, long code, std::string localizedDescription)
    : domain_(std::move(domain)), code_(code), description_(std::move(localizedDescription))
{
}

} // namespace PellucorSDK::platform
