#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace PellucorSDK::platform {

// Owners of OpenSSL objects: each frees its object with the matching OpenSSL call.
template <auto Free>
struct OpenSSLFree {
    template <class Object>
    void operator()(Object* object) const noexcept
    {
        Free(object);
    }
};

// sk_X509_free is a macro, so it needs a function of its own to be a deleter.
inline void freeX509StackOnly(STACK_OF(X509) * stack) noexcept { sk_X509_free(stack); }

using BIOHolder = std::unique_ptr<BIO, OpenSSLFree<BIO_free>>;
using X509Holder = std::unique_ptr<X509, OpenSSLFree<X509_free>>;
// The stack only borrows its certificates; each certificate has a holder of its own.
using X509StackHolder = std::unique_ptr<STACK_OF(X509), OpenSSLFree<freeX509StackOnly>>;
using PrivateKeyHolder = std::unique_ptr<EVP_PKEY, OpenSSLFree<EVP_PKEY_free>>;
using PKCS7Holder = std::unique_ptr<PKCS7, OpenSSLFree<PKCS7_free>>;

} // namespace PellucorSDK::platform
