#include "PellucorSDK/platform/Reachability.hpp"

#include <locale>
#include <mutex>
#include <sstream>
#include <string>

#include "PellucorSDK/platform/Files.hpp"
#include "PellucorSDK/platform/ForkGuard.hpp"
#include "PellucorSDK/platform/LockedValue.hpp"
#include "PellucorSDK/platform/PlatformError.hpp"

namespace PellucorSDK::platform {

namespace {

constexpr unsigned routeUp = 0x0001; // RTF_UP

// The answer a test forces on the probe, if any.
PerProcess<LockedValue<std::optional<std::optional<Reachability::Flags>>>> probeOverride;

// The kernel file's text, read through a close-on-exec descriptor (a C++ file stream's is not, and
// a program that another thread starts meanwhile would inherit it); none when it cannot be read.
std::optional<std::istringstream> kernelTable(const std::string& path)
{
    try {
        std::istringstream table(Files::readBytes(path));
        table.imbue(std::locale::classic());
        return table;
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

bool interfaceIsUp(const std::string& name)
{
    auto operstate = kernelTable("/sys/class/net/" + name + "/operstate");
    std::string state;
    // Virtual links often report "unknown" while they carry traffic.
    return operstate && *operstate >> state && (state == "up" || state == "unknown");
}

// Table columns: Iface Destination Gateway Flags ...; the default route has destination 00000000.
std::optional<bool> ipv4DefaultRouteUp()
{
    auto table = kernelTable("/proc/net/route");
    if (!table) {
        return std::nullopt;
    }
    std::string line;
    std::getline(*table, line); // header
    bool found = false;
    while (std::getline(*table, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic()); // the kernel's fields, whatever locale the host chose
        std::string interface, destination, gateway;
        unsigned flags = 0;
        if (fields >> interface >> destination >> gateway >> std::hex >> flags && destination == "00000000" &&
            (flags & routeUp) != 0 && interface != "lo" && interfaceIsUp(interface)) {
            found = true;
        }
    }
    return found;
}

// Columns: destination prefix-length source source-length next-hop metric refcount use flags interface.
bool ipv6DefaultRouteUp()
{
    auto table = kernelTable("/proc/net/ipv6_route");
    std::string line;
    while (table && std::getline(*table, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string destination, prefixLength, source, sourceLength, nextHop, metric, refCount, use, interface;
        unsigned flags = 0;
        if (fields >> destination >> prefixLength >> source >> sourceLength >> nextHop >> metric >> refCount >> use >>
                std::hex >> flags >> interface &&
            destination == std::string(32, '0') && prefixLength == "00" && (flags & routeUp) != 0 &&
            interface != "lo" && interfaceIsUp(interface)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<Reachability::Flags> Reachability::zeroAddressFlags()
{
    {
        auto& forced = probeOverride.get();
        const std::scoped_lock lock(forced.mutex);
        if (forced.value) {
            return *forced.value;
        }
    }
    // The C++ streams take a lock of the standard library when the host has set a global locale.
    const ForkGuard section;
    const auto ipv4 = ipv4DefaultRouteUp();
    if (!ipv4) {
        return std::nullopt;
    }
    return (*ipv4 || ipv6DefaultRouteUp()) ? Flags{Reachable} : Flags{0};
}

bool Reachability::isReachable(std::optional<Flags> flags)
{
    if (!flags || (*flags & Reachable) == 0) {
        return false;
    }
    if ((*flags & ConnectionRequired) == 0) {
        return true;
    }
    const bool automatic = (*flags & (ConnectionOnTraffic | ConnectionOnDemand)) != 0;
    return automatic && (*flags & InterventionRequired) == 0;
}

void Reachability::overrideForTesting(std::optional<std::optional<Flags>> flags)
{
    auto& forced = probeOverride.get();
    const std::scoped_lock lock(forced.mutex);
    forced.value = flags;
}

} // namespace PellucorSDK::platform
