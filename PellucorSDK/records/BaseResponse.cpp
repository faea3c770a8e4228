/*
 * Encodes and decodes the three members every reply shares, and checks at compile time that
 * BaseResponse meets BaseResponseProtocol.
 */
#include "PellucorSDK/records/BaseResponse.hpp"

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"
#include "PellucorSDK/records/BaseResponseProtocol.hpp"

namespace PellucorSDK {

// Breaks the build if decode, encode or the checksum access changes its shape.
static_assert(BaseResponseProtocol<BaseResponse>);

void BaseResponse::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("response_code", responseCode);
    container.encodeStringIfPresent("response_message", responseDesc);
    // checksum_ is private but written here, so an encode and decode round trip keeps it.
    container.encodeStringIfPresent("checksum", checksum_);
}

BaseResponse BaseResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    // decode may use the private default constructor because it is a member.
    BaseResponse reply;
    reply.responseCode = container.decodeStringIfPresent("response_code");
    reply.responseDesc = container.decodeStringIfPresent("response_message");
    reply.checksum_ = container.decodeStringIfPresent("checksum");
    return reply;
}

} // namespace PellucorSDK
