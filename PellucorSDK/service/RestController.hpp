#pragma once

#include "PellucorSDK/platform/http/Session.hpp"
#include "PellucorSDK/platform/http/SessionConfiguration.hpp"

namespace PellucorSDK {

// Holds the library's one HTTP session. Never instantiated.
class RestController final {
public:
    RestController() = delete;

    // The session every call uses: made on first use (once, however many threads arrive at once)
    // and kept for the rest of the process.
    static platform::http::Session& sharedSession();

    // What the shared session is made from: 60-second request and resource time-outs and one
    // SDKInterceptor.
    static platform::http::SessionConfiguration sharedSessionConfiguration();
};

} // namespace PellucorSDK
