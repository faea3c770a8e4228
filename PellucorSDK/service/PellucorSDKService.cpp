#include "PellucorSDK/service/PellucorSDKService.hpp"

#include <utility>

#include "PellucorSDK/settings/Configuration.hpp"

namespace PellucorSDK {

PellucorSDKService::PellucorSDKService(bool production,
                                       std::string checksumKey,
                                       std::string publicKey,
                                       std::string privateKey,
                                       std::string passphrase)
{
    Configuration::shared().configure(production, checksumKey, publicKey, privateKey, passphrase);
    production_ = production;
    checksumKey_ = std::move(checksumKey);
    publicKey_ = std::move(publicKey);
    privateKey_ = std::move(privateKey);
    passphrase_ = std::move(passphrase);
}

void PellucorSDKService::setProduction(bool production)
{
    production_ = production;
    Configuration::shared().setProduction(production);
    Configuration::shared().selectEndpoint(production);
}

void PellucorSDKService::setChecksumKey(std::string checksumKey)
{
    checksumKey_ = std::move(checksumKey);
    Configuration::shared().setChecksumKey(checksumKey_);
}

void PellucorSDKService::setPublicKey(std::string publicKey)
{
    publicKey_ = std::move(publicKey);
    Configuration::shared().setPublicKey(publicKey_);
}

void PellucorSDKService::setPrivateKey(std::string privateKey)
{
    privateKey_ = std::move(privateKey);
    Configuration::shared().setPrivateKey(privateKey_);
}

void PellucorSDKService::setPassphrase(std::string passphrase)
{
    passphrase_ = std::move(passphrase);
    Configuration::shared().setPassphrase(passphrase_);
}

} // namespace PellucorSDK
