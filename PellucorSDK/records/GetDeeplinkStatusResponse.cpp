/*
 * Converts a status reply to and from one JSON object. Decode fills each member from its key, and
 * encode writes the same keys back, so a decoded reply can be written out again.
 */
#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/BaseResponseProtocol.hpp"

namespace PellucorSDK {

// Compile-time check that the type meets BaseResponseProtocol. If encode or decode change shape,
// the build fails here.
static_assert(BaseResponseProtocol<GetDeeplinkStatusResponse>);

void GetDeeplinkStatusResponse::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("response_code", responseCode);
    container.encodeStringIfPresent("response_message", responseDesc);
    // Each nested record is written by its own encode under its key.
    container.encodeNestedIfPresent("transaction", transaction_);
    container.encodeNestedIfPresent("merchant", merchant_);
    container.encodeNestedIfPresent("agent", agent_);
    container.encodeStringIfPresent("checksum", checksum_);
}

GetDeeplinkStatusResponse GetDeeplinkStatusResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    // Decode is a member, so it can assign the private fields, checksum_ included, directly.
    GetDeeplinkStatusResponse reply;
    reply.responseCode = container.decodeStringIfPresent("response_code");
    reply.responseDesc = container.decodeStringIfPresent("response_message");
    // The template argument names the record type that the nested object is decoded as. Merchant
    // comes back as a shared object.
    reply.transaction_ = container.decodeNestedIfPresent<TransactionResponse>("transaction");
    reply.merchant_ = container.decodeNestedIfPresent<Merchant>("merchant");
    reply.agent_ = container.decodeNestedIfPresent<Agent>("agent");
    // The checksum is kept exactly as received; nothing here checks it against the other members.
    reply.checksum_ = container.decodeStringIfPresent("checksum");
    return reply;
}

} // namespace PellucorSDK
