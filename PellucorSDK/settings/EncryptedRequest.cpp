/*
 * Carries another record's sealed text and writes it as the single "message" member. When the
 * message is absent, the container writes no member at all.
 */
#include "PellucorSDK/settings/EncryptedRequest.hpp"

#include <utility>

#include "PellucorSDK/platform/JSONEncoder.hpp"
#include "PellucorSDK/platform/KeyedEncodingContainer.hpp"

namespace PellucorSDK {

EncryptedRequest::EncryptedRequest(std::optional<std::string> message)
    : message(std::move(message))
{
}

void EncryptedRequest::encode(platform::JSONEncoder& encoder) const
{
    auto container = encoder.container();
    container.encodeStringIfPresent("message", message);
}

} // namespace PellucorSDK
