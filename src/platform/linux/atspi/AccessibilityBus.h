#pragma once
// Where the accessibility bus may be found: its own address, else the session bus that tells it.
#include <optional>
#include <string>

namespace velkora {

struct AccessibilityBusAddresses {
    std::optional<std::string> accessibility;  // AT_SPI_BUS_ADDRESS
    std::optional<std::string> session;        // DBUS_SESSION_BUS_ADDRESS
    static AccessibilityBusAddresses fromEnvironment();
};

}  // namespace velkora
