// The session's trust store holds what OpenSSL's own file loading would give for the same files,
// and a file that cannot serve fails loudly instead of leaving a store that trusts less.
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <string>
#include <vector>

#include "TestKeys.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"
#include "PellucorSDK/platform/http/TrustStore.hpp"

using PellucorSDK::platform::PlatformError;
using PellucorSDK::platform::http::TrustStore;

namespace {

int objectsIn(X509_STORE* store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store)); }

// What OpenSSL loads from the files itself.
int objectsOpenSSLLoads(const std::vector<std::string>& files)
{
    X509_STORE* const store = X509_STORE_new();
    for (const auto& file : files) {
        EXPECT_EQ(X509_STORE_load_file(store, file.c_str()), 1) << file;
    }
    const int count = objectsIn(store);
    X509_STORE_free(store);
    return count;
}

} // namespace

TEST(TrustStore, HoldsWhatOpenSSLLoadsFromTheSameFiles)
{
    const std::string service = PellucorTest::keyPath("service.crt");
    const auto bundle = TrustStore::systemBundlePath();
    const auto store = TrustStore::forFiles(service);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->holdsSystemBundle(), bundle.has_value());
    if (bundle) {
        EXPECT_GT(objectsOpenSSLLoads({*bundle}), 1);
        EXPECT_EQ(objectsIn(store->get()), objectsOpenSSLLoads({*bundle, service}));
    } else {
        EXPECT_EQ(objectsIn(store->get()), 1);
    }
    EXPECT_FALSE(store->expired(std::chrono::steady_clock::now()));
    EXPECT_TRUE(store->expired(std::chrono::steady_clock::now() + TrustStore::lifetime));
    // A certificate with its key beside it, as in a merchant's PEM file.
    TrustStore merchant(std::nullopt, PellucorTest::keyPath("merchant-cert-first.pem"));
    EXPECT_EQ(objectsIn(merchant.get()), objectsOpenSSLLoads({PellucorTest::keyPath("merchant-cert-first.pem")}));
    EXPECT_FALSE(merchant.holdsSystemBundle());
}

TEST(TrustStore, AFileThatCannotServeIsAnError)
{
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"missing", PellucorTest::keyPath("no-such-file.pem")},
        {"a key, no certificate", PellucorTest::keyPath("service.key")},
        {"not PEM", PellucorTest::keyPath("passphrase.txt")},
        {"empty", "/dev/null"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TrustStore store(std::nullopt, each.file);
        EXPECT_THROW(store.get(), PlatformError);
        EXPECT_FALSE(store.expired(std::chrono::steady_clock::now() + TrustStore::lifetime)) << "nothing was read";
    }
}
