#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace PellucorSDK::platform {

// Keyed hashing over libcrypto.
class HMAC {
public:
    static constexpr std::size_t sha256Length = 32;
    using SHA256Digest = std::array<unsigned char, sha256Length>;

    HMAC() = delete;

    // HMAC-SHA256 of the bytes of `data` keyed with the bytes of `key` (RFC 2104).
    static SHA256Digest sha256(std::string_view key, std::string_view data);
};

} // namespace PellucorSDK::platform
