/*
 * Wraps a reply envelope's sealed text. decode reads only "message" from the decoder's keyed
 * container and leaves the message absent when that member is missing or null.
 */
#include "PellucorSDK/settings/EncryptedResponse.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONDecoder.hpp"
#include "PellucorSDK/platform/KeyedDecodingContainer.hpp"

namespace PellucorSDK {

EncryptedResponse::EncryptedResponse(std::optional<std::string> message)
    : message(std::move(message))
{
}

EncryptedResponse EncryptedResponse::decode(const platform::JSONDecoder& decoder)
{
    const auto container = decoder.container();
    return EncryptedResponse(container.decodeStringIfPresent("message"));
}

} // namespace PellucorSDK
