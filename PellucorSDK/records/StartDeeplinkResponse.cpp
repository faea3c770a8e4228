/*
 * Converts a start reply to and from one JSON object. Decode fills each member from its key,
 * including the deeplink URL, and encode writes the same keys back in the same order.
 */
#include "PellucorSDK/records/StartDeeplinkResponse.hpp"

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/BaseResponseProtocol.hpp"

namespace PellucorSDK {

// Compile-time check that the type meets BaseResponseProtocol, so a change to encode or decode
// breaks the build here.
static_assert(BaseResponseProtocol<StartDeeplinkResponse>);

void StartDeeplinkResponse::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("response_code", responseCode);
    container.encodeStringIfPresent("response_message", responseDesc);
    // Nested records are written by their own encode; the deeplink URL follows as text.
    container.encodeNestedIfPresent("transaction", transaction_);
    container.encodeNestedIfPresent("merchant", merchant_);
    container.encodeStringIfPresent("deeplink_url", deeplinkURL_);
    container.encodeStringIfPresent("checksum", checksum_);
}

StartDeeplinkResponse StartDeeplinkResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    // Decode is a member, so it can use the private default constructor and set the private
    // fields, checksum_ included, directly.
    StartDeeplinkResponse reply;
    reply.responseCode = container.decodeStringIfPresent("response_code");
    reply.responseDesc = container.decodeStringIfPresent("response_message");
    reply.transaction_ = container.decodeNestedIfPresent<TransactionResponse>("transaction");
    // Merchant decodes to a shared pointer, so copies of this reply share one Merchant object.
    reply.merchant_ = container.decodeNestedIfPresent<Merchant>("merchant");
    reply.deeplinkURL_ = container.decodeStringIfPresent("deeplink_url");
    // The checksum is stored as received and is not verified here.
    reply.checksum_ = container.decodeStringIfPresent("checksum");
    return reply;
}

} // namespace PellucorSDK
