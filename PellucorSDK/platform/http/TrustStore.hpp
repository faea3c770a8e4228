#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <openssl/x509_vfy.h>

#include "PellucorSDK/platform/OpenSSLHolders.hpp"

namespace PellucorSDK::platform::http {

// The certificate authorities that a session's TLS connections trust: those of the system's bundle
// (the one libcurl would load), and those of an extra PEM file added for tests. Left to itself,
// OpenSSL reads these files through stdio, whose descriptors are not close-on-exec, so a program
// that another thread starts meanwhile would inherit them. Here the files are read through
// close-on-exec descriptors, when the first TLS connection needs them, and every connection of the
// session shares the one store. Used on the session's thread only.
class TrustStore {
public:
    // How long a store serves before the files are read again, as libcurl's own cache does.
    static constexpr std::chrono::hours lifetime{24};

    // libcurl's certificate bundle, when it names one that this process can read.
    static std::optional<std::string> systemBundlePath();

    // The store of the system's bundle (if readable) and of the extra file (if named); none when
    // there is neither, and connections then use libcurl's defaults. Reads nothing yet.
    static std::shared_ptr<TrustStore> forFiles(std::string extraCertificatesFile);

    TrustStore(std::optional<std::string> systemBundleFile, std::string extraCertificatesFile);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Whether the system's authorities are in it (else libcurl's default directory still applies).
    bool holdsSystemBundle() const noexcept { return systemBundleFile_.has_value(); }
    // The certificates and revocation lists of the files, read on first use. Throws PlatformError
    // when a file cannot be read or holds no certificate.
    X509_STORE* get();
    // Read, and longer ago than its lifetime.
    bool expired(std::chrono::steady_clock::time_point now) const noexcept
    {
        return store_ && now - loadedAt_ >= lifetime;
    }

private:
    using StoreHolder = std::unique_ptr<X509_STORE, platform::OpenSSLFree<X509_STORE_free>>;

    const std::optional<std::string> systemBundleFile_;
    const std::string extraCertificatesFile_;
    StoreHolder store_;
    std::chrono::steady_clock::time_point loadedAt_;
};

} // namespace PellucorSDK::platform::http
