#include "platform/linux/atspi/AtspiAccess.h"

#include <cstdlib>

namespace velkora {
namespace {

constexpr int kAtspiCallTimeoutMs = 50;

}  // namespace

AccessibilityBusAddresses AccessibilityBusAddresses::fromEnvironment() {
    AccessibilityBusAddresses addresses;
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) addresses.accessibility = a;
    if (const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS"); s && *s) addresses.session = s;
    return addresses;
}

std::mutex& atspiLock() {
    static std::mutex lock;
    return lock;
}

bool atspiConnected(const AccessibilityBusAddresses& addresses) {
    static std::optional<bool> connected;
    if (connected) return *connected;
    // Without an address the library would try to start a session bus of its own.
    if (!addresses.accessibility && !addresses.session) return false;
    atspi_set_timeout(kAtspiCallTimeoutMs, kAtspiCallTimeoutMs);
    const int status = atspi_init();
    connected = status == 0 || status == 1;
    return *connected;
}

}  // namespace velkora
