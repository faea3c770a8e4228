#include "PellucorSDK/records/StartDeeplinkResponse.hpp"

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/BaseResponseProtocol.hpp"

namespace PellucorSDK {

static_assert(BaseResponseProtocol<StartDeeplinkResponse>);

void StartDeeplinkResponse::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("response_code", responseCode);
    container.encodeStringIfPresent("response_message", responseDesc);
    if (transaction_) {
        auto nested = container.nestedEncoder("transaction");
        transaction_->encode(nested);
    }
    if (merchant_) {
        auto nested = container.nestedEncoder("merchant");
        merchant_->encode(nested);
    }
    container.encodeStringIfPresent("deeplink_url", deeplinkURL_);
    container.encodeStringIfPresent("checksum", checksum_);
}

StartDeeplinkResponse StartDeeplinkResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    StartDeeplinkResponse reply;
    reply.responseCode = container.decodeStringIfPresent("response_code");
    reply.responseDesc = container.decodeStringIfPresent("response_message");
    if (const auto nested = container.nestedDecoderIfPresent("transaction")) {
        reply.transaction_ = TransactionResponse::decode(*nested);
    }
    if (const auto nested = container.nestedDecoderIfPresent("merchant")) {
        reply.merchant_ = Merchant::decode(*nested);
    }
    reply.deeplinkURL_ = container.decodeStringIfPresent("deeplink_url");
    reply.checksum_ = container.decodeStringIfPresent("checksum");
    return reply;
}

} // namespace PellucorSDK
