#pragma once
// The receiver settings window's Devices page: the computers paired with this one as a display, each with
// its state (connected, being woken and connected, failed, nearby, reachable from afar), Connect (in the
// mode the computer picks, or Mirror or Extend), Cancel or Try Again, Forget… behind a confirmation and
// its own connection requests, after the switch that lets paired computers connect unasked; then the
// computers nearby that are not paired, each with Pair. Built only while the receiver runs, from what the
// running receiver publishes; its Pair and Forget go to the receiver running when they are pressed.
// Main actor.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/consent/PeerPolicyStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "platform/discovery/ServiceBrowser.h"
#include "settings/SettingsPage.h"

namespace velkora {

class ReceiverController;
class StreamReceiver;
class TrustStore;
class UserDefaults;

// The automatic-allow switch of paired computers as admission reads it: "receiver."-prefixed and off
// while unset with a separate receiver role, the shared key and on while unset otherwise. `store` writes
// the shared key where it is kept (none: straight to `defaults`); `changed` runs after a change.
// What the page reads of the running receiver.
struct ReceiverDevicesFacts {
    // Its browse results for computers that announce their pairing service.
    std::vector<BrowsedService> discoveredSenders;
    bool connected = false;
    // The sender of the session, once it proved who it is.
    std::optional<std::string> authenticatedPeerID;
    // The pairing prompt's status line, while it has one.
    std::optional<std::string> pairingStatus;
    // Whether the system's discovery service that finds the computers nearby runs.
    bool discoveryServiceRunning = true;
};
ReceiverDevicesFacts receiverDevicesFacts(StreamReceiver& running);

SettingsRow automaticallyAllowConnectionsRow(UserDefaults& defaults, bool separateReceiverRole,
                                             std::function<void(bool)> storeShared, std::function<void()> changed);

class ReceiverDevicesPage {
public:
    struct Parts {
        ReceiverController& receiver;
        UserDefaults& defaults;
        // The receiver role's trust store.
        TrustStore& trust;
        bool separateReceiverRole = false;
        // Stores the shared automatic-allow setting; none: written to `defaults`.
        std::function<void(bool)> storeSharedAutomaticAllow;
        // The page must be drawn again (the forget candidate or the stored list changed).
        std::function<void()> changed;
    };
    explicit ReceiverDevicesPage(Parts parts) : parts_(std::move(parts)) {}

    // "Paired Computers" and "Nearby Computers" of the running receiver, from what it publishes.
    std::vector<SettingsSection> sections(const ReceiverDevicesFacts& facts);
    // The forget confirmation while a computer is the candidate.
    std::optional<SettingsAlert> alert();
    // What the Overview lists of them while the receiver can wake and connect: each paired computer with
    // its state and connect actions, then each unpaired computer nearby with Pair. Empty when there is
    // none, or no wake-and-connect.
    std::vector<SettingsRow> overviewRows(const ReceiverDevicesFacts& facts);

private:
    struct Candidate {
        std::string peerID;
        std::string name;
    };
    // What the page reads of the stores, each read once for a build: the pins (read on every build, so a
    // pairing or a forget shows at once), wake data, saved addresses and connection-request choices.
    struct Stored {
        std::vector<std::pair<std::string, std::string>> pins;
        std::map<std::string, WakeMetadata> wake;
        std::map<std::string, RemoteEndpointHint> addresses;
        std::map<std::string, IncomingSessionPeerPolicy> policies;
    };
    SettingsSection pairedSection(const ReceiverDevicesFacts& facts, const Stored& stored);
    // The computer's name with its status line and dot, then its connect actions.
    std::vector<SettingsRow> pairedRows(const ReceiverDevicesFacts& facts, const Stored& stored, const std::string& peerID,
                                        const std::string& name);
    std::string statusLine(const ReceiverDevicesFacts& facts, const Stored& stored, const std::string& peerID) const;
    // Pairs with `found` through the receiver running now, if one is.
    void pair(const BrowsedService& found);
    StreamReceiver* running() const;
    // Forgets the candidate everywhere and answers a pairing confirmation still pending as refused.
    void confirmForget();
    void setCandidate(std::optional<Candidate> candidate);

    Parts parts_;
    std::optional<Candidate> candidate_;
};

}  // namespace velkora
