#include "PellucorSDK/settings/BaseRequestProtocol.hpp"

#include <exception>

#include "PellucorSDK/settings/CryptoHelper.hpp"
#include "PellucorSDK/settings/EncryptedRequest.hpp"
#include "PellucorSDK/settings/ErrorEvent.hpp"

namespace PellucorSDK {

std::unique_ptr<BaseRequestProtocol> BaseRequestProtocol::toEncryptedRequest() const
{
    try {
        return std::make_unique<EncryptedRequest>(CryptoHelper::encryptRequest(*this));
    } catch (const ErrorEvent&) {
        // Encoding failed; the caller reports the missing request.
    } catch (const std::exception&) {
        // Sealing failed; encryptRequest has already logged why.
    }
    return nullptr;
}

} // namespace PellucorSDK
