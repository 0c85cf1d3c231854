#pragma once
// How a live connection's bytes travel (USB bridge, peer-to-peer Wi-Fi, local network, another network
// through a VPN or tailnet, or the relay), whether it runs over a direct host-to-host cable, and the
// texts that describe it. Pure functions of their inputs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/network/NetworkInterfaces.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/policy/NetworkPath.h"

namespace velkora {

enum class ConnectionRoute { usb, awdl, lan, remote, relay };

std::string_view rawValue(ConnectionRoute route);  // "USB", "AWDL", "LAN", "Remote", "Relay"
std::optional<ConnectionRoute> connectionRouteFromRaw(std::string_view text);

// Tests in order: relay, USB, a peer-to-peer scope on the host, a tunnel interface, a tailnet host,
// peer-to-peer interfaces only; otherwise the local network.
ConnectionRoute classifyConnectionRoute(bool isUSB, bool isRelay, const std::vector<std::string>& interfaceNames,
                                        const std::optional<std::string>& remoteHost);

struct ConnectionPathDescription {
    ConnectionRoute route = ConnectionRoute::lan;
    bool isDirectCable = false;
    bool operator==(const ConnectionPathDescription&) const = default;
};

class HostToHostCableInterfaceChecking {
public:
    virtual ~HostToHostCableInterfaceChecking() = default;
    virtual bool isHostToHostCableInterface(const std::string& name) const = 0;
};

// The system's checker: IP-over-Thunderbolt interfaces, as the interface facts report them.
class ThunderboltIPInterfaces final : public HostToHostCableInterfaceChecking {
public:
    explicit ThunderboltIPInterfaces(const NetworkInterfaces& interfaces = systemNetworkInterfaces())
        : interfaces_(interfaces) {}
    bool isHostToHostCableInterface(const std::string& name) const override {
        return interfaces_.isHostToHostCable(name);
    }

private:
    const NetworkInterfaces& interfaces_;
};

struct RemoteAddressFacts {
    bool isLinkLocal = false;
    std::optional<std::string> scopeInterface;
    bool operator==(const RemoteAddressFacts&) const = default;
};

struct ConnectionPathEvidence {
    std::vector<std::string> interfaceNames;
    bool usesWiFi = false;
    bool usesCellular = false;
    bool usesLoopback = false;
    bool remoteIsLinkLocal = false;
    std::optional<std::string> remoteScopeInterface;
    bool peerIsComputer = false;
    bool operator==(const ConnectionPathEvidence&) const = default;

    static ConnectionPathEvidence fromPath(const NetworkPath& path, const std::optional<ConnectionEndpoint>& fallback,
                                           bool peerIsComputer);
    static RemoteAddressFacts remoteAddressFacts(const std::optional<ConnectionEndpoint>& endpoint);
    static bool isDirectCable(ConnectionRoute route, const ConnectionPathEvidence& evidence,
                              const HostToHostCableInterfaceChecking& checker);
};

bool isLinkLocalAddressText(std::string_view text);
std::optional<std::string> addressScopeSuffix(std::string_view text);
bool hasPeerToPeerScope(std::string_view text);
bool isTailnetAddress(std::string_view text);

// "Thunderbolt" for a direct-cable path of that route, else the route's raw value; nothing without a route.
std::optional<std::string> connectionRouteDisplayLabel(std::optional<ConnectionRoute> route,
                                                       const std::optional<ConnectionPathDescription>& path);

struct ActiveConnectionStatus {
    enum class Kind { route, notConnected, connecting, unknown };
    Kind kind = Kind::notConnected;
    ConnectionPathDescription path;  // for `route`
    bool operator==(const ActiveConnectionStatus& other) const {
        return kind == other.kind && (kind != Kind::route || path == other.path);
    }
};

std::string activeConnectionText(const ActiveConnectionStatus& status);
std::optional<std::string> routeKindDescription(const ActiveConnectionStatus& status);

}  // namespace velkora
