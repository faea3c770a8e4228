/*
 * Holds the process-wide settings and a separately locked table of endpoint overrides, each made
 * once per process. Every getter copies its field out under the instance's mutex, and every setter
 * moves a value in under it, through the two helpers below. endpointFor checks the override slot
 * for the flag under the overrides' own lock, and otherwise falls back to the built-in text.
 * configure and selectEndpoint resolve the endpoint before taking the settings lock, so the two
 * locks are never held together. The fork constructor copies each field from the parent.
 */
#include "PellucorSDK/settings/Configuration.hpp"

#include <utility>

#include "PellucorSDK/platform/LockedValue.hpp"

namespace PellucorSDK {

namespace {

// Returns a copy made while the lock is held, so the caller keeps a value that a later setter
// cannot change underneath it.
template <typename T>
T readLocked(std::mutex& mutex, const T& field)
{
    const std::scoped_lock lock(mutex);
    return field;
}

// The value arrives by value, so any copy of the caller's argument is made before the lock is
// taken. Only a move happens while the lock is held.
template <typename T>
void writeLocked(std::mutex& mutex, T& field, T value)
{
    const std::scoped_lock lock(mutex);
    field = std::move(value);
}

// The endpoints that replace the built-in ones, by production flag.
struct EndpointOverrides {
    std::optional<std::string> production;
    std::optional<std::string> test;
};

// The shared settings and the endpoint overrides are made once per process and never destroyed:
// a call may still read them while the process exits. Neither lock is ever held while another is
// taken, so the fork may take both in any order.
platform::PerProcess<Configuration> sharedSettings;
platform::PerProcess<platform::LockedValue<EndpointOverrides>> endpointOverrides;

} // namespace

Configuration& Configuration::shared() { return sharedSettings.get(); }

// The child's mutex is not copied: it starts fresh and unlocked. The parent's fields are read
// without locking here, because the fork already holds the parent's lock through lockForFork.
Configuration::Configuration(const Configuration& parent, platform::ForkedChild)
    : production_(parent.production_),
      baseURL_(parent.baseURL_),
      checksumKey_(parent.checksumKey_),
      publicKey_(parent.publicKey_),
      privateKey_(parent.privateKey_),
      passphrase_(parent.passphrase_)
{
}

// Plain text constants: nothing is made on first use, so no fork can cut that in half.
std::string Configuration::productionEndpoint() { return "https://" PELLUCOR_PRODUCTION_HOST "/merchanttranslation/api/merchantenc"; }

std::string Configuration::testEndpoint() { return "https://" PELLUCOR_TEST_HOST "/api/merchantenc"; }

std::string Configuration::endpointFor(bool production)
{
    auto& overrides = endpointOverrides.get();
    const std::scoped_lock lock(overrides.mutex);
    // Picks the slot for the flag. For example, production=false with a test override set returns
    // that override. An empty slot falls through to the built-in text below.
    const auto& replaced = production ? overrides.value.production : overrides.value.test;
    if (replaced) {
        return *replaced;
    }
    return production ? productionEndpoint() : testEndpoint();
}

// baseURL_ keeps its own copy of the endpoint, so a change here reaches calls only after configure
// or selectEndpoint runs again.
void Configuration::overrideEndpointForTesting(bool production, std::optional<std::string> endpoint)
{
    auto& overrides = endpointOverrides.get();
    const std::scoped_lock lock(overrides.mutex);
    (production ? overrides.value.production : overrides.value.test) = std::move(endpoint);
}

void Configuration::configure(bool production,
                              std::optional<platform::SecretText> checksumKey,
                              std::optional<std::string> publicKey,
                              std::optional<platform::SecretText> privateKey,
                              std::optional<platform::SecretText> passphrase)
{
    // Resolved before mutex_ is taken, so the overrides' lock is released first and the two locks
    // are never held at once.
    std::optional<std::string> baseURL = endpointFor(production);
    // A single lock covers all six writes, so a reader who locks after this returns sees every
    // field from this call.
    const std::scoped_lock lock(mutex_);
    production_ = production;
    checksumKey_ = std::move(checksumKey);
    publicKey_ = std::move(publicKey);
    privateKey_ = std::move(privateKey);
    passphrase_ = std::move(passphrase);
    baseURL_ = std::move(baseURL);
}

bool Configuration::production() const { return readLocked(mutex_, production_); }
// Changes only the flag. baseURL_ keeps pointing at the old endpoint until selectEndpoint or
// configure runs.
void Configuration::setProduction(bool value) { writeLocked(mutex_, production_, value); }

std::optional<std::string> Configuration::baseURL() const { return readLocked(mutex_, baseURL_); }
void Configuration::selectEndpoint(bool production)
{
    // Same order as configure: the endpoint is resolved outside the settings lock.
    std::optional<std::string> baseURL = endpointFor(production);
    writeLocked(mutex_, baseURL_, std::move(baseURL));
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
