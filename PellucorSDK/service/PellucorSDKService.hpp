#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PellucorSDK/Export.h"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/CancelDeeplinkResponse.hpp"
#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/StartDeeplinkResponse.hpp"
#include "PellucorSDK/records/Transaction.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"

namespace PellucorSDK {

// The library's entry: created with the production flag and the merchant's key material.
// The initializer and every setter write through to the process-wide settings, which every call
// reads; the facade's own fields only serve its getters. The settings in force are those written
// last by any facade or copy. The checksum key, private key and passphrase are kept once, shared
// with the settings, and wiped when no longer used; the strings given for them are wiped too.
class PELLUCOR_API PellucorSDKService {
public:
    PellucorSDKService(bool production,
                       std::string checksumKey,
                       std::string publicKey,
                       std::string privateKey,
                       std::string passphrase);

    bool production() const noexcept { return production_; }
    const std::string& checksumKey() const noexcept;
    const std::string& publicKey() const noexcept { return publicKey_; }
    const std::string& privateKey() const noexcept;
    const std::string& passphrase() const noexcept;

    // Each setter also switches the shared settings; setProduction also selects the endpoint.
    void setProduction(bool production);
    void setChecksumKey(std::string checksumKey);
    void setPublicKey(std::string publicKey);
    void setPrivateKey(std::string privateKey);
    void setPassphrase(std::string passphrase);

    // The three calls. Each ends in exactly one callback: `completion` with the decoded reply
    // (whatever its response code) or `failureBlock` with one ErrorEvent. noInternetConnection and
    // encryption are reported on the calling thread before the call returns; every other outcome
    // arrives later on platform::MainQueue, which the host serves. An empty callback is not called.
    // The calls read the shared settings, never this facade's own fields.
    using FailureBlock = std::function<void(ErrorEvent)>;

    void startDeeplink(std::shared_ptr<Merchant> merchant,
                       std::shared_ptr<Transaction> transaction,
                       std::shared_ptr<Buyer> buyer,
                       std::function<void(StartDeeplinkResponse)> completion,
                       FailureBlock failureBlock) const;
    void getDeeplinkStatus(std::string merchantID,
                           std::string paymentCode,
                           std::string merchantReference,
                           std::function<void(GetDeeplinkStatusResponse)> completion,
                           FailureBlock failureBlock) const;
    void cancelDeeplink(std::string merchantID,
                        std::string paymentCode,
                        std::string merchantReference,
                        std::function<void(CancelDeeplinkResponse)> completion,
                        FailureBlock failureBlock) const;

private:
    // The three secrets, replaced as a whole by a setter so that copies of a facade stay apart.
    struct KeyMaterial;

    bool production_;
    std::string publicKey_;
    std::shared_ptr<const KeyMaterial> keyMaterial_;
};

} // namespace PellucorSDK

extern "C" {
// Version of the library, 1.0.
PELLUCOR_API extern const double PellucorSDKVersionNumber;
// "@(#)PROGRAM:PellucorSDK  PROJECT:PellucorSDK-1\n", zero-terminated.
PELLUCOR_API extern const unsigned char PellucorSDKVersionString[];
}
