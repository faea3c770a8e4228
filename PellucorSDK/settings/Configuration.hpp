#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "PellucorSDK/platform/SecretText.hpp"

namespace PellucorSDK {

namespace platform {
struct ForkedChild;
template <class T>
class PerProcess;
} // namespace platform

// Process-wide settings: the production flag, the endpoint in use and the merchant's key material.
// Every step of a call reads what it needs from the shared instance at the moment it needs it.
// Each field is read and written under a small lock so that a setter on one thread and a reply
// being opened on the main queue never touch the same string at once. A forked child has a copy
// of its own, made from the parent's as it was at the fork.
// The key material (checksum key, private key, passphrase) is held as SecretText: a reader gets a
// snapshot that shares the stored copy, and a replaced value is wiped once no reader holds it.
class Configuration {
public:
    // Created on first use and never destroyed: calls may still read it while the process exits.
    static Configuration& shared();

    // Stores all five values, then chooses the base URL from the production flag.
    void configure(bool production,
                   std::optional<platform::SecretText> checksumKey,
                   std::optional<std::string> publicKey,
                   std::optional<platform::SecretText> privateKey,
                   std::optional<platform::SecretText> passphrase);

    // The built-in endpoints: "https://" + the build's host + the endpoint's path.
    static std::string productionEndpoint();
    static std::string testEndpoint();
    // The endpoint the production flag selects (the built-in one unless a test replaced it).
    static std::string endpointFor(bool production);
    // Test seam: replaces the endpoint selected by either flag value, e.g. with a local service;
    // std::nullopt restores the built-in endpoint.
    static void overrideEndpointForTesting(bool production, std::optional<std::string> endpoint);

    bool production() const;
    void setProduction(bool value);
    std::optional<std::string> baseURL() const;
    // Sets the base URL by the endpoint rule; the only way it ever changes.
    void selectEndpoint(bool production);
    std::optional<platform::SecretText> checksumKey() const;
    void setChecksumKey(std::optional<platform::SecretText> value);
    std::optional<std::string> publicKey() const;
    void setPublicKey(std::optional<std::string> value);
    std::optional<platform::SecretText> privateKey() const;
    void setPrivateKey(std::optional<platform::SecretText> value);
    std::optional<platform::SecretText> passphrase() const;
    void setPassphrase(std::optional<platform::SecretText> value);

    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The copy for a forked child, and the lock the fork takes so that the copy is consistent.
    Configuration(const Configuration& parent, platform::ForkedChild);
    void lockForFork() { mutex_.lock(); }
    void unlockAfterFork() { mutex_.unlock(); }

private:
    friend class platform::PerProcess<Configuration>;
    Configuration() = default;

    mutable std::mutex mutex_;
    bool production_ = false;
    std::optional<std::string> baseURL_;
    std::optional<platform::SecretText> checksumKey_;
    std::optional<std::string> publicKey_;
    std::optional<platform::SecretText> privateKey_;
    std::optional<platform::SecretText> passphrase_;
};

} // namespace PellucorSDK
