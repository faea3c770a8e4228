#pragma once

#include "PellucorSDK/platform/http/URLRequest.hpp"

namespace PellucorSDK::platform::http {

// A value that a session makes its request from. The session calls makeURLRequest on its own
// thread, again for each retry; an exception fails the request before anything is sent.
class URLRequestConvertible {
public:
    virtual ~URLRequestConvertible() = default;
    virtual URLRequest makeURLRequest() const = 0;
};

} // namespace PellucorSDK::platform::http
