#pragma once
// The devices the settings window and the menus list (main actor): the rows of devices in reach (each cable
// device with its local-network twin, the other receivers found nearby, and sessions neither shows), and
// the paired devices in the trust store's order with their connection state and where they can be reached
// now. Read afresh from the live sessions, the browse results, the cable devices and the pins at every
// call; nothing is kept.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/connect/ConnectionTarget.h"
#include "devices/sessions/DeviceSession.h"
#include "devices/consent/PeerPolicyStore.h"
#include "platform/network/NetworkInterfaces.h"

namespace velkora {

class SenderConnect;
class SenderDevices;
class SenderSettingsStore;
class UserDefaults;

class SenderDeviceRows {
public:
    struct DeviceEntry {
        std::string id;  // "service:" + instance name, or the id of a session no browse result shows
        std::string name;
        std::optional<ConnectionTarget> usbTarget;
        std::optional<ConnectionTarget> wifiTarget;
        // The kind of the interface the local-network result was found on; none when it is not known.
        std::optional<InterfaceType> networkLink;
        // "USB · " and the local network's link, "USB", the link alone, or empty, by the targets the row has.
        // The link reads "Ethernet" for a wired port, "Wi-Fi" for a wireless one, else "Local Network" (not
        // known, or a bridge, a tunnel, a virtual link).
        std::string routeLabel() const;
    };
    struct KnownDeviceConnection {
        enum class State { connecting, awaitingApproval, connected, failed, idle };
        State state = State::idle;
        std::optional<std::string> sessionID;  // all but idle
        std::string status;                     // connecting and failed
        bool automatic = false;                 // connecting
        bool operator==(const KnownDeviceConnection&) const = default;
    };
    struct KnownDeviceEntry {
        std::string id;  // the peer
        std::string name;
        std::optional<std::string> activeSessionID;
        KnownDeviceConnection connection;
        std::optional<ConnectionTarget> resolvedTarget;
        PeerInputRequestPolicy inputPolicy = PeerInputRequestPolicy::ask;
    };

    // `isPinned`: whether the trust store holds a pin for the peer; `pinnedPeers`: the pinned peers with
    // their labels, in the store's order (none: no paired devices are listed); `interfaces`: this machine's,
    // which tell the kind of each link (none: no link is known).
    SenderDeviceRows(const SenderConnect& connect, const SenderDevices& devices, const SenderSettingsStore& settings,
                     const UserDefaults& defaults, std::function<bool(const std::string& peerID)> isPinned,
                     std::function<std::vector<std::pair<std::string, std::string>>()> pinnedPeers,
                     const NetworkInterfaces* interfaces);

    std::vector<DeviceEntry> deviceEntries() const;
    // The row's peer, only when it is paired.
    std::optional<std::string> peerID(const DeviceEntry& entry) const;
    // The session a device row stands for: its cable key's, its cable device's, else its Wi-Fi result's.
    std::shared_ptr<DeviceSession> sessionForEntry(const DeviceEntry& entry) const;
    std::vector<KnownDeviceEntry> knownDevices() const;
    // Where a peer can be reached now: its first attached cable device (by UDID), else its local-network
    // result.
    std::optional<ConnectionTarget> knownDeviceTarget(const std::string& peerID) const;

private:
    // The kind of the interface a browse result was found on, when it names one this machine knows.
    std::optional<InterfaceType> linkOf(const BrowseResult& result) const;

    // Where each paired peer can be reached now, gathered once from the cables and the local network.
    class ReachablePeers {
    public:
        ReachablePeers(const SenderConnect& connect, const SenderSettingsStore& settings);
        std::optional<ConnectionTarget> targetOf(const std::string& peerID) const;

    private:
        std::map<std::string, std::string> cables_;  // peer -> smallest UDID
        std::map<std::string, const BrowseResult*> network_;
    };

    const SenderConnect& connect_;
    const SenderDevices& devices_;
    const SenderSettingsStore& settings_;
    const UserDefaults& defaults_;
    std::function<bool(const std::string& peerID)> isPinned_;
    std::function<std::vector<std::pair<std::string, std::string>>()> pinnedPeers_;
    const NetworkInterfaces* interfaces_;
};

}  // namespace velkora
