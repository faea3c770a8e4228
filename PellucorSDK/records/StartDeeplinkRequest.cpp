#include "PellucorSDK/records/StartDeeplinkRequest.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/Buyer.hpp"
#include "PellucorSDK/records/Merchant.hpp"
#include "PellucorSDK/records/Transaction.hpp"

namespace PellucorSDK {

namespace {

template <typename Record>
void encodeIfPresent(platform::KeyedEncodingContainer& container, std::string_view key,
                     const std::shared_ptr<Record>& record)
{
    if (record) {
        auto nested = container.nestedEncoder(key);
        record->encode(nested);
    }
}

} // namespace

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
    encodeIfPresent(container, "merchant", merchant_);
    encodeIfPresent(container, "transaction", transaction_);
    encodeIfPresent(container, "buyer", buyer_);
    container.encodeStringIfPresent("checksum", checksum_);
}

} // namespace PellucorSDK
