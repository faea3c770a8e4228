#include "PellucorSDK/records/GetDeeplinkStatusResponse.hpp"

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/BaseResponseProtocol.hpp"

namespace PellucorSDK {

static_assert(BaseResponseProtocol<GetDeeplinkStatusResponse>);

void GetDeeplinkStatusResponse::encode(platform::JSONEncoder& encoder) const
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
    if (agent_) {
        auto nested = container.nestedEncoder("agent");
        agent_->encode(nested);
    }
    container.encodeStringIfPresent("checksum", checksum_);
}

GetDeeplinkStatusResponse GetDeeplinkStatusResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    GetDeeplinkStatusResponse reply;
    reply.responseCode = container.decodeStringIfPresent("response_code");
    reply.responseDesc = container.decodeStringIfPresent("response_message");
    if (const auto nested = container.nestedDecoderIfPresent("transaction")) {
        reply.transaction_ = TransactionResponse::decode(*nested);
    }
    if (const auto nested = container.nestedDecoderIfPresent("merchant")) {
        reply.merchant_ = Merchant::decode(*nested);
    }
    if (const auto nested = container.nestedDecoderIfPresent("agent")) {
        reply.agent_ = Agent::decode(*nested);
    }
    reply.checksum_ = container.decodeStringIfPresent("checksum");
    return reply;
}

} // namespace PellucorSDK
