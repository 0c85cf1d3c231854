#include "platform/linux/net/LinuxNetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/linux/net/DefaultRouteGateways.h"

namespace velkora {
namespace {

// ARPHRD_* values of /sys/class/net/<name>/type.
constexpr int kEther = 1;
constexpr int kLoopback = 772;

bool validName(const std::string& name) {
    return !name.empty() && name.size() < IFNAMSIZ && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

std::optional<int> readInt(const std::filesystem::path& file) {
    std::ifstream in(file);
    int v = 0;
    if (in >> v) return v;
    return std::nullopt;
}

std::string readDevType(const std::filesystem::path& uevent) {
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("DEVTYPE=", 0) == 0) return line.substr(8);
    return {};
}

}  // namespace

LinuxNetworkInterfaces::LinuxNetworkInterfaces(std::filesystem::path root) : root_(std::move(root)) {}

std::vector<InterfaceAddressEntry> LinuxNetworkInterfaces::addresses() const {
    std::vector<InterfaceAddressEntry> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        InterfaceAddressEntry entry;
        entry.name = a->ifa_name;
        entry.up = a->ifa_flags & IFF_UP;
        entry.running = a->ifa_flags & IFF_RUNNING;
        entry.loopback = a->ifa_flags & IFF_LOOPBACK;
        entry.pointToPoint = a->ifa_flags & IFF_POINTOPOINT;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            entry.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            if (a->ifa_netmask)
                entry.ipv4Netmask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        }
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET6) {
            std::array<uint8_t, 16> bytes{};
            std::memcpy(bytes.data(), reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr.s6_addr, bytes.size());
            entry.ipv6 = bytes;
        }
        if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) {
            char host[NI_MAXHOST] = {};
            const socklen_t size = a->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (getnameinfo(a->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                entry.numericAddress = host;
        }
        out.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return out;
}

InterfaceType LinuxNetworkInterfaces::type(const std::string& name) const {
    if (!validName(name)) return InterfaceType::other;
    std::error_code ec;
    auto dir = root_ / name;
    if (!std::filesystem::exists(dir, ec)) return InterfaceType::other;
    auto arp = readInt(dir / "type");
    if (arp == kLoopback) return InterfaceType::loopback;
    std::string devType = readDevType(dir / "uevent");
    if (devType == "wwan") return InterfaceType::cellular;
    if (std::filesystem::exists(dir / "wireless", ec) || std::filesystem::exists(dir / "phy80211", ec) ||
        devType == "wlan")
        return InterfaceType::wifi;
    // A physical Ethernet port has a device behind it; bridges, veth pairs and tunnels have none.
    if (arp == kEther && std::filesystem::exists(dir / "device", ec)) return InterfaceType::wiredEthernet;
    return InterfaceType::other;
}

bool LinuxNetworkInterfaces::isThunderboltPort(const std::string& name) const {
    if (!validName(name)) return false;
    std::error_code ec;
    auto driver = std::filesystem::read_symlink(root_ / name / "device" / "driver", ec);
    if (ec) return false;
    auto driverName = driver.filename().string();
    return driverName == "thunderbolt-net" || driverName == "thunderbolt_net";
}

bool LinuxNetworkInterfaces::isHostToHostCable(const std::string& name) const {
    if (isThunderboltPort(name)) return true;
    if (!validName(name) || name.rfind("bridge", 0) != 0) return false;
    // A bridge counts when its ports (one to eight, each named with letters and digits alone) all do.
    std::error_code ec;
    std::vector<std::string> members;
    for (std::filesystem::directory_iterator it(root_ / name / "brif", ec), end; !ec && it != end; it.increment(ec)) {
        std::string member = it->path().filename().string();
        const bool plain = !member.empty() && member.size() <= 15 &&
                           std::all_of(member.begin(), member.end(), [](char c) {
                               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                           });
        if (!plain || members.size() == 8) return false;
        members.push_back(std::move(member));
    }
    if (ec || members.empty()) return false;
    return std::all_of(members.begin(), members.end(), [this](const std::string& member) { return isThunderboltPort(member); });
}

std::optional<std::string> LinuxNetworkInterfaces::nameOfIndex(unsigned index) const {
    char buffer[IF_NAMESIZE] = {};
    if (!if_indextoname(index, buffer)) return std::nullopt;
    return std::string(buffer);
}

std::vector<std::string> LinuxNetworkInterfaces::defaultGateways(const std::string& name) const {
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0) return {};
    // An unreadable table is a path without known gateways.
    return defaultRouteGateways(index).value_or(std::vector<std::string>{});
}

std::optional<SourceAddress> LinuxNetworkInterfaces::sourceAddressToward(const std::string& remote,
                                                                        unsigned remoteScopeIndex) const {
    sockaddr_storage peer{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    if (inet_pton(AF_INET, remote.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(9);
        size = sizeof *v4;
    } else if (inet_pton(AF_INET6, remote.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(9);
        v6->sin6_scope_id = remoteScopeIndex;
        size = sizeof *v6;
    } else {
        return std::nullopt;
    }
    const int fd = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t localSize = sizeof local;
    const bool found = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), size) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0;
    ::close(fd);
    if (!found) return std::nullopt;
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&local), localSize, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    SourceAddress source{host, 0};
    // The scope travels in the index, not after a "%".
    if (auto percent = source.address.find('%'); percent != std::string::npos) source.address.resize(percent);
    if (local.ss_family == AF_INET6) source.scopeIndex = reinterpret_cast<const sockaddr_in6*>(&local)->sin6_scope_id;
    return source;
}

NetworkInterfaces& systemNetworkInterfaces() {
    static LinuxNetworkInterfaces interfaces;
    return interfaces;
}

}  // namespace velkora
