#include "platform/network/WakeOnLanSetting.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velkora {

const char* statusText(WakeForNetworkAccessStatus status) {
    switch (status) {
        case WakeForNetworkAccessStatus::enabled: return "Enabled";
        case WakeForNetworkAccessStatus::disabled: return "Disabled";
        case WakeForNetworkAccessStatus::unknown: return "Unsupported / Unknown";
    }
    return "Unsupported / Unknown";
}

WakeForNetworkAccessStatus wakeForNetworkAccessFrom(uint32_t supported, uint32_t enabled) {
    if (enabled & WAKE_MAGIC) return WakeForNetworkAccessStatus::enabled;
    if (supported & WAKE_MAGIC) return WakeForNetworkAccessStatus::disabled;
    return WakeForNetworkAccessStatus::unknown;
}

WakeForNetworkAccessStatus readWakeForNetworkAccess(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return WakeForNetworkAccessStatus::unknown;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return WakeForNetworkAccessStatus::unknown;
    ethtool_wolinfo wol{};
    wol.cmd = ETHTOOL_GWOL;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    request.ifr_data = reinterpret_cast<char*>(&wol);
    const bool answered = ::ioctl(fd, SIOCETHTOOL, &request) == 0;
    ::close(fd);
    return answered ? wakeForNetworkAccessFrom(wol.supported, wol.wolopts) : WakeForNetworkAccessStatus::unknown;
}

}  // namespace velkora
