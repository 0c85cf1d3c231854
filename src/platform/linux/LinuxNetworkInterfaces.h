#pragma once
// Interface facts on Linux: getifaddrs for addresses and flags, /sys/class/net for the type.
#include <filesystem>
#include "platform/NetworkInterfaces.h"

namespace velkora {

class LinuxNetworkInterfaces final : public NetworkInterfaces {
public:
    explicit LinuxNetworkInterfaces(std::filesystem::path sysClassNet = "/sys/class/net");
    std::vector<InterfaceAddressEntry> addresses() const override;
    InterfaceType type(const std::string& name) const override;
    bool isHostToHostCable(const std::string& name) const override;
    std::optional<std::string> nameOfIndex(unsigned index) const override;
    std::vector<std::string> defaultGateways(const std::string& name) const override;

private:
    std::filesystem::path root_;
};

}  // namespace velkora
