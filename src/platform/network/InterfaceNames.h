#pragma once
// The one place where interface names are read for what they are. The rules of the program speak of
// the names a Mac uses (en0 for Ethernet or Wi-Fi, bridge0, utun for VPN tunnels, awdl and llw for the
// peer-to-peer Wi-Fi link, lo0); each test below also accepts the Linux names that play the same part
// (eth*/en*/wl*, br*, tun*/wg*/tailscale0, lo). Tests are case-sensitive unless they say otherwise.
#include <string_view>

namespace velkora::interfaces {

// True when `name` begins with `prefix` (exact case).
bool hasPrefix(std::string_view name, std::string_view prefix);

// A VPN or tailnet tunnel: utun*, tailscale0, and on Linux tun* and wg* (lower-cased names).
bool isVPNTunnelName(std::string_view lowerName);

// The peer-to-peer Wi-Fi link (awdl*, llw*), lower-cased. Linux has no such interface.
bool isPeerToPeerWiFiName(std::string_view lowerName);

// A loopback name (lo, lo0), lower-cased.
bool isLoopbackName(std::string_view lowerName);

// A tunnel of the kind the network-cost reading counts (case as written): utun*, ipsec*, ppp*, tun*, tap*,
// and on Linux wg* and tailscale*.
bool isCostTunnelName(std::string_view name);

// An interface whose subnet holds the devices of the local network: Ethernet or Wi-Fi (en*, and on Linux
// eth*, wl*) or a bridge (bridge*, and on Linux br*).
bool isLocalNetworkName(std::string_view name);

}  // namespace velkora::interfaces
