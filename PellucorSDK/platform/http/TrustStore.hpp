#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/x509_vfy.h>

#include "PellucorSDK/platform/OpenSSLHolders.hpp"

namespace PellucorSDK::platform::http {

// The certificate authorities that a session's connections trust: those of the system's bundle
// (the one libcurl would load), and those of an extra PEM file added for tests. Left to itself,
// OpenSSL reads these files through stdio, whose descriptors are not close-on-exec, so a program
// that another thread starts meanwhile would inherit them. Here the files are read through
// close-on-exec descriptors, parsed once, and every connection of the session shares the store.
class TrustStore {
public:
    // How long a store serves before the files are read again, as libcurl's own cache does.
    static constexpr std::chrono::hours lifetime{24};

    // libcurl's certificate bundle, when it names one that this process can read.
    static std::optional<std::string> systemBundlePath();

    // Reads the system's bundle (if readable) and the extra file (if named). None when there is
    // neither: connections then use libcurl's defaults. Throws PlatformError when a file cannot be
    // read or holds no certificate.
    static std::shared_ptr<const TrustStore> load(const std::string& extraCertificatesFile);

    // The certificates (and revocation lists) of both PEM texts; either may be empty, but not both.
    TrustStore(std::string_view systemBundle, std::string_view extraCertificates);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    X509_STORE* get() const noexcept { return store_.get(); }
    // Whether the system's authorities are in it (else libcurl's default directory still applies).
    bool holdsSystemBundle() const noexcept { return holdsSystemBundle_; }
    bool expired(std::chrono::steady_clock::time_point now) const noexcept { return now - loadedAt_ >= lifetime; }

private:
    using StoreHolder = std::unique_ptr<X509_STORE, platform::OpenSSLFree<X509_STORE_free>>;

    StoreHolder store_;
    bool holdsSystemBundle_;
    std::chrono::steady_clock::time_point loadedAt_;
};

} // namespace PellucorSDK::platform::http
