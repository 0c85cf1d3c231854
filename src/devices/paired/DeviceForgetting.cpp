/*
 * Takes a paired device from the Forget question to its removal. requestForget parks the question
 * in pending_, and forgetConfirmed or forgetCancelled uses it up; a confirmed one runs
 * forgetDevice. cleanUp reaches forgetDevice without a question, for peers that cleanupCandidates
 * still offers. forgetDevice drops the pin before it restarts the consent listener and ends live
 * sessions, then reads the stores again to log and report what is left.
 */
#include "devices/paired/DeviceForgetting.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "clipboard/ClipboardDevicePolicy.h"
#include "devices/consent/PeerPolicyStore.h"
#include "devices/connect/SenderConnect.h"
#include "devices/connect/ServedDevices.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/settings/SenderSettingsStore.h"
#include "devices/consent/SessionConsent.h"
#include "discovery/PeerReachabilityRecords.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

namespace deviceforgetting {

namespace {

constexpr bool kSenderRole = false;

// Drops the peer's entry from a dictionary kept under `key`; anything else stays as it is.
void dropEntry(UserDefaults& defaults, const std::string& key, const std::string& peerID) {
    auto value = defaults.value(key);
    // erase by key throws on a JSON value that is not an object, so the type is checked first.
    // Dropping "a" from {"a":1,"b":2} stores {"b":2}; dropping "c" returns here and writes
    // nothing.
    if (!value || !value->is_object() || !value->contains(peerID)) return;
    value->erase(peerID);
    defaults.set(key, *value);
}

}  // namespace

bool hasRemoteEndpoint(const UserDefaults& defaults, const std::string& peerID) {
    return RemoteEndpointStore::loadHints(defaults, kSenderRole).contains(peerID);
}

bool hasWakeMetadata(const UserDefaults& defaults, const std::string& peerID) {
    return WakeMetadata::hintForPeer(defaults, peerID, kSenderRole).has_value();
}

void removeDeviceRecords(UserDefaults& defaults, const std::string& peerID, QUICCooldownStore* cooldowns,
                         QUICDiscoveryHintStore* hints) {
    removePeerReachability(defaults, peerID, kSenderRole);
    ServedDevices::forget(defaults, peerID);

    peerpolicy::removeInputAuthorization(defaults, peerID);
    dropEntry(defaults, "remoteFilesDevicePolicy.v1", peerID);
    ClipboardDevicePolicy::remove(defaults, peerID);
    setArrangementAlwaysAllowed(std::nullopt, peerID, defaults);
    peerpolicy::storeIncomingSessionPolicy(defaults, peerID, std::nullopt);
    // These settings have one key per peer instead of a shared dictionary: for peer "p1" the
    // display mode is under "displayMode.p1". The key must be built as it is where the setting is
    // written, or the entry stays behind.
    defaults.remove(kTransportPreferencePrefix + peerID);
    defaults.remove(kQUICCapabilityPrefix + peerID);
    if (cooldowns) cooldowns->clearCooldowns(peerID);
    if (hints) hints->removeHint(peerID);
    defaults.remove("displayMode." + peerID);
}

}  // namespace deviceforgetting

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

DeviceForgetting::DeviceForgetting(DeviceForgettingOwner& owner, SenderDevices& devices, SenderConnect& connect,
                                   SessionConsent& consent, SenderSettingsStore& settings, UserDefaults& defaults,
                                   Services services, std::function<bool(const std::string& peerID)> isPinned,
                                   QUICDiscoveryHintStore* quicHints)
    : owner_(owner), devices_(devices), connect_(connect), consent_(consent), settings_(settings), defaults_(defaults),
      services_(std::move(services)), isPinned_(std::move(isPinned)), quicHints_(quicHints) {}

void DeviceForgetting::requestForget(const std::string& peerID, const std::string& name) {
    log("trustDebug: forgetButtonTapped peerID=" + peerID);
    owner_.willChange();
    // Replaces an earlier unanswered question: after asking about A and then B, an answer about A
    // is ignored. It is stored before confirmForget runs, so an answer given from inside that call
    // already finds it.
    pending_ = ForgetConfirmation{peerID, name};
    log("trustDebug: confirmationPresented peerID=" + peerID);
    if (services_.confirmForget) services_.confirmForget(peerID, name);
}

void DeviceForgetting::forgetConfirmed(const std::string& peerID) {
    if (!pending_ || pending_->peerID != peerID) return;
    owner_.willChange();
    // Cleared before the removal starts, so a second confirmation for the same peer finds no
    // question and returns above.
    pending_.reset();
    log("trustDebug: confirmationAccepted peerID=" + peerID);
    forgetDevice(peerID);
}

void DeviceForgetting::forgetCancelled(const std::string& peerID) {
    if (!pending_ || pending_->peerID != peerID) return;
    owner_.willChange();
    pending_.reset();
    log("trustDebug: confirmationCancelled peerID=" + peerID);
}

