#pragma once
// The interface facts a wake record is chosen from: each IPv4 address of each interface, with the
// interface's link-layer address when it has one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

// One IPv4 address of one interface, with the interface's link-layer address when it has one.
// Addresses are in host byte order.
struct WakeInterfaceFacts {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::optional<std::array<uint8_t, 6>> mac;
    uint32_t ipv4 = 0;
    std::optional<uint32_t> netmask;
    std::optional<uint32_t> broadcast;
};

// This machine's interfaces as the system lists them now (getifaddrs).
std::vector<WakeInterfaceFacts> systemWakeInterfaceFacts();

}  // namespace velkora
