/*
 * Maps a TransactionResponse to and from one JSON object, reading and writing its two optional
 * strings under the same keys, so a decoded value encodes back to the same fields.
 */
#include "PellucorSDK/records/TransactionResponse.hpp"

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"

namespace PellucorSDK {

void TransactionResponse::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("payment_code", paymentCode_);
    container.encodeStringIfPresent("payment_status", paymentStatus_);
}

TransactionResponse TransactionResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    // Reachable only here, as the default constructor is private.
    TransactionResponse response;
    response.paymentCode_ = container.decodeStringIfPresent("payment_code");
    response.paymentStatus_ = container.decodeStringIfPresent("payment_status");
    return response;
}

} // namespace PellucorSDK
