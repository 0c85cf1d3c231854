#pragma once
// The receiver settings window's Devices page: the computers paired with this one as a display, each with
// its state (connected, being woken and connected, failed, nearby, reachable from afar), Connect (in the
// mode the computer picks, or Mirror or Extend), Cancel or Try Again, Forget… behind a confirmation and
// its own connection requests, after the switch that lets paired computers connect unasked; then the
// computers nearby that are not paired, each with Pair. Built only while the receiver runs. Main actor.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsPage.h"

namespace velkora {

class ReceiverController;
class StreamReceiver;
class TrustStore;
class UserDefaults;

// The automatic-allow switch of paired computers as admission reads it: "receiver."-prefixed and off
// while unset with a separate receiver role, the shared key and on while unset otherwise. `store` writes
// the shared key where it is kept (none: straight to `defaults`); `changed` runs after a change.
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

    // "Paired Computers" and "Nearby Computers" of the running receiver; none while it does not run.
    std::vector<SettingsSection> sections(StreamReceiver& running);
    // The forget confirmation while a computer is the candidate.
    std::optional<SettingsAlert> alert();

private:
    struct Candidate {
        std::string peerID;
        std::string name;
    };
    SettingsSection pairedSection(StreamReceiver& running);
    // The computer's name with its status line and dot, then its connect actions.
    std::vector<SettingsRow> pairedRows(StreamReceiver& running, const std::string& peerID, const std::string& name);
    std::string statusLine(StreamReceiver& running, const std::string& peerID) const;
    // Forgets the candidate everywhere and answers a pairing confirmation still pending as refused.
    void confirmForget();
    void setCandidate(std::optional<Candidate> candidate);

    Parts parts_;
    std::optional<Candidate> candidate_;
};

}  // namespace velkora
