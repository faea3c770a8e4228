// A host whose static object makes a call from its destructor, which runs while the process exits
// (after the library's own exit hooks, since the object was made before the library's first use).
// The call must end at once in exactly one failure callback, and the process must exit cleanly.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "TestKeys.hpp"
#include "PellucorSDK/PellucorSDK.h"
#include "PellucorSDK/platform/Reachability.hpp"
#include "PellucorSDK/settings/Configuration.hpp"

using namespace PellucorSDK;

namespace {

PellucorSDKService* sdk = nullptr;

struct HostObject {
    HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;
    ~HostObject()
    {
        int callbacks = 0;
        std::optional<ErrorEvent> event;
        sdk->getDeeplinkStatus(
            "M1", "P2", "R3", [&callbacks](const GetDeeplinkStatusResponse&) { ++callbacks; },
            [&callbacks, &event](ErrorEvent failure) {
                ++callbacks;
                event = std::move(failure);
            });
        if (callbacks != 1 || !event || event->kind() != ErrorEvent::Kind::noInternetConnection) {
            std::fprintf(stderr, "the call made during exit got %d callbacks, the failure %d\n", callbacks,
                         event ? static_cast<int>(event->kind()) : -1);
            _exit(1);
        }
        std::printf("the call made during exit ended in one failure callback\n");
    }
};

HostObject host;

} // namespace

int main()
{
    // The network counts as reachable, so only the exit can keep the call from starting work.
    platform::Reachability::overrideForTesting(platform::Reachability::Flags{platform::Reachability::Reachable});
    Configuration::overrideEndpointForTesting(false, "https://127.0.0.1:9/api/merchantenc");
    sdk = new PellucorSDKService(false, "shared-checksum-key", PellucorTest::serviceCertificate(),
                                 PellucorTest::merchantKeyText(), PellucorTest::merchantPassphrase());
    // The library in use before exit: a checksum and a seal (OpenSSL set up), a call on its way.
    sdk->getDeeplinkStatus("M1", "P2", "R3", [](const GetDeeplinkStatusResponse&) {}, [](const ErrorEvent&) {});
    return 0;
}
