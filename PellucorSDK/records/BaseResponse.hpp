#pragma once

#include <optional>
#include <string>

#include "PellucorSDK/Export.h"

namespace PellucorSDK {

namespace platform {
class JSONEncoder;
class JSONDecoder;
} // namespace platform

class ResponseChecksumAccess;

// The members every reply shares, for the app to decode a reply of its own. A value made only by
// decoding.
class PELLUCOR_API BaseResponse {
public:
    std::optional<std::string> responseCode; // "response_code"
    std::optional<std::string> responseDesc; // "response_message"

    // One JSON object of the present members; absent ones are left out.
    void encode(platform::JSONEncoder& encoder) const;
    // Missing keys and nulls stay absent; a member of another JSON type throws
    // platform::DecodingError. Unknown keys are ignored.
    static BaseResponse decode(const platform::JSONDecoder& decoder);

private:
    friend class ResponseChecksumAccess;

    BaseResponse() = default;

    std::optional<std::string> checksum_; // "checksum"
};

} // namespace PellucorSDK
