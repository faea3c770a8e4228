#include "PellucorSDK/platform/http/TrustStore.hpp"

#include <unistd.h>

#include <new>
#include <string_view>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"

namespace PellucorSDK::platform::http {

namespace {

void freeInfos(STACK_OF(X509_INFO) * infos) noexcept { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
using InfoStackHolder = std::unique_ptr<STACK_OF(X509_INFO), OpenSSLFree<freeInfos>>;

// Adds every certificate and revocation list of the PEM text, as OpenSSL does for a file; gives
// how many. What OpenSSL notes of unreadable parts is dropped, so that it never shows up as the
// error of a later TLS call on this thread.
int addPEM(X509_STORE* store, std::string_view text)
{
    ERR_set_mark();
    const BIOHolder bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const InfoStackHolder infos(bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    int added = 0;
    for (int index = 0; infos && index < sk_X509_INFO_num(infos.get()); ++index) {
        const X509_INFO* const info = sk_X509_INFO_value(infos.get(), index);
        added += info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1 ? 1 : 0;
        added += info->crl != nullptr && X509_STORE_add_crl(store, info->crl) == 1 ? 1 : 0;
    }
    ERR_pop_to_mark();
    return added;
}

// Reads the file (close-on-exec) and adds what it holds; a file without a certificate is an error.
void addFile(X509_STORE* store, const std::string& path)
{
    if (addPEM(store, Files::readBytes(path)) == 0) {
        throw PlatformError(std::string(Files::errorDomain), Files::unreadable,
                            "The file \"" + path + "\" holds no certificate.");
    }
}

} // namespace

std::optional<std::string> TrustStore::systemBundlePath()
{
    const curl_version_info_data* const info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->cainfo == nullptr || ::access(info->cainfo, R_OK) != 0) {
        return std::nullopt;
    }
    return std::string(info->cainfo);
}

std::shared_ptr<TrustStore> TrustStore::forFiles(std::string extraCertificatesFile)
{
    auto bundle = systemBundlePath();
    if (!bundle && extraCertificatesFile.empty()) {
        return nullptr;
    }
    return std::make_shared<TrustStore>(std::move(bundle), std::move(extraCertificatesFile));
}

TrustStore::TrustStore(std::optional<std::string> systemBundleFile, std::string extraCertificatesFile)
    : systemBundleFile_(std::move(systemBundleFile)), extraCertificatesFile_(std::move(extraCertificatesFile))
{
}

TrustStore::~TrustStore()
{
    // Freeing certificates may take OpenSSL's locks.
    const ForkGuard section;
    store_.reset();
}

X509_STORE* TrustStore::get()
{
    if (store_) {
        return store_.get();
    }
    // A TLS connection asks for the store inside libcurl's section anyway; reading a local file
    // there is bounded.
    const ForkGuard section;
    StoreHolder store(X509_STORE_new());
    if (!store) {
        throw std::bad_alloc();
    }
    if (systemBundleFile_) {
        addFile(store.get(), *systemBundleFile_);
    }
    if (!extraCertificatesFile_.empty()) {
        addFile(store.get(), extraCertificatesFile_);
    }
    // As libcurl sets up a store of its own: issuers from the store come first, and an
    // intermediate authority in it is trusted as an anchor.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    store_ = std::move(store);
    loadedAt_ = std::chrono::steady_clock::now();
    return store_.get();
}

} // namespace PellucorSDK::platform::http
