#include "devices/sessions/SenderDeviceRows.h"

#include <algorithm>
#include <set>

#include "devices/consent/PeerPolicyStore.h"
#include "devices/connect/SenderConnect.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/settings/SenderSettingsStore.h"

namespace velkora {

namespace {

const std::string* udidOf(const std::optional<ConnectionTarget>& target) {
    const auto* usb = target ? std::get_if<UsbTarget>(&*target) : nullptr;
    return usb && usb->udid ? &*usb->udid : nullptr;
}

std::string localNetworkLinkLabel(std::optional<InterfaceType> link) {
    if (link == InterfaceType::wiredEthernet) return "Ethernet";
    if (link == InterfaceType::wifi) return "Wi-Fi";
    return "Local Network";
}

}  // namespace

SenderDeviceRows::SenderDeviceRows(const SenderConnect& connect, const SenderDevices& devices,
                                   const SenderSettingsStore& settings, const UserDefaults& defaults,
                                   std::function<bool(const std::string& peerID)> isPinned,
                                   std::function<std::vector<std::pair<std::string, std::string>>()> pinnedPeers,
                                   const NetworkInterfaces* interfaces)
    : connect_(connect), devices_(devices), settings_(settings), defaults_(defaults), isPinned_(std::move(isPinned)),
      pinnedPeers_(std::move(pinnedPeers)), interfaces_(interfaces) {}

std::optional<InterfaceType> SenderDeviceRows::linkOf(const BrowseResult& result) const {
    if (!interfaces_ || !result.service || !result.service->interfaceName) return std::nullopt;
    return interfaces_->type(*result.service->interfaceName);
}

std::vector<SenderDeviceRows::DeviceEntry> SenderDeviceRows::deviceEntries() const {
    std::vector<DeviceEntry> entries;
    std::set<std::string> covered;
    std::set<std::string> usedNames;
    const auto& installs = settings_.values().installIDByUDID;
    for (const auto& device : connect_.usbDevices()) {
        // Its twin on the local network: the result naming the device's install identity, else the
        // service named like the device.
        auto install = installs.find(device.udid);
        auto twin = std::find_if(connect_.discovered().begin(), connect_.discovered().end(), [&](const BrowseResult& r) {
            auto id = r.txtValue("id");
            if (id && install != installs.end() && *id == install->second) return true;
            return device.name && r.service && r.service->name == *device.name;
        });
        const BrowseResult* result = twin == connect_.discovered().end() ? nullptr : &*twin;
        if (result && result->service) usedNames.insert(result->service->name);
        ConnectionTarget usb = UsbTarget{device.udid};
        covered.insert(sessionKey(usb));
        std::optional<ConnectionTarget> wifi;
        std::optional<InterfaceType> link;
        if (result) {
            wifi = WifiTarget{*result};
            covered.insert(sessionKey(*wifi));
            link = linkOf(*result);
        }
        if (auto s = connect_.usbSession(device)) covered.insert(s->id);
        std::string name;
        if (device.name) name = *device.name;
        else if (result && result->service) name = result->service->name;
        else if (auto s = devices_.session("usb:" + device.udid); s && s->deviceKind) name = *s->deviceKind;
        else name = "iPhone / iPad";
        entries.push_back({"device:" + device.udid, name, usb, wifi, link});
    }
    for (const auto& result : connect_.discovered()) {
        if (!result.service || usedNames.contains(result.service->name)) continue;
        ConnectionTarget target = WifiTarget{result};
        covered.insert(sessionKey(target));
        if (auto s = connect_.wifiSession(result)) covered.insert(s->id);
        entries.push_back({"service:" + result.service->name, result.service->name, std::nullopt, target, linkOf(result)});
    }
    for (const auto& s : devices_.sessions())
        if (!covered.contains(s->id)) entries.push_back({s->id, s->name, std::nullopt, std::nullopt, std::nullopt});
    return entries;
}

std::string SenderDeviceRows::DeviceEntry::routeLabel() const {
    if (usbTarget && wifiTarget) return "USB \u00b7 " + localNetworkLinkLabel(networkLink);
    if (usbTarget) return "USB";
    if (wifiTarget) return localNetworkLinkLabel(networkLink);
    return "";
}

std::optional<std::string> SenderDeviceRows::peerID(const DeviceEntry& entry) const {
    auto pinned = [&](const std::optional<std::string>& peer) { return peer && isPinned_ && isPinned_(*peer); };
    if (auto s = sessionForEntry(entry); s && pinned(s->deviceID)) return s->deviceID;
    if (const auto* wifi = entry.wifiTarget ? std::get_if<WifiTarget>(&*entry.wifiTarget) : nullptr)
        if (auto txt = wifi->result.txtValue("id"); pinned(txt)) return txt;
    if (const auto* usb = entry.usbTarget ? std::get_if<UsbTarget>(&*entry.usbTarget) : nullptr; usb && usb->udid) {
        const auto& installs = settings_.values().installIDByUDID;
        if (auto it = installs.find(*usb->udid); it != installs.end() && pinned(it->second)) return it->second;
    }
    return std::nullopt;
}

std::shared_ptr<DeviceSession> SenderDeviceRows::sessionForEntry(const DeviceEntry& entry) const {
    if (entry.usbTarget) {
        if (auto keyed = devices_.session(sessionKey(*entry.usbTarget))) return keyed;
        if (const auto* udid = udidOf(entry.usbTarget))
            for (const auto& device : connect_.usbDevices())
                if (device.udid == *udid)
                    if (auto s = connect_.usbSession(device)) return s;
    }
    if (const auto* wifi = entry.wifiTarget ? std::get_if<WifiTarget>(&*entry.wifiTarget) : nullptr)
        if (auto s = connect_.wifiSession(wifi->result)) return s;
    // A session no cable or browse result shows is a row of its own, under the session's id.
    return devices_.session(entry.id);
}

std::optional<ConnectionTarget> SenderDeviceRows::knownDeviceTarget(const std::string& peerID) const {
    return ReachablePeers(connect_, settings_).targetOf(peerID);
}

SenderDeviceRows::ReachablePeers::ReachablePeers(const SenderConnect& connect, const SenderSettingsStore& settings) {
    const auto& installs = settings.values().installIDByUDID;
    for (const auto& device : connect.usbDevices()) {
        auto it = installs.find(device.udid);
        if (it == installs.end()) continue;
        // A cable always wins over the network, and of two cables the smaller UDID.
        auto& udid = cables_[it->second];
        if (udid.empty() || device.udid < udid) udid = device.udid;
    }
    for (const auto& result : connect.discovered())
        if (auto peer = result.txtValue("id")) network_.emplace(*peer, &result);  // the first result of a peer stays
}

std::optional<ConnectionTarget> SenderDeviceRows::ReachablePeers::targetOf(const std::string& peerID) const {
    if (auto cable = cables_.find(peerID); cable != cables_.end()) return UsbTarget{cable->second};
    if (auto found = network_.find(peerID); found != network_.end()) return WifiTarget{*found->second};
    return std::nullopt;
}

std::vector<SenderDeviceRows::KnownDeviceEntry> SenderDeviceRows::knownDevices() const {
    using State = KnownDeviceConnection::State;
    std::vector<KnownDeviceEntry> entries;
    if (!pinnedPeers_) return entries;
    // What every row reads is read once per listing.
    const ReachablePeers reachable(connect_, settings_);
    const auto policies = peerpolicy::inputPolicies(defaults_);
    for (const auto& [peer, label] : pinnedPeers_()) {
        // The peer's sessions: by the device its hello named, else by the peer the session was meant for.
        std::vector<std::shared_ptr<DeviceSession>> mine;
        for (const auto& s : devices_.sessions())
            if ((s->deviceID ? s->deviceID : s->intendedPeerID) == peer) mine.push_back(s);
        auto first = [&](auto test) -> std::shared_ptr<DeviceSession> {
            auto found = std::find_if(mine.begin(), mine.end(), [&](const auto& s) { return !s->failed && test(*s); });
            return found == mine.end() ? nullptr : *found;
        };
        KnownDeviceConnection connection;
        if (mine.empty()) {
            connection.state = State::idle;
        } else if (auto s = first([](const DeviceSession& d) { return d.authenticated && d.invitationAdmitted; })) {
            connection = {State::connected, s->id, {}, false};
        } else if (auto s = first([](const DeviceSession& d) { return d.authenticated; })) {
            connection = {State::awaitingApproval, s->id, {}, false};
        } else if (auto s = first([](const DeviceSession&) { return true; })) {
            bool automatic = !s->isContinuation && !s->invitationAdmitted && s->invitation.initiator == SessionRole::sender &&
                             s->invitation.intent == SessionInvitationIntent::automatic;
            connection = {State::connecting, s->id, s->status, automatic};
        } else {
            connection = {State::failed, mine.back()->id, mine.back()->status, false};
        }
        KnownDeviceEntry entry;
        entry.id = peer;
        entry.name = label;
        entry.connection = connection;
        const bool live = connection.state == State::connecting || connection.state == State::awaitingApproval ||
                          connection.state == State::connected;
        if (live) entry.activeSessionID = connection.sessionID;
        if (connection.state == State::idle || connection.state == State::failed ||
            (connection.state == State::connecting && connection.automatic))
            entry.resolvedTarget = reachable.targetOf(peer);
        if (auto policy = policies.find(peer); policy != policies.end()) entry.inputPolicy = policy->second;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace velkora
