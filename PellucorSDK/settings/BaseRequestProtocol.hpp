#pragma once

#include <memory>

#include "PellucorSDK/settings/Jsonable.hpp"

namespace PellucorSDK {

// A request record. Records travel through the dispatch as this type.
class BaseRequestProtocol : public Jsonable {
public:
    // The record sealed for the configured service certificate, as an EncryptedRequest;
    // nothing when it cannot be encoded or sealed.
    std::unique_ptr<BaseRequestProtocol> toEncryptedRequest() const;

protected:
    BaseRequestProtocol() = default;
};

} // namespace PellucorSDK
