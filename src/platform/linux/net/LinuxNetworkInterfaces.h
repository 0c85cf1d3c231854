#pragma once
// Interface facts on Linux: getifaddrs for addresses and flags, /sys/class/net for the type, the routes for
// the address a peer is reached from. A host-to-host
// cable is an IP-over-Thunderbolt port, or a bridge ("bridge…") whose one to eight ports (its brif folder)
// all are.
#include <filesystem>
#include "platform/network/NetworkInterfaces.h"

namespace velkora {

class LinuxNetworkInterfaces final : public NetworkInterfaces {
public:
    explicit LinuxNetworkInterfaces(std::filesystem::path sysClassNet = "/sys/class/net");
    std::vector<InterfaceAddressEntry> addresses() const override;
    InterfaceType type(const std::string& name) const override;
    bool isHostToHostCable(const std::string& name) const override;
    std::optional<std::string> nameOfIndex(unsigned index) const override;
    std::vector<std::string> defaultGateways(const std::string& name) const override;
    // Asks the routes through a UDP socket connected to `remote`: connecting sends nothing.
    std::optional<SourceAddress> sourceAddressToward(const std::string& remote, unsigned remoteScopeIndex) const override;

private:
    // An IP-over-Thunderbolt port: its device is bound to the thunderbolt-net driver.
    bool isThunderboltPort(const std::string& name) const;
    std::filesystem::path root_;
};

}  // namespace velkora
