#pragma once

#include <exception>
#include <string>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/platform/JSON.hpp"

namespace PellucorSDK::platform {

// A value that the JSON writer refuses (a non-finite number, text that is not UTF-8).
class PELLUCOR_API EncodingError : public std::exception {
public:
    EncodingError(CodingPath codingPath, std::string debugDescription);

    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    CodingPath codingPath_;
    std::string debugDescription_;
    std::string description_;
};

} // namespace PellucorSDK::platform
