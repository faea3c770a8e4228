#pragma once

#include <string_view>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

// The two named values of a reply's responseCode. The library itself compares nothing with them.
class PELLUCOR_API ResponseCode {
public:
    static constexpr std::string_view success = "00";
    static constexpr std::string_view failed = "99";

    ResponseCode() = delete;
};

} // namespace PellucorSDK
