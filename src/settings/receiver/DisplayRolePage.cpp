/*
 * Builds the settings by which this computer serves as a display for another: the role's toggle
 * and status, its name, the paired computers with their policies and wake buttons, and, while a
 * receiver runs, audio and nearby computers. Sections are made anew from the controllers, the
 * trust store and the defaults; callbacks write there and, where the page must follow, call
 * `changed`. Forgetting a computer takes two steps: the row's button sets a candidate, `alert`
 * asks about it, and only its "Forget" button reaches `forget`. The running receiver is looked up
 * when needed and never kept, since it can go between build and press.
 */
#include "settings/receiver/DisplayRolePage.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "devices/connect/NearbyHostDirectory.h"
#include "devices/consent/PeerPolicyStore.h"
#include "devices/controller/SenderController.h"
#include "discovery/PeerReachabilityRecords.h"
#include "discovery/WakeMetadata.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/control/InputAutoRequestPeers.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/session/StreamReceiver.h"
#include "settings/receiver/ReceiverSettingsWindowModel.h"
#include "settings/receiver/RunningReceiverPages.h"

namespace velkora {

namespace {

// The receiver's status line, as every other place that shows it reads it.
std::string receiverStatusText(const ReceiverController& receiver) { return receiverToolbarStatus(receiver).title; }

SettingsRow roleCaption(const std::string& text, bool warning = false) {
    return SettingsRow{.kind = SettingsRow::Kind::caption, .title = text, .warning = warning};
}

// `press` is moved into the row, which then owns whatever the callback captured.
SettingsRow roleButton(const std::string& title, std::function<void()> press, bool destructive = false) {
    SettingsRow row{.kind = SettingsRow::Kind::button, .title = title, .destructive = destructive};
    row.press = std::move(press);
    return row;
}

// The pop-up of each paired computer's incoming sessions, in its order: the policy this computer keeps,
// and the same as the running receiver takes it.
struct IncomingSessionChoice {
    const char* title;
    // None means the computer has no policy of its own, which the pop-up shows as "Default".
    std::optional<IncomingSessionPeerPolicy> stored;
    std::optional<ReceiverSessionInvitations::StoredPolicy> receiver;
};
// The index of a row here is the index of the choice in the pop-up, both when it is filled and
// when a pick comes back. The two policies in a row must mean the same, because which of them is
// used depends on whether a receiver is running.
constexpr IncomingSessionChoice kIncomingSessionChoices[] = {
    {"Default", std::nullopt, std::nullopt},
    {"Always Allow", IncomingSessionPeerPolicy::alwaysAllow, ReceiverSessionInvitations::StoredPolicy::alwaysAllow},
    {"Block", IncomingSessionPeerPolicy::blocked, ReceiverSessionInvitations::StoredPolicy::blocked},
};

}  // namespace

// An empty function leaves its button out: the page below passes none for `openSettings`, so
// "Display Settings…" is missing there. The toggle and the footer show in either state, the status
// and any notice only while the role is on.
SettingsSection displayRoleSection(SenderController& controller, ReceiverController& receiver,
                                   std::function<void()> openSettings, std::function<void()> openReceiverSettings) {
    const bool on = controller.receiverModeEnabled();
    SettingsSection section{"This Computer as a Display", {}, ""};
    SettingsRow toggle{.kind = SettingsRow::Kind::toggle, .title = kDisplayRoleToggleTitle, .on = on};
    toggle.toggled = [&controller](bool enabled) { controller.setReceiverModeEnabled(enabled); };
    section.rows.push_back(std::move(toggle));
    if (on) {
        if (receiver.hasStartProblem()) {
            // The caption is a warning only when there is a status title with a tint other than
            // normal; without a title it stays plain.
            const bool tinted = receiver.statusTitle() && receiver.statusTitle()->tint != ReceiverStatusTitle::Tint::normal;
            section.rows.push_back(roleCaption(receiverStatusText(receiver), tinted));
            // Of the start problems, only a lock problem gets a button to start again; the others
            // show their text alone.
            if (receiver.lockProblem()) section.rows.push_back(roleButton("Try Again", [&receiver] { receiver.start(); }));
        } else {
            section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Status", .value = receiverStatusText(receiver)});
        }
        if (receiver.coexistenceNotice) section.rows.push_back(roleCaption(*receiver.coexistenceNotice, true));
    }
    // Depends on the stream and not on `on`, so the window can be reached as long as something is
    // streaming.
    if (receiver.streaming()) section.rows.push_back(roleButton("Show Window", [&receiver] { receiver.showVideoWindow(); }));
    // Moving the function is fine here, as the test before it has already run and nothing below
    // uses it.
    if (on && openReceiverSettings) section.rows.push_back(roleButton("Receiver Settings\u2026", std::move(openReceiverSettings)));
    if (openSettings) section.rows.push_back(roleButton("Display Settings\u2026", std::move(openSettings)));
    section.footer = on ? "Another computer can connect and use this computer as a display, with this computer's keyboard "
                          "and pointer once it allows control. Sharing this computer to your devices is paused until you "
                          "turn this off."
                        : "Let another computer use this computer as a display. Sharing this computer to your devices "
                          "pauses while it's on.";
    return section;
}

// While the role is off the status stays none, so the menu can tell "off" from a role that is on
// and has something to say.
DisplayRoleMenuToggle displayRoleMenuToggle(SenderController& controller, ReceiverController& receiver) {
    DisplayRoleMenuToggle toggle{controller.receiverModeEnabled(), std::nullopt};
    if (toggle.on) toggle.status = receiverStatusText(receiver);
    return toggle;
}

SettingsRow receiverNameField(const UserDefaults& defaults, const std::string& defaultName,
                              std::function<void(const std::string&)> changed) {
    SettingsRow name{.kind = SettingsRow::Kind::text, .title = "Receiver Name"};
    // Shown as stored, spaces and all; only the announcement trims it.
    auto stored = defaults.value("receiverName");
    // The default name stands in when nothing is stored or the value isn't text. A stored empty
    // string is text, so the field then shows empty.
    name.value = stored && stored->is_string() ? stored->get<std::string>() : defaultName;
    name.edited = std::move(changed);
    return name;
}

// The order of the sections on the page. Role, name and paired computers show whether or not a
// receiver runs; audio and nearby computers need a running one and come after the early return.
std::vector<SettingsSection> DisplayRolePage::sections() {
    std::vector<SettingsSection> sections;
    sections.push_back(displayRoleSection(parts_.controller, parts_.receiver, {}, parts_.openReceiverSettings));
    // A host name that is missing and one that is empty are treated alike.
    const std::string defaultName = parts_.hostName && !parts_.hostName->empty() ? *parts_.hostName : kUnnamedComputerName;
    ReceiverController& receiver = parts_.receiver;
    sections.push_back(SettingsSection{
        "Name",
        {receiverNameField(parts_.defaults, defaultName, [&receiver](const std::string& text) { receiver.setReceiverName(text); })},
        "How this computer appears in the sending computer's Devices list."});
    sections.push_back(storedPeersSection());
    StreamReceiver* receiving = running();
    if (!receiving) return sections;
    // The facts are taken from the receiver at this moment; the page passes itself along with
    // them.
    sections.push_back(receiverAudioSection(receiverStreamingFacts(*receiving, std::nullopt, receiver.avSyncOffsetMs()),
                                            parts_.defaults, *this));
    // Pairing with someone new is offered only while no computer is connected.
    if (!receiving->published().connected) {
        std::set<std::string> pinned;
        // Only the identities are needed, to leave out nearby computers that are already paired.
        for (const auto& peer : parts_.trust.pinnedPeers()) pinned.insert(peer.first);
        const auto& published = receiving->published();
        // Pairs through the receiver running when it is pressed.
        auto pair = [this](const BrowsedService& found) {
            if (StreamReceiver* now = running()) now->pairWithDiscoveredSender(found);
        };
        if (auto nearby = nearbyComputersSection(published.discoveredSenders, published.discoveryServiceRunning, pinned, pair))
            sections.push_back(std::move(*nearby));
    }
    return sections;
}

SettingsSection DisplayRolePage::storedPeersSection() {
    SettingsSection section{"Paired Computers", {},
                            "Computers paired with this computer as a display \u2014 separate from the devices this "
                            "computer shares to. Turn on Use This Computer as a Display to connect, pair, set each "
                            "computer's connection requests, or change audio."};
    // Read on every build: a forget elsewhere shows at once.
    const auto peers = parts_.trust.pinnedPeers();
    // Without paired computers the setting for automatic connections has nobody to apply to, so it
    // is left out as well.
    if (peers.empty()) {
        section.rows.push_back(roleCaption("No paired computers"));
        return section;
    }
    SenderController& controller = parts_.controller;
    UserDefaults& defaults = parts_.defaults;
    SettingsRow allow{.kind = SettingsRow::Kind::toggle, .title = "Automatically Allow Connections"};
    // The receiver role has either its own setting or shares the sender's. Its own is written
    // straight to the defaults, so the page has to ask for the rebuild itself; the shared one goes
    // through the controller, which must know of the change.
    if (parts_.separateReceiverRole) {
        allow.on = defaults.boolean("receiver.incomingSessionAutomaticallyAllow", false);
        allow.toggled = [this, &defaults](bool on) {
            defaults.setBool("receiver.incomingSessionAutomaticallyAllow", on);
            if (parts_.changed) parts_.changed();
        };
    } else {
        // The sender role's own setting: the controller keeps it.
        allow.on = controller.settings().automaticallyAllowConnections;
        allow.toggled = [&controller](bool on) { controller.setAutomaticallyAllowConnections(on); };
    }
    section.rows.push_back(std::move(allow));
    section.rows.push_back(roleCaption("When a paired computer starts sharing with this computer, connect without asking. "
                                       "Blocked computers are never connected."));
    // Each computer gives a group of rows: the policy pop-up, which carries its name, then any
    // wake rows, then "Forget…".
    for (const auto& peer : peers) {
        section.rows.push_back(incomingSessionPolicyPicker(parts_.receiver, parts_.defaults, parts_.separateReceiverRole,
                                                           peer.first, peer.second, parts_.changed));
        for (auto& row : wakeConnectRows(peer.first)) section.rows.push_back(std::move(row));
        // Only names the candidate; nothing is removed until the alert is confirmed. The peer is
        // captured by value because the list it comes from ends with this call.
        SettingsRow forget = roleButton("Forget\u2026", [this, peer] { setCandidate(Candidate{peer.first, peer.second}); }, true);
        section.rows.push_back(std::move(forget));
    }
    return section;
}

// The rows for one computer, in one of three forms: status and "Cancel" while an attempt for it is
// under way; nothing while the receiver isn't running or a computer is connected; otherwise a
// button to connect, with the reason above it if the last attempt for this computer failed.
std::vector<SettingsRow> DisplayRolePage::wakeConnectRows(const std::string& peerID) {
    std::vector<SettingsRow> rows;
    ReceiverController& receiver = parts_.receiver;
    const auto& wake = receiver.wakeConnect();
    if (!receiver.isRunning() || !wake) return rows;
    // There is one attempt at a time for the whole receiver. Without this test its progress or
    // failure would show under every paired computer.
    const bool ours = wake->activePeerID() == peerID;
    const WakeConnectStage& stage = wake->attempt().stage;
    // Tested before `connected`, so a running attempt can still be cancelled from its row.
    if (ours && stage.active()) {
        rows.push_back(roleCaption(wake->statusText()));
        // A weak pointer, so that a button left on an old page doesn't keep the object alive; if
        // it is gone by the press, nothing happens.
        rows.push_back(roleButton("Cancel", [weak = std::weak_ptr(wake)] {
            if (auto wake = weak.lock()) wake->cancel();
        }));
        return rows;
    }
    if (receiver.connected()) return rows;
    const bool failed = ours && stage.kind == WakeConnectStage::Kind::failed;
    if (failed) rows.push_back(roleCaption(wakeConnectFailureText(stage.reason), true));
    const auto hint = WakeMetadata::hintForPeer(parts_.defaults, peerID, parts_.separateReceiverRole);
    // A failure decides first. After a failed attempt it reads "Try Again" whatever the hint;
    // otherwise a hint with a broadcast address gives "Wake & Connect", and no hint, or one
    // without that address, gives "Connect".
    const char* label = failed ? "Try Again" : hint && hint->broadcastAddress ? "Wake & Connect" : "Connect";
    // The computer streams in the mode it chooses.
    rows.push_back(roleButton(label, [weak = std::weak_ptr(wake), peerID] {
        if (auto wake = weak.lock()) wake->begin(peerID, std::nullopt);
    }));
    return rows;
}

// Returns none when there is nothing to show. With discovery running and two computers found, both
// paired, both are skipped and the section is left out; with discovery not running, the warning
// row alone keeps it.
std::optional<SettingsSection> nearbyComputersSection(const std::vector<BrowsedService>& found, bool discoveryRunning,
                                                      const std::set<std::string>& pinnedPeers,
                                                      std::function<void(const BrowsedService&)> pair) {
    SettingsSection section{"Nearby Computers", {}, ""};
    // Results already in hand are still listed below the warning.
    if (!discoveryRunning)
        section.rows.push_back(roleCaption("Computers nearby can't be found because the network discovery service (Avahi) "
                                           "isn't running on this computer. They show here once it runs.",
                                           true));
    for (const auto& result : found) {
        // A missing record is read as an empty one, so the code below needs no second case: it
        // finds no "id".
        const auto txt = result.txt.value_or(std::map<std::string, std::string>{});
        const auto id = txt.find("id");
        // A computer is left out only if its identity is known and paired. One without an "id"
        // can't be compared and stays in the list.
        if (id != txt.end() && pinnedPeers.count(id->second)) continue;
        const auto listing = NearbyHostDirectory::listing(result.instance.name, txt);
        section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = listing.title,
                                           .value = listing.switchedOut ? "Switched out" : "Nearby"});
        // The computer's identity is in its TXT record, read a moment after it is first seen: until then
        // there is nothing to check the pairing against, and it may yet turn out to be paired already.
        if (!pair || !result.txt) continue;
        SettingsRow button = roleButton("Pair", [pair, result] { pair(result); });
        // A switched-out computer keeps its button, but disabled, so the row doesn't change shape
        // when it comes back.
        button.enabled = !listing.switchedOut;
        section.rows.push_back(std::move(button));
    }
    if (section.rows.empty()) return std::nullopt;
    return section;
}

