/*
 * Checks the process-wide settings singleton, which every test in this program changes in turn, so
 * test order matters. The first test must see it untouched, and each later test overwrites
 * whatever earlier ones left. The service facade writes through to those settings when it is built
 * and on each setter, while its own getters keep its own values. The endpoint URL follows the
 * production flag unless a testing override replaces one side. Secret fields come back wrapped, so
 * textOf unwraps them before comparing, and the file also pins the error-kind numbering and the
 * exported version symbols.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/settings/Configuration.hpp"

using PellucorSDK::Configuration;
using PellucorSDK::ErrorEvent;
using PellucorSDK::PellucorSDKService;
using PellucorSDK::platform::SecretText;

namespace {

// Turns an optional SecretText into an optional copy of its text, so EXPECT_EQ can compare it with
// a literal. An absent secret stays absent rather than becoming an empty string.
std::optional<std::string> textOf(const std::optional<SecretText>& secret)
{
    return secret ? std::optional<std::string>(secret->text()) : std::nullopt;
}

} // namespace

// Runs first in this program: nothing has touched the shared settings yet.
TEST(Configuration, FirstAccessIsEmptyAndSharedAcrossThreads)
{
    // Eight threads race on the first call to shared(). Each stores the address it got in its own
    // slot, so no two threads write the same element.
    std::vector<Configuration*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // The lambda captures its slot by reference. This is sound because seen is never resized
        // before the joins.
        threads.emplace_back([&slot] { slot = &Configuration::shared(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Every address must equal the one the main thread gets now, so the race still produced a
    // single instance.
    for (auto* instance : seen) {
        EXPECT_EQ(instance, &Configuration::shared());
    }
    const auto& settings = Configuration::shared();
    // Before any configure call, production is false and every optional field is absent.
    EXPECT_FALSE(settings.production());
    EXPECT_FALSE(settings.baseURL());
    EXPECT_FALSE(settings.checksumKey());
    EXPECT_FALSE(settings.publicKey());
    EXPECT_FALSE(settings.privateKey());
    EXPECT_FALSE(settings.passphrase());
}

TEST(Configuration, EndpointsAreHttpsWithTheirPathsAndNoTrailingSlash)
{
    // Each endpoint is built by pasting a host macro between the scheme and a fixed path. The
    // production path has an extra leading segment that the test path lacks, and neither ends in a
    // slash.
    EXPECT_EQ(Configuration::productionEndpoint(), "https://" PELLUCOR_PRODUCTION_HOST "/merchanttranslation/api/merchantenc");
    EXPECT_EQ(Configuration::testEndpoint(), "https://" PELLUCOR_TEST_HOST "/api/merchantenc");
    // Distinct hosts make sure that switching the flag really changes the host and not only the
    // path.
    EXPECT_NE(std::string(PELLUCOR_PRODUCTION_HOST), std::string(PELLUCOR_TEST_HOST));
}

TEST(Configuration, ConfigureStoresTextsUnchangedAndFollowsTheFlagBothWays)
{
    auto& settings = Configuration::shared();
    // An empty checksum key is stored as a present empty text, not as absent: textOf gives "" here
    // rather than nullopt.
    settings.configure(true, "", "pub", "priv", "pass");
    EXPECT_TRUE(settings.production());
    EXPECT_EQ(settings.baseURL(), Configuration::productionEndpoint());
    EXPECT_EQ(textOf(settings.checksumKey()), "");
    // Unlike the secret fields, the public key is compared without textOf.
    EXPECT_EQ(settings.publicKey(), "pub");
    EXPECT_EQ(textOf(settings.privateKey()), "priv");
    EXPECT_EQ(textOf(settings.passphrase()), "pass");

    // Configuring again with the flag false replaces every field and moves baseURL to the test
    // endpoint, so the flag is followed in both directions.
    settings.configure(false, "k2", "pub2", "priv2", "pass2");
    EXPECT_FALSE(settings.production());
    EXPECT_EQ(settings.baseURL(), Configuration::testEndpoint());
    EXPECT_EQ(textOf(settings.checksumKey()), "k2");
    EXPECT_EQ(settings.publicKey(), "pub2");
    EXPECT_EQ(textOf(settings.privateKey()), "priv2");
    EXPECT_EQ(textOf(settings.passphrase()), "pass2");
}

TEST(PellucorSDKService, InitializerAndSettersWriteThroughAndSwitchTheEndpoint)
{
    // Building the facade configures the shared settings at once, and its own getters return plain
    // texts.
    PellucorSDKService service(true, "ck", "pk", "sk", "pp");
    const auto& settings = Configuration::shared();
    EXPECT_TRUE(service.production());
    EXPECT_EQ(service.checksumKey(), "ck");
    EXPECT_EQ(service.publicKey(), "pk");
    EXPECT_EQ(service.privateKey(), "sk");
    EXPECT_EQ(service.passphrase(), "pp");
    EXPECT_EQ(settings.baseURL(), Configuration::productionEndpoint());

    // setProduction writes through: both the facade and the settings report false, and baseURL
    // moves with the flag each time.
    service.setProduction(false);
    EXPECT_FALSE(service.production());
    EXPECT_FALSE(settings.production());
    EXPECT_EQ(settings.baseURL(), Configuration::testEndpoint());
    service.setProduction(true);
    EXPECT_EQ(settings.baseURL(), Configuration::productionEndpoint());

    // Each setter updates only its own field in the shared settings.
    service.setChecksumKey("ck2");
    service.setPublicKey("pk2");
    service.setPrivateKey("sk2");
    service.setPassphrase("pp2");
    EXPECT_EQ(textOf(settings.checksumKey()), "ck2");
    EXPECT_EQ(settings.publicKey(), "pk2");
    EXPECT_EQ(textOf(settings.privateKey()), "sk2");
    EXPECT_EQ(textOf(settings.passphrase()), "pp2");
}

TEST(PellucorSDKService, TheLastWriterWinsWhileEachCopyKeepsItsOwnGetters)
{
    // The copy starts with the original's values. A setter on the copy writes to the shared
    // settings but leaves the original's getter unchanged.
    const PellucorSDKService first(false, "first-key", "first-pub", "first-priv", "first-pass");
    PellucorSDKService copy = first;
    copy.setChecksumKey("copy-key");
    EXPECT_EQ(first.checksumKey(), "first-key");
    EXPECT_EQ(textOf(Configuration::shared().checksumKey()), "copy-key");

    // Building a second facade overwrites the shared settings, here with production true. The
    // first facade still answers from its own values.
    const PellucorSDKService second(true, "second-key", "second-pub", "second-priv", "second-pass");
    EXPECT_EQ(first.publicKey(), "first-pub");
    EXPECT_EQ(Configuration::shared().publicKey(), "second-pub");
    EXPECT_EQ(Configuration::shared().baseURL(), Configuration::productionEndpoint());
}

TEST(ErrorEvent, CasesInOrderAndOnlyCustomCarriesAMessage)
{
    using Kind = ErrorEvent::Kind;
    // Lists every kind in declaration order, and each must convert to its index, 0 through 9.
    const Kind kinds[] = {Kind::custom, Kind::parsing, Kind::request, Kind::response, Kind::invalidPath,
                          Kind::unexpected, Kind::encryption, Kind::decryption, Kind::noInternetConnection,
                          Kind::lostInternetConnection};
    for (int index = 0; index < 10; ++index) {
        EXPECT_EQ(static_cast<int>(kinds[index]), index);
        // Each kind converts implicitly to an event without a message, custom included.
        const ErrorEvent event = kinds[index];
        EXPECT_FALSE(event.message());
    }
    // custom built from nullopt keeps the custom kind and has no message, while one built from
    // text carries that text.
    const ErrorEvent absent = ErrorEvent::custom(std::nullopt);
    EXPECT_EQ(absent.kind(), Kind::custom);
    EXPECT_FALSE(absent.message());
    const ErrorEvent withText = ErrorEvent::custom("boom");
    EXPECT_EQ(withText.message(), "boom");
}

TEST(Version, SymbolsHoldTheExactValues)
{
    EXPECT_EQ(PellucorSDKVersionNumber, 1.0);
    const unsigned char expected[] = "@(#)PROGRAM:PellucorSDK  PROJECT:PellucorSDK-1\n";
    // sizeof counts the terminating zero byte, so the comparison also requires the exported symbol
    // to end with a NUL exactly there.
    EXPECT_EQ(sizeof(expected), 48u);
    EXPECT_EQ(0, std::memcmp(PellucorSDKVersionString, expected, sizeof(expected)));
}

TEST(Configuration, EndpointOverrideReplacesOneSideAndCanBeLifted)
{
    auto& settings = Configuration::shared();
    // The override replaces only the test-side URL. It is set before configure, so configure
    // already picks it up.
    Configuration::overrideEndpointForTesting(false, "https://127.0.0.1:1/api/merchantenc");
    settings.configure(false, "k", "p", "s", "pp");
    EXPECT_EQ(settings.baseURL(), "https://127.0.0.1:1/api/merchantenc");
    // Switching to production gives the real production endpoint, so the override leaves the other
    // side alone.
    settings.selectEndpoint(true);
    EXPECT_EQ(settings.baseURL(), Configuration::productionEndpoint());
    // Passing nullopt lifts the override. selectEndpoint then recomputes baseURL, which returns to
    // the real test endpoint.
    Configuration::overrideEndpointForTesting(false, std::nullopt);
    settings.selectEndpoint(false);
    EXPECT_EQ(settings.baseURL(), Configuration::testEndpoint());
}

// The key material is stored once: the facade and the settings share it, a reader's snapshot
// shares it too, and a snapshot keeps its text after the settings have moved on.
TEST(PellucorSDKService, KeyMaterialIsStoredOnceAndSharedWithTheSettings)
{
    PellucorSDKService service(false, "a-checksum-key-of-some-length", "pk", "a-private-key-text-of-some-length",
                               "a-passphrase-of-some-length");
    const auto& settings = Configuration::shared();
    // Equal data pointers, not just equal texts, show that the facade's getter and the settings'
    // SecretText view one buffer.
    EXPECT_EQ(settings.checksumKey()->view().data(), service.checksumKey().data());
    EXPECT_EQ(settings.privateKey()->view().data(), service.privateKey().data());
    EXPECT_EQ(settings.passphrase()->view().data(), service.passphrase().data());
    // Two separate reads of the settings view the same buffer, so a read does not copy the key.
    EXPECT_EQ(settings.privateKey()->view().data(), settings.privateKey()->view().data());

    // The snapshot keeps the old SecretText alive. After the setter replaces the key, it still
    // views the original text, while the settings and the facade share the new buffer.
    const auto snapshot = settings.privateKey();
    service.setPrivateKey("replaced");
    EXPECT_EQ(snapshot->view(), "a-private-key-text-of-some-length");
    EXPECT_EQ(service.privateKey(), "replaced");
    EXPECT_EQ(settings.privateKey()->view().data(), service.privateKey().data());
    // Replacing the private key leaves the passphrase as it was.
    EXPECT_EQ(service.passphrase(), "a-passphrase-of-some-length");
}
