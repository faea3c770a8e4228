#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace PellucorSDK {

// Process-wide settings: the production flag, the endpoint in use and the merchant's key material.
// Every step of a call reads what it needs from the shared instance at the moment it needs it.
// Each field is read and written under a small lock so that a setter on one thread and a reply
// being opened on the main queue never touch the same string at once.
class Configuration {
public:
    // Created on first use and never destroyed: calls may still read it while the process exits.
    static Configuration& shared();

    // Stores all five values, then chooses the base URL from the production flag.
    void configure(bool production,
                   std::optional<std::string> checksumKey,
                   std::optional<std::string> publicKey,
                   std::optional<std::string> privateKey,
                   std::optional<std::string> passphrase);

    // The built-in endpoints: "https://" + the build's host + the endpoint's path.
    static const std::string& productionEndpoint();
    static const std::string& testEndpoint();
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
    std::optional<std::string> checksumKey() const;
    void setChecksumKey(std::optional<std::string> value);
    std::optional<std::string> publicKey() const;
    void setPublicKey(std::optional<std::string> value);
    std::optional<std::string> privateKey() const;
    void setPrivateKey(std::optional<std::string> value);
    std::optional<std::string> passphrase() const;
    void setPassphrase(std::optional<std::string> value);

    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

private:
    Configuration() = default;

    mutable std::mutex mutex_;
    bool production_ = false;
    std::optional<std::string> baseURL_;
    std::optional<std::string> checksumKey_;
    std::optional<std::string> publicKey_;
    std::optional<std::string> privateKey_;
    std::optional<std::string> passphrase_;
};

} // namespace PellucorSDK
