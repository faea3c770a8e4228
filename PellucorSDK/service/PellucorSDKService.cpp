/*
 * Implements the library's facade: it keeps the production flag, the public key and an immutable
 * bundle of three secrets, and mirrors every change into the process-wide Configuration through
 * writeSettings. A secret setter never edits the bundle; it builds a new one with replacing and
 * swaps the pointer. Each call hands its work to ServiceDispatch with a lambda that receives the
 * finished RequestRouter and sends it with its record's reply handler.
 */
#include "PellucorSDK/service/PellucorSDKService.hpp"

#include <utility>

#include "PellucorSDK/platform/ProcessLifetime.hpp"
#include "PellucorSDK/platform/SecretText.hpp"
#include "PellucorSDK/records/Checksum.hpp"
#include "PellucorSDK/records/StartDeeplinkRequest.hpp"
#include "PellucorSDK/service/ServiceDispatch.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

namespace PellucorSDK {

namespace {

// Writes through to the shared settings, except in a child forked without the library's fork
// hooks (late in its parent's exit), whose settings are its parent's, locked perhaps by a thread it
// does not have; no call made there reads them.
template <class Write>
void writeSettings(const Write& write)
{
    if (!platform::ProcessLifetime::forkedWithoutHooks()) {
        write(Configuration::shared());
    }
}

} // namespace

// Every holder of this pointer sees the same three secrets; being const, none of them can change
// one under the others.
struct PellucorSDKService::KeyMaterial {
    platform::SecretText checksumKey;
    platform::SecretText privateKey;
    platform::SecretText passphrase;
};

PellucorSDKService::PellucorSDKService(bool production,
                                       std::string checksumKey,
                                       std::string publicKey,
                                       std::string privateKey,
                                       std::string passphrase)
    : production_(production),
      publicKey_(std::move(publicKey)),
      keyMaterial_(std::make_shared<const KeyMaterial>(KeyMaterial {
          std::move(checksumKey), std::move(privateKey), std::move(passphrase) }))
{
    // The lambda reads the members through this, and writeSettings runs it before returning, so
    // the settings receive the values just stored rather than the arguments, which were moved
    // from.
    writeSettings([this](Configuration& settings) {
        settings.configure(production_, keyMaterial_->checksumKey, publicKey_, keyMaterial_->privateKey,
                           keyMaterial_->passphrase);
    });
}

namespace {

// A copy of the key material with one secret replaced; the other two are shared, not copied.
// The string given is wiped by SecretText, wherever its bytes are (the small-string buffer too).
template <class Material>
std::shared_ptr<const Material> replacing(const Material& material, platform::SecretText Material::*secret,
                                          std::string&& value)
{
    auto changed = std::make_shared<Material>(material);
    (*changed).*secret = std::move(value);
    return changed;
}

} // namespace

// Each reference points into the current bundle, so it should be kept only until the next secret
// setter replaces that bundle.
const std::string& PellucorSDKService::checksumKey() const noexcept { return keyMaterial_->checksumKey.text(); }
const std::string& PellucorSDKService::privateKey() const noexcept { return keyMaterial_->privateKey.text(); }
const std::string& PellucorSDKService::passphrase() const noexcept { return keyMaterial_->passphrase.text(); }

void PellucorSDKService::setProduction(bool production)
{
    production_ = production;
    writeSettings([production](Configuration& settings) {
        settings.setProduction(production);
        // The endpoint is reselected from the new flag, so later calls stop using the one chosen
        // for the previous environment.
        settings.selectEndpoint(production);
    });
}

void PellucorSDKService::setChecksumKey(std::string checksumKey)
{
    // A copy of this facade made earlier keeps the old bundle and its checksum key; the settings,
    // which every call reads, take the new one.
    keyMaterial_ = replacing(*keyMaterial_, &KeyMaterial::checksumKey, std::move(checksumKey));
    writeSettings([this](Configuration& settings) { settings.setChecksumKey(keyMaterial_->checksumKey); });
}

void PellucorSDKService::setPublicKey(std::string publicKey)
{
    publicKey_ = std::move(publicKey);
    writeSettings([this](Configuration& settings) { settings.setPublicKey(publicKey_); });
}

void PellucorSDKService::setPrivateKey(std::string privateKey)
{
    keyMaterial_ = replacing(*keyMaterial_, &KeyMaterial::privateKey, std::move(privateKey));
    writeSettings([this](Configuration& settings) { settings.setPrivateKey(keyMaterial_->privateKey); });
}

void PellucorSDKService::setPassphrase(std::string passphrase)
{
    keyMaterial_ = replacing(*keyMaterial_, &KeyMaterial::passphrase, std::move(passphrase));
    writeSettings([this](Configuration& settings) { settings.setPassphrase(keyMaterial_->passphrase); });
}

void PellucorSDKService::startDeeplink(std::shared_ptr<Merchant> merchant,
                                       std::shared_ptr<Transaction> transaction,
                                       std::shared_ptr<Buyer> buyer,
                                       std::function<void(StartDeeplinkResponse)> completion,
                                       FailureBlock failureBlock) const
{
    // Checked before the checksum and request are built, so an exiting process reaches neither;
    // failureBlock then gets noInternetConnection and no sender runs.
    if (ServiceDispatch::refusedWhileExiting(failureBlock)) {
        return;
    }
    // The checksum is computed from the records while this call still holds them, before they are
    // moved into the request beside it.
    std::string checksum = startDeeplinkChecksum(merchant, transaction, buyer);
    const StartDeeplinkRequest request(std::move(merchant), std::move(transaction), std::move(buyer), std::move(checksum));
    // Reachability and sealing are checked inside dispatchServiceCall, and only if both pass does
    // the lambda get the router; failureBlock is copied into it because dispatchServiceCall still
    // needs its own for those early failures.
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
    // The exit check and request building happen in sendStatusRequest; this call adds only its api
    // type, which picks the path, and a sender for its reply record.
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
