/*
 * Builds the rows for paired and nearby computers from a snapshot of the running receiver and a
 * single read of the stores per build. receiverDevicesFacts takes the snapshot; sections and
 * overviewRows join it with a Stored value and hand both down to the row builders, so the rows of
 * one build agree. Button handlers look up the receiver or the wake-and-connect object again when
 * pressed, since either may be gone by then. Forgetting takes two steps, a candidate set by its
 * row and then confirmed in the alert, and both run the changed callback so the page is drawn
 * again.
 */
#include "settings/receiver/ReceiverDevicesPage.h"

#include <set>

#include "foundation/UserDefaults.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/session/StreamReceiver.h"
#include "settings/receiver/DisplayRolePage.h"
#include "settings/receiver/ReceiverRows.h"

namespace velkora {

namespace {

// Matches on the "id" entry of the TXT record, the value compared with a pinned peer's ID. A
// result with no TXT record or no "id" can't be tied to a peer and is passed over.
bool advertisedNearby(const ReceiverDevicesFacts& facts, const std::string& peerID) {
    for (const auto& found : facts.discoveredSenders) {
        if (!found.txt) continue;
        const auto id = found.txt->find("id");
        if (id != found.txt->end() && id->second == peerID) return true;
    }
    return false;
}

}  // namespace

ReceiverDevicesFacts receiverDevicesFacts(StreamReceiver& running) {
    const auto& published = running.published();
    // The values follow the field order of ReceiverDevicesFacts. The pairing status starts as none
    // and is filled below only when a prompt exists and has a status.
    ReceiverDevicesFacts facts{published.discoveredSenders, published.connected, published.authenticatedPeerID, std::nullopt,
                               published.discoveryServiceRunning};
    if (const auto& prompt = running.pairingPrompt(); prompt && prompt->status()) facts.pairingStatus = *prompt->status();
    return facts;
}

SettingsRow automaticallyAllowConnectionsRow(UserDefaults& defaults, bool separateReceiverRole,
                                             std::function<void(bool)> storeShared, std::function<void()> changed) {
    const char* key = separateReceiverRole ? "receiver.incomingSessionAutomaticallyAllow" : "incomingSessionAutomaticallyAllow";
    SettingsRow allow{.kind = SettingsRow::Kind::toggle, .title = "Automatically Allow Connections"};
    allow.on = defaults.boolean(key, !separateReceiverRole);
    allow.toggled = [&defaults, key, separateReceiverRole, storeShared, changed](bool on) {
        // Only the shared key goes through `storeShared`. With a separate receiver role the
        // prefixed key is written directly, even if a callback was given.
        if (!separateReceiverRole && storeShared) storeShared(on);
        else defaults.setBool(key, on);
        if (changed) changed();
    };
    return allow;
}

std::vector<SettingsSection> ReceiverDevicesPage::sections(const ReceiverDevicesFacts& facts) {
    const bool receiverRole = parts_.separateReceiverRole;
    const Stored stored{parts_.trust.pinnedPeers(), WakeMetadata::loadHints(parts_.defaults, receiverRole),
                        RemoteEndpointStore::loadHints(parts_.defaults, receiverRole),
                        peerpolicy::incomingSessionPolicies(parts_.defaults, receiverRole)};
    std::vector<SettingsSection> sections;
    sections.push_back(pairedSection(facts, stored));
    std::set<std::string> pinned;
    for (const auto& peer : stored.pins) pinned.insert(peer.first);
    auto nearby = nearbyComputersSection(facts.discoveredSenders, facts.discoveryServiceRunning, pinned,
                                         [this](const BrowsedService& found) { pair(found); });
    // The placeholder covers the case with nothing to list; when the discovery service isn't
    // running, the returned section already holds a line saying so.
    SettingsSection section = nearby ? std::move(*nearby) : SettingsSection{"Nearby Computers", {receiverCaptionRow("No unpaired computers nearby")}, ""};
    section.footer = "Computers on this network running Velkora. Pairing shows a code on both computers \u2014 confirm only "
                     "if they match. You can also start pairing from the other computer's Devices list.";
    sections.push_back(std::move(section));
    return sections;
}

std::vector<SettingsRow> ReceiverDevicesPage::overviewRows(const ReceiverDevicesFacts& facts) {
    std::vector<SettingsRow> rows;
    if (!parts_.receiver.wakeConnect()) return rows;
    const bool receiverRole = parts_.separateReceiverRole;
    // Policies stay empty here because pairedRows and statusLine never read them; only
    // pairedSection does.
    const Stored stored{parts_.trust.pinnedPeers(), WakeMetadata::loadHints(parts_.defaults, receiverRole),
                        RemoteEndpointStore::loadHints(parts_.defaults, receiverRole), {}};
    std::set<std::string> pinned;
    for (const auto& [peerID, label] : stored.pins) {
        pinned.insert(peerID);
        for (auto& row : pairedRows(facts, stored, peerID, label.empty() ? peerID : label)) rows.push_back(std::move(row));
    }
    // Only the computers themselves: why none can be found is the Devices page's to say.
    if (auto nearby = nearbyComputersSection(facts.discoveredSenders, true, pinned, [this](const BrowsedService& found) { pair(found); }))
        for (auto& row : nearby->rows) rows.push_back(std::move(row));
    return rows;
}

StreamReceiver* ReceiverDevicesPage::running() const {
    // isRunning is checked before receiver() is dereferenced. The pointer is fetched anew for each
    // use and not kept, as the receiver can stop between two presses.
    return parts_.receiver.isRunning() ? parts_.receiver.receiver()->streamReceiver() : nullptr;
}

void ReceiverDevicesPage::pair(const BrowsedService& found) {
    if (StreamReceiver* receiver = running()) receiver->pairWithDiscoveredSender(found);
}

SettingsSection ReceiverDevicesPage::pairedSection(const ReceiverDevicesFacts& facts, const Stored& stored) {
    SettingsSection section{"Paired Computers", {},
                            "Connect asks that computer to start streaming to this one. Connection Requests: Default "
                            "follows Automatically Allow Connections; blocking keeps the computer paired. Forgetting a "
                            "computer removes its pairing; you'll need to pair again before connecting."};
    // Comes before the empty check so that a first pairing, with no pins yet, still shows its
    // status line.
    if (facts.pairingStatus) section.rows.push_back(receiverCaptionRow(*facts.pairingStatus));
    const auto& peers = stored.pins;
    if (peers.empty()) {
        section.rows.push_back(receiverCaptionRow("No paired computers"));
        return section;
    }
    section.rows.push_back(automaticallyAllowConnectionsRow(parts_.defaults, parts_.separateReceiverRole,
                                                            parts_.storeSharedAutomaticAllow, parts_.changed));
    section.rows.push_back(receiverCaptionRow("When a paired computer starts sharing with this computer, connect without asking. "
                                   "Blocked computers are never connected."));
    for (const auto& peer : peers) {
        const std::string& peerID = peer.first;
        const std::string name = peer.second.empty() ? peerID : peer.second;
        for (auto& row : pairedRows(facts, stored, peerID, name)) section.rows.push_back(std::move(row));
        // Captures copies of the ID and name, because the pins they come from belong to a Stored
        // value that ends with the build.
        SettingsRow forget = receiverButtonRow("Forget\u2026", [this, peerID, name] { setCandidate(Candidate{peerID, name}); });
        forget.destructive = true;
        section.rows.push_back(std::move(forget));
        const auto policy = stored.policies.find(peerID);
        section.rows.push_back(incomingSessionPolicyPicker(
            parts_.receiver, parts_.defaults, parts_.separateReceiverRole, peerID,
            policy == stored.policies.end() ? std::nullopt : std::optional(policy->second), "Connection Requests", parts_.changed));
    }
    return section;
}

// The first match wins: a live session, then this computer's wake attempt, then what was
// discovered or saved. A computer that is both advertised nearby and has a saved address therefore
// reads as nearby, not as remote access.
std::string ReceiverDevicesPage::statusLine(const ReceiverDevicesFacts& facts, const Stored& stored, const std::string& peerID) const {
    if (facts.connected && facts.authenticatedPeerID == peerID) return "Connected";
    const auto& wake = parts_.receiver.wakeConnect();
    // Only the computer the attempt is for shows its progress or failure. A stage that is neither
    // active nor failed falls through to the nearby checks.
    if (wake && wake->activePeerID() == peerID) {
        const WakeConnectStage& stage = wake->attempt().stage;
        if (stage.active()) return wake->statusText();
        if (stage.kind == WakeConnectStage::Kind::failed) return wakeConnectFailureText(stage.reason);
    }
    if (advertisedNearby(facts, peerID)) return "Paired \u00B7 Nearby";
    if (stored.addresses.contains(peerID)) return "Paired \u00B7 Remote Access";
    return "Paired \u00B7 Not nearby";
}

std::vector<SettingsRow> ReceiverDevicesPage::pairedRows(const ReceiverDevicesFacts& facts, const Stored& stored,
                                                         const std::string& peerID, const std::string& name) {
    // The title row always comes first, followed by at most one action: Cancel during this
    // computer's attempt, nothing while a session is connected or wake-and-connect is absent,
    // otherwise the connect menu.
    std::vector<SettingsRow> rows;
    const bool connected = facts.connected && facts.authenticatedPeerID == peerID;
    SettingsRow title{.kind = SettingsRow::Kind::value, .title = name, .value = statusLine(facts, stored, peerID)};
    title.dot = connected ? SettingsRow::Dot::green : SettingsRow::Dot::dimmed;
    rows.push_back(std::move(title));
    const auto& wake = parts_.receiver.wakeConnect();
    if (!wake) return rows;
    const bool ours = wake->activePeerID() == peerID;
    const WakeConnectStage& stage = wake->attempt().stage;
    if (ours && stage.active()) {
        // The weak pointer keeps a drawn row from extending the life of the wake object; if that
        // has been released, the press does nothing.
        rows.push_back(receiverButtonRow("Cancel", [weak = std::weak_ptr(wake)] {
            if (auto wake = weak.lock()) wake->cancel();
        }));
        return rows;
    }
    // Connected to this computer or another: nothing to start.
    if (facts.connected) return rows;
    const bool failed = ours && stage.kind == WakeConnectStage::Kind::failed;
    const auto hint = stored.wake.find(peerID);
    // A hint without a broadcast address doesn't count as wakeable. The title is all this changes:
    // press makes the same begin call under all three titles, and a failed attempt reads "Try
    // Again" even when a usable hint exists.
    const bool wakes = hint != stored.wake.end() && hint->second.broadcastAddress;
    SettingsRow connect{.kind = SettingsRow::Kind::menu, .title = failed ? "Try Again" : wakes ? "Wake & Connect" : "Connect"};
    connect.accessibleName = connect.title;
    // The button itself leaves the mode to the computer; its menu asks for one.
    connect.press = [weak = std::weak_ptr(wake), peerID] {
        if (auto wake = weak.lock()) wake->begin(peerID, std::nullopt);
    };
    connect.choices = {{"Connect with Mirror"}, {"Connect with Extend"}};
    connect.chose = [weak = std::weak_ptr(wake), peerID](size_t index) {
        auto wake = weak.lock();
        // The index follows the order of `choices`: 0 asks for Mirror, 1 for Extend, and anything
        // higher is ignored. Adding a choice means extending this mapping.
        if (index > 1 || !wake) return;
        wake->begin(peerID, index == 0 ? ReceiverDisplayMode::mirror : ReceiverDisplayMode::extend);
    };
    rows.push_back(std::move(connect));
    return rows;
}

std::optional<SettingsAlert> ReceiverDevicesPage::alert() {
    if (!candidate_) return std::nullopt;
    SettingsAlert alert{"Forget \u201C" + candidate_->name + "\u201D?",
                        "You'll need to pair with this computer again before connecting.", {}};
    alert.buttons.push_back({"Forget", SettingsAlert::Button::Role::destructive, [this] { confirmForget(); }});
    alert.buttons.push_back({"Cancel", SettingsAlert::Button::Role::cancel, [this] { setCandidate(std::nullopt); }});
    return alert;
}

void ReceiverDevicesPage::confirmForget() {
    if (!candidate_) return;
    // Copied first, since the reset on the next line destroys the candidate that owns the string.
    const std::string peerID = candidate_->peerID;
    candidate_.reset();
    // The alert shows only while the receiver runs; one that stopped meanwhile forgets nothing.
    if (StreamReceiver* receiver = running()) {
        receiver->forgetSender(peerID);
        if (const auto& prompt = receiver->pairingPrompt()) {
            // A confirmation still asked of the owner is answered as refused, and its status line goes.
            prompt->resolve(false, "programmaticCancel");
            prompt->clearOutcome();
        }
    }
    // Runs even when no receiver was there to forget anything, because the cleared candidate must
    // take the alert off the page.
    if (parts_.changed) parts_.changed();
}

void ReceiverDevicesPage::setCandidate(std::optional<Candidate> candidate) {
    candidate_ = std::move(candidate);
    if (parts_.changed) parts_.changed();
}

}  // namespace velkora