void DeviceForgetting::forgetDevice(const std::string& peerID) {
    auto pinned = [&] { return isPinned_ && isPinned_(peerID); };
    log("trustDebug: forgetPairingCalled peerID=" + peerID);
    log(std::string("trustDebug: trustBefore=") + flag(pinned()));
    log(std::string("trustDebug: remoteEndpointBefore=") + flag(deviceforgetting::hasRemoteEndpoint(defaults_, peerID)));
    log(std::string("trustDebug: wakeMetadataBefore=") + flag(deviceforgetting::hasWakeMetadata(defaults_, peerID)));

    // The name people know the device by, read while its pin is still listed.
    std::string name = peerID;
    if (services_.pinnedPeers)
        for (const auto& [peer, label] : services_.pinnedPeers())
            if (peer == peerID && !label.empty()) name = label;

    // forgetPin returns no result; whether it worked is learned from pinned() further down, which
    // picks the message shown at the end.
    if (services_.forgetPin) services_.forgetPin(peerID);
    deviceforgetting::removeDeviceRecords(defaults_, peerID, services_.quicCooldowns, quicHints_);
    // Connect requests already under way from the device end with the listener; new ones find no pin.
    consent_.restartListener();

    owner_.willChange();
    settings_.removeInstallID(peerID);
    connect_.suppress({"install:" + peerID});
    // Matches are gathered first, so removeNow doesn't run while devices_.sessions() is being
    // walked. A known deviceID outweighs intendedPeerID: when forgetting A, a session meant for A
    // whose deviceID is B stays, while one meant for A with no deviceID yet is ended.
    std::vector<std::shared_ptr<DeviceSession>> ending;
    for (const auto& s : devices_.sessions())
        if ((s->deviceID ? s->deviceID : s->intendedPeerID) == peerID) ending.push_back(s);
    for (const auto& s : ending) {
        // Suppressed before removal, so the block on automatic reconnection is in place by the
        // time the session goes.
        connect_.suppress(s->identifiers());
        devices_.removeNow(s);
    }
    log("trustDebug: sessionsTerminated=" + std::to_string(ending.size()));
    owner_.dropSessionApprovals(peerID);

    const bool pinnedAfter = pinned();
    // A second reading of the trust store, through the list instead of isPinned_. It goes to the
    // log alone; the message follows pinnedAfter.
    bool listed = false;
    if (services_.pinnedPeers) {
        auto peers = services_.pinnedPeers();
        listed = std::any_of(peers.begin(), peers.end(), [&](const auto& entry) { return entry.first == peerID; });
    }
    log(std::string("trustDebug: trustDeleteResult=") + flag(!pinnedAfter));
    log(std::string("trustDebug: trustAfter=") + flag(pinnedAfter));
    log(std::string("trustDebug: pinnedPeersContainsAfter=") + flag(listed));
    log(std::string("trustDebug: remoteEndpointAfter=") + flag(deviceforgetting::hasRemoteEndpoint(defaults_, peerID)));
    log(std::string("trustDebug: wakeMetadataAfter=") + flag(deviceforgetting::hasWakeMetadata(defaults_, peerID)));
    log("deviceUI: knownPeer removed peerID=" + peerID);
    // A pin that stayed is not a forgotten device: the owner is told, not reassured.
    if (services_.showPairingMessage)
        services_.showPairingMessage(pinnedAfter ? "Couldn't forget " + name + ": its pairing is still stored."
                                                 : std::string("Device forgotten"));
    owner_.willChange();
    log("trustDebug: uiRefreshTriggered");
}

std::vector<KnownDeviceCleanup::Entry> DeviceForgetting::cleanupCandidates() const {
    // The dates decide which pairing stays when none is in use: of two "Laptop" rows paired on
    // Monday and Tuesday, Monday's is offered. With neither dated, the newest can't be told and
    // the group offers nothing.
    auto dates = services_.pairedDates ? services_.pairedDates()
                                       : std::map<std::string, std::chrono::system_clock::time_point>{};
    auto entries = owner_.pairedDeviceRows();
    for (auto& entry : entries)
        if (auto date = dates.find(entry.id); date != dates.end()) entry.paired = date->second;
    return KnownDeviceCleanup::candidates(entries);
}

void DeviceForgetting::cleanUp(const std::vector<std::string>& peerIDs, InputOrigin origin) {
    if (origin != InputOrigin::thisComputer) {
        log("trustDebug: clean up ignored: it didn't come from this computer's own input");
        return;
    }
    // Only what is still offered now goes; a peer named twice is forgotten once.
    std::set<std::string> offered;
    for (const auto& entry : cleanupCandidates()) offered.insert(entry.id);
    size_t forgotten = 0;
    for (const auto& peer : peerIDs) {
        // erase returns how many it removed, so it both tests and uses up the offer. With three
        // idle pairings 1, 2 and 3 of one name, 3 the newest, 1 and 2 are offered; the request 1,
        // 1, 3, 2 forgets 1 and 2, skips the rest and counts 2.
        if (offered.erase(peer) == 0) continue;
        forgetDevice(peer);
        ++forgotten;
    }
    log("trustDebug: cleaned up " + std::to_string(forgotten) + " old Known Devices entries");
    owner_.willChange();
}

}  // namespace velkora
