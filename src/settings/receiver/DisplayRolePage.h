#pragma once
// This computer as a display: the role switch with the receiver's status and actions, the name the
// sending computer lists this one under, and the computers paired with this one as a display, each with
// how its sessions are admitted (as the automatic-allow switch says, always, or never), woken and connected
// to while the receiver runs, and each forgotten
// (after the owner confirms) with every trace this computer keeps of it. The role section also
// closes the Overview page, and a compact form of the switch sits in the tray's quick view.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devices/consent/PeerPolicyStore.h"
#include "platform/discovery/ServiceBrowser.h"
#include "settings/receiver/MirrorUnavailableOffer.h"
#include "settings/receiver/ReceiverStreamingPage.h"
#include "settings/SettingsPage.h"

namespace velkora {

class ReceiverController;
class SenderController;
class StreamReceiver;
class TrustStore;
class UserDefaults;

inline constexpr const char* kDisplayRoleToggleTitle = "Use This Computer as a Display";

// The role section. `openSettings`: the Overview page's way to this page ("Display Settings…"); none on
// this page itself. `openReceiverSettings`: opens the receiver's own settings window ("Receiver
// Settings…", while the role is on); none: not offered.
SettingsSection displayRoleSection(SenderController& controller, ReceiverController& receiver,
                                   std::function<void()> openSettings = {}, std::function<void()> openReceiverSettings = {});

// The quick view's compact switch: what it shows and what it does.
struct DisplayRoleMenuToggle {
    bool on = false;
    // The receiver's status line, shown only while the role is on.
    std::optional<std::string> status;
};
DisplayRoleMenuToggle displayRoleMenuToggle(SenderController& controller, ReceiverController& receiver);

// The name field the receiver pages share: the stored "receiverName" as typed, or `defaultName` while
// none is stored; every edit goes to `changed`.
SettingsRow receiverNameField(const UserDefaults& defaults, const std::string& defaultName,
                              std::function<void(const std::string&)> changed);

// The senders found nearby that this computer has not paired with (TXT "id" without a pin), each under
// its computer's title with "Nearby" or "Switched out", and with `pair` a "Pair" button after each (off
// while switched out); without `discoveryRunning`, a line that says they can't be found while the system's
// discovery service is not running. None when there is nothing to show.
std::optional<SettingsSection> nearbyComputersSection(const std::vector<BrowsedService>& found, bool discoveryRunning,
                                                      const std::set<std::string>& pinnedPeers,
                                                      std::function<void(const BrowsedService&)> pair = {});

// The pop-up of a paired computer's incoming sessions titled `title`, showing its stored policy; a choice
// goes to the running receiver (which also ends what a blocked computer has open) or, while none runs, to
// the store, and then `changed` runs.
SettingsRow incomingSessionPolicyPicker(ReceiverController& receiver, UserDefaults& defaults, bool separateReceiverRole,
                                        const std::string& peerID, const std::string& title, std::function<void()> changed);
// The same, showing `stored` as the computer's stored policy (read with every other computer's).
SettingsRow incomingSessionPolicyPicker(ReceiverController& receiver, UserDefaults& defaults, bool separateReceiverRole,
                                        const std::string& peerID, std::optional<IncomingSessionPeerPolicy> stored,
                                        const std::string& title, std::function<void()> changed);

// The line a paired computer's row shows for a wake-and-connect attempt that failed for `reason`.
std::string wakeConnectFailureText(const std::string& reason);

// The page's own state: the computer the owner is asked to forget. Main actor.
class DisplayRolePage final : private ReceiverAudioHost {
public:
    struct Parts {
        SenderController& controller;
        ReceiverController& receiver;
        UserDefaults& defaults;
        // The receiver role's trust store.
        TrustStore& trust;
        // The receiver role keeps its own trust and "receiver."-prefixed stores.
        bool separateReceiverRole = false;
        // This computer's host name; none when it has none.
        std::optional<std::string> hostName;
        // The page must be drawn again (the forget candidate or the stored list changed).
        std::function<void()> changed;
        // Where errors are logged; none: the program's log.
        std::function<void(std::string_view)> log;
        // Opens the receiver's own settings window; none: the role section does not offer it.
        std::function<void()> openReceiverSettings;
    };
    explicit DisplayRolePage(Parts parts) : parts_(std::move(parts)) {}

    // The role section, the name, the stored paired computers, then while the receiver runs its Audio
    // section and (while not connected) the computers nearby, each with Pair, or why none can be found.
    std::vector<SettingsSection> sections();
    // The role section as the Overview page closes with it.
    SettingsSection overviewSection(std::function<void()> openSettings) {
        return displayRoleSection(parts_.controller, parts_.receiver, std::move(openSettings));
    }
    // The forget confirmation while a computer is the candidate.
    std::optional<SettingsAlert> alert();

    // Removes the pin of `peerID` and its connection policy, automatic input request, saved and shared
    // addresses and wake hints. A stored policy dictionary this program cannot read is left as it is.
    void forget(const std::string& peerID);

private:
    struct Candidate {
        std::string peerID;
        std::string name;
    };
    SettingsSection storedPeersSection();
    // While the receiver runs: the computer's wake-and-connect attempt with "Cancel", or (not connected)
    // its failure and "Wake & Connect", "Connect" or "Try Again".
    std::vector<SettingsRow> wakeConnectRows(const std::string& peerID);
    void setCandidate(std::optional<Candidate> candidate);
    void writeLog(std::string_view line) const;
    StreamReceiver* running() const;
    void resyncAudio() override;
    void setAudioPreferred(bool preferred) override;
    void setAVSyncOffset(int64_t milliseconds) override;

    Parts parts_;
    std::optional<Candidate> candidate_;
};

}  // namespace velkora
