/*
 * Holds shared references to the app's merchant, transaction and buyer, plus a checksum supplied
 * by the caller. It writes them as one JSON object and computes no checksum itself.
 */
#include "PellucorSDK/records/StartDeeplinkRequest.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/Transaction.hpp"

namespace PellucorSDK {

// The pointers share ownership with the app. Changes the app makes to those objects before encode
// appear in the JSON, because nothing is copied.
StartDeeplinkRequest::StartDeeplinkRequest(std::shared_ptr<Merchant> merchant,
                                           std::shared_ptr<Transaction> transaction,
                                           std::shared_ptr<Buyer> buyer,
                                           std::optional<std::string> checksum)
    : merchant_(std::move(merchant)),
      transaction_(std::move(transaction)),
      buyer_(std::move(buyer)),
      checksum_(std::move(checksum))
{
}

void StartDeeplinkRequest::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    // An EncodingError from a nested encode, such as Merchant's on merchant_id, is not caught
    // here, so the later keys are not written.
    container.encodeNestedIfPresent("merchant", merchant_);
    container.encodeNestedIfPresent("transaction", transaction_);
    container.encodeNestedIfPresent("buyer", buyer_);
    // The checksum goes out as given.
    container.encodeStringIfPresent("checksum", checksum_);
}

} // namespace PellucorSDK
