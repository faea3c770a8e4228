// Built against the installed package only: every public header must stand on its own.
#include <PellucorSDK/PellucorSDK.h>

#include <cstdio>
#include <cstring>

int main()
{
    // Only production() is read back later, and it must report the false given here.
    const PellucorSDK::PellucorSDKService service(false, "checksum key", "certificate", "key", "passphrase");
    const PellucorSDK::ErrorEvent event = PellucorSDK::ErrorEvent::Kind::encryption;
    int served = 0;
    PellucorSDK::platform::MainQueue::async([&served] { ++served; });
    // drain runs the queued task on this thread, so served must be 1 by the time it is checked.
    PellucorSDK::platform::MainQueue::drain();
    auto merchant = std::make_shared<PellucorSDK::Merchant>("M1", "https://shop.example");
    const char* version = reinterpret_cast<const char*>(PellucorSDKVersionString);
    std::printf("%s", version);
    // All checks are joined into one result: the program exits 0 only when the version number is
    // exactly 1.0, the version text holds "PROJECT:PellucorSDK-1" and every other check holds.
    const bool ok = PellucorSDKVersionNumber == 1.0 && !service.production() && served == 1 && merchant->id == "M1" &&
                    event.kind() == PellucorSDK::ErrorEvent::Kind::encryption &&
                    std::strstr(version, "PROJECT:PellucorSDK-1") != nullptr;
    return ok ? 0 : 1;
}
