// Built against the installed package only: every public header must stand on its own.
#include <PellucorSDK/PellucorSDK.h>

#include <cstdio>
#include <cstring>

int main()
{
    const PellucorSDK::PellucorSDKService service(false, "checksum key", "certificate", "key", "passphrase");
    const PellucorSDK::ErrorEvent event = PellucorSDK::ErrorEvent::Kind::encryption;
    const char* version = reinterpret_cast<const char*>(PellucorSDKVersionString);
    std::printf("%s", version);
    const bool ok = PellucorSDKVersionNumber == 1.0 && !service.production() &&
                    event.kind() == PellucorSDK::ErrorEvent::Kind::encryption &&
                    std::strstr(version, "PROJECT:PellucorSDK-1") != nullptr;
    return ok ? 0 : 1;
}
