#include "PellucorSDK/platform/HMAC.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "PellucorSDK/platform/ForkGuard.hpp"

namespace PellucorSDK::platform {

HMAC::SHA256Digest HMAC::sha256(std::string_view key, std::string_view data)
{
    const ForkGuard forkGuard;
    // A non-null key pointer even for the empty key, which libcrypto would otherwise refuse.
    static constexpr unsigned char emptyKey = 0;
    const auto* keyBytes = key.empty() ? &emptyKey : reinterpret_cast<const unsigned char*>(key.data());
    SHA256Digest digest {};
    std::size_t length = 0;
    const auto* result = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyBytes, key.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), digest.size(), &length);
    if (result == nullptr || length != sha256Length) {
        // Only reachable when libcrypto itself is broken (no SHA-256 provider, no memory).
        throw std::runtime_error("HMAC-SHA256 is unavailable");
    }
    return digest;
}

} // namespace PellucorSDK::platform