// Turns the reason word of a failed attempt into text for the user. A word not listed here falls
// through to the general "Connection failed", so a new reason still shows something.
std::string wakeConnectFailureText(const std::string& reason) {
    if (reason == "timedOut") return "Connection timed out";
    if (reason == "cancelled") return "Cancelled";
    if (reason == "protocolIncompatible") return "Computer requires app update";
    if (reason == "peerForgotten") return "Computer pairing removed";
    return "Connection failed";
}

// Reads the stored policy from the defaults and leaves the rest to the overload below, which takes
// the policy from a caller that already has it.
SettingsRow incomingSessionPolicyPicker(ReceiverController& receiver, UserDefaults& defaults, bool separateReceiverRole,
                                        const std::string& peerID, const std::string& title, std::function<void()> changed) {
    return incomingSessionPolicyPicker(receiver, defaults, separateReceiverRole, peerID,
                                       peerpolicy::incomingSessionPolicy(defaults, peerID, separateReceiverRole), title, std::move(changed));
}

SettingsRow incomingSessionPolicyPicker(ReceiverController& receiver, UserDefaults& defaults, bool separateReceiverRole,
                                        const std::string& peerID, std::optional<IncomingSessionPeerPolicy> stored,
                                        const std::string& title, std::function<void()> changed) {
    SettingsRow picker{.kind = SettingsRow::Kind::choice, .title = title};
    for (size_t i = 0; i < std::size(kIncomingSessionChoices); ++i) {
        picker.choices.push_back({kIncomingSessionChoices[i].title});
        // Two empty optionals compare equal, so a computer without a policy lands on "Default",
        // index 0; a stored `blocked` gives index 2.
        if (kIncomingSessionChoices[i].stored == stored) picker.chosen = i;
    }
    // Whether a receiver runs is asked at the pick, not at the build, because it may have started
    // or stopped in between. The peer's identity is copied, as the caller's string may be gone by
    // then.
    picker.chose = [&receiver, &defaults, separateReceiverRole, peerID, changed](size_t index) {
        if (index >= std::size(kIncomingSessionChoices)) return;
        const IncomingSessionChoice& choice = kIncomingSessionChoices[index];
        // A running receiver stores it itself and, for a block, ends what that computer has open here.
        StreamReceiver* running = receiver.isRunning() ? receiver.receiver()->streamReceiver() : nullptr;
        if (running) running->setIncomingSessionPolicy(peerID, choice.receiver);
        else peerpolicy::storeIncomingSessionPolicy(defaults, peerID, choice.stored, separateReceiverRole);
        if (changed) changed();
    };
    return picker;
}

