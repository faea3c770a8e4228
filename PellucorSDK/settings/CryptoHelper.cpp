#include "PellucorSDK/settings/CryptoHelper.hpp"

#include "PellucorSDK/platform/HMAC.hpp"

namespace PellucorSDK {

namespace {

std::string lowercaseHex(const platform::HMAC::SHA256Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        hex.push_back(digits[byte >> 4U]);
        hex.push_back(digits[byte & 0x0FU]);
    }
    return hex;
}

} // namespace

std::string CryptoHelper::hmacSHA256Hex(std::string_view key, std::string_view text)
{
    return lowercaseHex(platform::HMAC::sha256(key, text));
}

} // namespace PellucorSDK
