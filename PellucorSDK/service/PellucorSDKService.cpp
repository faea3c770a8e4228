#include "PellucorSDK/service/PellucorSDKService.hpp"

#include <utility>

#include "PellucorSDK/records/Checksum.hpp"
#include "PellucorSDK/records/StartDeeplinkRequest.hpp"
#include "PellucorSDK/service/ServiceDispatch.hpp"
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

void PellucorSDKService::startDeeplink(std::shared_ptr<Merchant> merchant,
                                       std::shared_ptr<Transaction> transaction,
                                       std::shared_ptr<Buyer> buyer,
                                       std::function<void(StartDeeplinkResponse)> completion,
                                       FailureBlock failureBlock) const
{
    std::string checksum = startDeeplinkChecksum(merchant, transaction, buyer);
    const StartDeeplinkRequest request(std::move(merchant), std::move(transaction), std::move(buyer), std::move(checksum));
    ServiceDispatch::dispatchServiceCall(
        ServiceApiType::startDeeplink, request, failureBlock,
        [completion = std::move(completion), failureBlock](RequestRouter router) {
            ServiceDispatch::sendStartDeeplinkRequest(std::move(router), completion, failureBlock);
        });
}

void PellucorSDKService::getDeeplinkStatus(std::string merchantID,
                                           std::string paymentCode,
                                           std::string merchantReference,
                                           std::function<void(GetDeeplinkStatusResponse)> completion,
                                           FailureBlock failureBlock) const
{
    ServiceDispatch::sendStatusRequest(
        std::move(merchantID), std::move(paymentCode), std::move(merchantReference), failureBlock,
        ServiceApiType::getDeeplinkStatus, [completion = std::move(completion), failureBlock](RequestRouter router) {
            ServiceDispatch::sendGetDeeplinkStatusRequest(std::move(router), completion, failureBlock);
        });
}

void PellucorSDKService::cancelDeeplink(std::string merchantID,
                                        std::string paymentCode,
                                        std::string merchantReference,
                                        std::function<void(CancelDeeplinkResponse)> completion,
                                        FailureBlock failureBlock) const
{
    ServiceDispatch::sendStatusRequest(
        std::move(merchantID), std::move(paymentCode), std::move(merchantReference), failureBlock,
        ServiceApiType::cancelDeeplink, [completion = std::move(completion), failureBlock](RequestRouter router) {
            ServiceDispatch::sendCancelDeeplinkRequest(std::move(router), completion, failureBlock);
        });
}

} // namespace PellucorSDK