// The question about the candidate, and the only way to `forget` on this page. Without a candidate
// there is no alert.
std::optional<SettingsAlert> DisplayRolePage::alert() {
    if (!candidate_) return std::nullopt;
    SettingsAlert alert{"Forget \u201C" + candidate_->name + "\u201D?",
                        "That computer will need to pair with this computer again before using it as a display.",
                        {}};
    alert.buttons.push_back({"Forget", SettingsAlert::Button::Role::destructive, [this] {
                                 // The button may be pressed after the candidate was taken away;
                                 // then there is nothing to forget.
                                 if (!candidate_) return;
                                 // Copied out, so the identity doesn't depend on the candidate,
                                 // which `setCandidate` clears below. `forget` calls `changed`
                                 // while the candidate is still set; the call from `setCandidate`
                                 // comes after it is cleared, so the last rebuild finds no alert.
                                 const std::string peerID = candidate_->peerID;
                                 forget(peerID);
                                 setCandidate(std::nullopt);
                             }});
    alert.buttons.push_back({"Cancel", SettingsAlert::Button::Role::cancel, [this] { setCandidate(std::nullopt); }});
    return alert;
}

// Changes to the candidate go through here, so that the page is rebuilt and the alert comes or
// goes with it.
void DisplayRolePage::setCandidate(std::optional<Candidate> candidate) {
    candidate_ = std::move(candidate);
    if (parts_.changed) parts_.changed();
}

