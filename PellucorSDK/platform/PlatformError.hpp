#pragma once

#include <exception>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK::platform {

// An error object with a domain, a numeric code and a localized description (what()).
class PELLUCOR_API PlatformError : public std::exception {
public:
    PlatformError(std::string domain, long code, std::string localizedDescription);

    const std::string& domain() const noexcept { return domain_; }
    long code() const noexcept { return code_; }
    const std::string& localizedDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_;
    long code_;
    std::string description_;
};

} // namespace PellucorSDK::platform
