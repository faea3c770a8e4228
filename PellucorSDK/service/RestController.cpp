#include "PellucorSDK/service/RestController.hpp"

#include <chrono>
#include <memory>

#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/service/SDKInterceptor.hpp"

namespace PellucorSDK {

platform::http::SessionConfiguration RestController::sharedSessionConfiguration()
{
    platform::http::SessionConfiguration configuration;
    configuration.requestTimeout = std::chrono::seconds(60);
    configuration.resourceTimeout = std::chrono::seconds(60);
    configuration.interceptor = std::make_shared<SDKInterceptor>();
    return configuration;
}

platform::http::Session& RestController::sharedSession()
{
    // Made inside a ForkGuard section: a child forked while another thread makes it would inherit
    // the one-time step as under way and wait for it for ever.
    const platform::ForkGuard section;
    // Never destroyed: replies may still be in flight while the process exits, and the session
    // stops itself at exit without touching libcurl again.
    static auto* const session = new platform::http::Session(sharedSessionConfiguration());
    return *session;
}

} // namespace PellucorSDK
