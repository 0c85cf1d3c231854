#include "platform/network/InterfaceNames.h"

namespace velkora::interfaces {

bool hasPrefix(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

bool isVPNTunnelName(std::string_view n) {
    return hasPrefix(n, "utun") || n == "tailscale0" || hasPrefix(n, "tun") || hasPrefix(n, "wg");
}

bool isPeerToPeerWiFiName(std::string_view n) { return hasPrefix(n, "awdl") || hasPrefix(n, "llw"); }

bool isLoopbackName(std::string_view n) { return hasPrefix(n, "lo"); }

bool isCostTunnelName(std::string_view n) {
    for (std::string_view p : {"utun", "ipsec", "ppp", "tun", "tap", "wg", "tailscale"})
        if (hasPrefix(n, p)) return true;
    return false;
}

bool isLocalNetworkName(std::string_view n) {
    for (std::string_view p : {"en", "bridge", "eth", "wl", "br"})
        if (hasPrefix(n, p)) return true;
    return false;
}

}  // namespace velkora::interfaces
