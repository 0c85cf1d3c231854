#pragma once
// Whether a network card wakes this computer from sleep for a Wake-on-LAN magic packet, as the card's
// driver reports it (ethtool's wake-on setting). Read without any child process.
#include <cstdint>
#include <string>

namespace velkora {

enum class WakeForNetworkAccessStatus { enabled, disabled, unknown };

// "Enabled", "Disabled" or "Unsupported / Unknown": the text the settings row shows.
const char* statusText(WakeForNetworkAccessStatus status);

// From the driver's answer: magic-packet wake on, supported but off, or not supported.
WakeForNetworkAccessStatus wakeForNetworkAccessFrom(uint32_t supported, uint32_t enabled);

// The setting of the interface `name`; unknown when the interface does not exist, its driver does not
// answer (a virtual card, no permission) or the name is empty.
WakeForNetworkAccessStatus readWakeForNetworkAccess(const std::string& name);

}  // namespace velkora
