#include "PellucorSDK/settings/Configuration.hpp"

#include <utility>

#include "PellucorSDK/platform/ProcessLifetime.hpp"

namespace PellucorSDK {

namespace {

template <typename T>
T readLocked(std::mutex& mutex, const T& field)
{
    const std::scoped_lock lock(mutex);
    return field;
}

template <typename T>
void writeLocked(std::mutex& mutex, T& field, T value)
{
    const std::scoped_lock lock(mutex);
    field = std::move(value);
}

struct EndpointOverrides {
    std::mutex mutex;
    std::optional<std::string> production;
    std::optional<std::string> test;
};

EndpointOverrides& endpointOverrides();

} // namespace

// The shared settings, the endpoints and their overrides are made once and never destroyed:
// a call may still read them while the process exits. Their locks are held across fork(), so that
// a child never inherits them held by a thread that was reading the settings at that moment.

Configuration& Configuration::shared()
{
    static auto* const instance = [] {
        auto* const made = new Configuration;
        const auto unlock = [made] {
            endpointOverrides().mutex.unlock();
            made->mutex_.unlock();
        };
        platform::ProcessLifetime::atFork(
            [made] {
                made->mutex_.lock();
                endpointOverrides().mutex.lock();
            },
            unlock, unlock);
        return made;
    }();
    return *instance;
}

const std::string& Configuration::productionEndpoint()
{
    static const auto* const endpoint =
        new std::string(std::string("https://") + PELLUCOR_PRODUCTION_HOST + "/merchanttranslation/api/merchantenc");
    return *endpoint;
}

const std::string& Configuration::testEndpoint()
{
    static const auto* const endpoint = new std::string(std::string("https://") + PELLUCOR_TEST_HOST + "/api/merchantenc");
    return *endpoint;
}

namespace {

EndpointOverrides& endpointOverrides()
{
    static auto* const overrides = new EndpointOverrides;
    return *overrides;
}

} // namespace

std::string Configuration::endpointFor(bool production)
{
    auto& overrides = endpointOverrides();
    const std::scoped_lock lock(overrides.mutex);
    const auto& replaced = production ? overrides.production : overrides.test;
    if (replaced) {
        return *replaced;
    }
    return production ? productionEndpoint() : testEndpoint();
}

void Configuration::overrideEndpointForTesting(bool production, std::optional<std::string> endpoint)
{
    auto& overrides = endpointOverrides();
    const std::scoped_lock lock(overrides.mutex);
    (production ? overrides.production : overrides.test) = std::move(endpoint);
}

void Configuration::configure(bool production,
                              std::optional<platform::SecretText> checksumKey,
                              std::optional<std::string> publicKey,
                              std::optional<platform::SecretText> privateKey,
                              std::optional<platform::SecretText> passphrase)
{
    const std::scoped_lock lock(mutex_);
    production_ = production;
    checksumKey_ = std::move(checksumKey);
    publicKey_ = std::move(publicKey);
    privateKey_ = std::move(privateKey);
    passphrase_ = std::move(passphrase);
    baseURL_ = endpointFor(production);
}

bool Configuration::production() const { return readLocked(mutex_, production_); }
void Configuration::setProduction(bool value) { writeLocked(mutex_, production_, value); }

std::optional<std::string> Configuration::baseURL() const { return readLocked(mutex_, baseURL_); }
void Configuration::selectEndpoint(bool production)
{
    writeLocked(mutex_, baseURL_, std::optional<std::string>(endpointFor(production)));
}

std::optional<platform::SecretText> Configuration::checksumKey() const { return readLocked(mutex_, checksumKey_); }
void Configuration::setChecksumKey(std::optional<platform::SecretText> value)
{
    writeLocked(mutex_, checksumKey_, std::move(value));
}

std::optional<std::string> Configuration::publicKey() const { return readLocked(mutex_, publicKey_); }
void Configuration::setPublicKey(std::optional<std::string> value) { writeLocked(mutex_, publicKey_, std::move(value)); }

std::optional<platform::SecretText> Configuration::privateKey() const { return readLocked(mutex_, privateKey_); }
void Configuration::setPrivateKey(std::optional<platform::SecretText> value)
{
    writeLocked(mutex_, privateKey_, std::move(value));
}

std::optional<platform::SecretText> Configuration::passphrase() const { return readLocked(mutex_, passphrase_); }
void Configuration::setPassphrase(std::optional<platform::SecretText> value)
{
    writeLocked(mutex_, passphrase_, std::move(value));
}

} // namespace PellucorSDK
