#include "PellucorSDK/platform/http/TrustStore.hpp"

#include <unistd.h>

#include <new>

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

PlatformError unusable(const std::string& what)
{
    return PlatformError(std::string(Files::errorDomain), Files::unreadable, what + " holds no certificate.");
}

// Adds every certificate and revocation list of the PEM text, as OpenSSL does for a file; gives
// how many. What OpenSSL notes of unreadable parts is dropped, so that it never shows up as the
// error of a later TLS call on this thread.
int addPEM(X509_STORE* store, std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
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

} // namespace

std::optional<std::string> TrustStore::systemBundlePath()
{
    const curl_version_info_data* const info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->cainfo == nullptr || ::access(info->cainfo, R_OK) != 0) {
        return std::nullopt;
    }
    return std::string(info->cainfo);
}

std::shared_ptr<const TrustStore> TrustStore::load(const std::string& extraCertificatesFile)
{
    const auto bundlePath = systemBundlePath();
    if (!bundlePath && extraCertificatesFile.empty()) {
        return nullptr;
    }
    const std::string bundle = bundlePath ? Files::readBytes(*bundlePath) : std::string();
    const std::string extra = extraCertificatesFile.empty() ? std::string() : Files::readBytes(extraCertificatesFile);
    if (!extraCertificatesFile.empty() && extra.empty()) {
        throw unusable("The file \"" + extraCertificatesFile + "\"");
    }
    return std::make_shared<const TrustStore>(bundle, extra);
}

TrustStore::TrustStore(std::string_view systemBundle, std::string_view extraCertificates)
    : holdsSystemBundle_(!systemBundle.empty()), loadedAt_(std::chrono::steady_clock::now())
{
    const ForkGuard section;
    StoreHolder store(X509_STORE_new());
    if (!store) {
        throw std::bad_alloc();
    }
    if (holdsSystemBundle_ && addPEM(store.get(), systemBundle) == 0) {
        throw unusable("The system's certificate bundle");
    }
    if (!extraCertificates.empty() && addPEM(store.get(), extraCertificates) == 0) {
        throw unusable("The extra certificate file");
    }
    // As libcurl sets up a store of its own: issuers from the store come first, and an
    // intermediate authority in it is trusted as an anchor.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    store_ = std::move(store);
}

TrustStore::~TrustStore()
{
    // Freeing certificates may take OpenSSL's locks.
    const ForkGuard section;
    store_.reset();
}

} // namespace PellucorSDK::platform::http