// Removes the pairing first, then what is kept under the peer's identity beside it: its connection
// policy, its entry for automatic input requests and its reachability records. `separate` must be
// the same for all of them, as it selects which role's records are meant.
void DisplayRolePage::forget(const std::string& peerID) {
    UserDefaults& defaults = parts_.defaults;
    const bool separate = parts_.separateReceiverRole;
    parts_.trust.forget(peerID);

    // The connection policies: a dictionary of names, written back even when the peer had no entry. One of
    // another shape may hold other computers' blocks: it stays as it is.
    const std::string policyKey = separate ? "receiver.incomingSessionPeerPolicy.v1" : "incomingSessionPeerPolicy.v1";
    // A missing key is read as an empty dictionary. That passes the test below, so an empty
    // dictionary is then stored.
    auto policies = defaults.value(policyKey).value_or(nlohmann::json::object());
    // Each entry must be a string: one number among the names makes the whole dictionary
    // unreadable, and then not even this peer's entry is removed.
    const bool readable = policies.is_object() &&
                          std::all_of(policies.begin(), policies.end(), [](const auto& entry) { return entry.is_string(); });
    if (readable) {
        policies.erase(peerID);
        defaults.set(policyKey, policies);
    } else {
        writeLog("ERROR: display role: \"" + policyKey + "\" is not a dictionary of policies; left as it is");
    }

    // Runs even if the policies were left alone; one unreadable record doesn't keep the others
    // from being cleared.
    updateInputAutoRequestPeers(defaults, separate, peerID, false);
    removePeerReachability(defaults, peerID, separate);
    if (parts_.changed) parts_.changed();
}

// The stream receiver of this moment, or null when the role isn't running. Callers test the result
// and don't store it.
StreamReceiver* DisplayRolePage::running() const {
    return parts_.receiver.isRunning() ? parts_.receiver.receiver()->streamReceiver() : nullptr;
}

// Without a running receiver there is no audio to bring back in step, and the call does nothing.
void DisplayRolePage::resyncAudio() {
    if (StreamReceiver* receiving = running()) receiving->requestResync();
}

// Goes to the controller, not to the running receiver, so it needs no test for one; the offset
// below does the same.
void DisplayRolePage::setAudioPreferred(bool preferred) { parts_.receiver.setAudioPreferred(preferred); }

void DisplayRolePage::setAVSyncOffset(int64_t milliseconds) { parts_.receiver.setAVSyncOffset(milliseconds); }

// The page's own log function is used when given; otherwise the line goes to the program's log.
void DisplayRolePage::writeLog(std::string_view line) const {
    if (parts_.log) parts_.log(line);
    else log(line);
}

}  // namespace velkora
