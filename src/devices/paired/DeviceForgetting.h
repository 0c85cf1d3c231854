#pragma once
// Forgetting a paired device (main actor): the Forget question put to the owner and its answers, the
// removal of everything kept about the device (its pin, its install identifier, its live sessions, which
// are not reconnected automatically, and the records below), and the clean-up of older pairings of
// devices paired again.
//
// The records this computer keeps about a paired device outside the trust store and the controller's own
// state: the saved and shared addresses, the wake data, every per-device setting (input, lock screen,
// files, clipboard, display arrangement, session policy, transport preference, QUIC capability, display
// mode) and the in-memory QUIC memories.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/paired/KnownDeviceCleanup.h"
#include "foundation/InputOrigin.h"

namespace velkora {

class UserDefaults;
class QUICCooldownStore;
class QUICDiscoveryHintStore;
class SenderConnect;
class SenderDevices;
class SenderSettingsStore;
class SessionConsent;

namespace deviceforgetting {

// Whether a remote address is saved for the peer.
bool hasRemoteEndpoint(const UserDefaults& defaults, const std::string& peerID);
// Whether wake data is stored for the peer.
bool hasWakeMetadata(const UserDefaults& defaults, const std::string& peerID);

// Removes the peer's stored addresses and wake data, its per-device settings and, when given, its QUIC
// cooldowns and discovery hint. A store that holds nothing of the peer keeps its value, except the
// incoming-session policy, which is always rewritten as a well-formed dictionary.
void removeDeviceRecords(UserDefaults& defaults, const std::string& peerID, QUICCooldownStore* cooldowns,
                         QUICDiscoveryHintStore* hints);

}  // namespace deviceforgetting

// What forgetting asks of its owner.
class DeviceForgettingOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;
    // The paired devices as the known-devices list shows them, in the trust store's order, with whether
    // each is in use now (their pairing dates are added here).
    virtual std::vector<KnownDeviceCleanup::Entry> pairedDeviceRows() const = 0;
    // Drops the peer's sessions waiting for the owner's approval, unanswered.
    virtual void dropSessionApprovals(const std::string& peerID) = 0;

protected:
    ~DeviceForgettingOwner() = default;
};

class DeviceForgetting {
public:
    struct Services {
        // Asks the owner to confirm forgetting a peer.
        std::function<void(const std::string& peerID, const std::string& name)> confirmForget;
        // Removes the peer's pin and stored user name from the trust store.
        std::function<void(const std::string& peerID)> forgetPin;
        // The trust store's pinned peers with their labels, in the store's order.
        std::function<std::vector<std::pair<std::string, std::string>>()> pinnedPeers;
        // When each pinned peer's trust record was made, by peer.
        std::function<std::map<std::string, std::chrono::system_clock::time_point>()> pairedDates;
        // Where QUIC failures of devices are remembered; none: nothing to clear when a device is forgotten.
        QUICCooldownStore* quicCooldowns = nullptr;
        // Shows the pairing status line (the pairing paths own it).
        std::function<void(const std::string& message)> showPairingMessage;
    };
    struct ForgetConfirmation {
        std::string peerID;
        std::string name;
    };

    // `isPinned`: whether the trust store holds a pin for the peer; `quicHints`: the receivers' QUIC hints,
    // whose entry of a forgotten device goes too (none: nothing to clear).
    DeviceForgetting(DeviceForgettingOwner& owner, SenderDevices& devices, SenderConnect& connect,
                     SessionConsent& consent, SenderSettingsStore& settings, UserDefaults& defaults, Services services,
                     std::function<bool(const std::string& peerID)> isPinned, QUICDiscoveryHintStore* quicHints);
    DeviceForgetting(const DeviceForgetting&) = delete;
    DeviceForgetting& operator=(const DeviceForgetting&) = delete;

    // The Forget button: remembers the question and asks the owner to confirm.
    void requestForget(const std::string& peerID, const std::string& name);
    const std::optional<ForgetConfirmation>& pendingForget() const { return pending_; }
    // The owner's answer to the pending question; an answer about another peer is ignored.
    void forgetConfirmed(const std::string& peerID);
    void forgetCancelled(const std::string& peerID);
    // Removes everything kept about the device; each removal runs even when another one fails.
    void forgetDevice(const std::string& peerID);
    // Older pairings of devices paired again, offered for removal.
    std::vector<KnownDeviceCleanup::Entry> cleanupCandidates() const;
    // Forgets those of `peerIDs` still offered, in the given order, when asked by this computer's own input.
    void cleanUp(const std::vector<std::string>& peerIDs, InputOrigin origin);

private:
    DeviceForgettingOwner& owner_;
    SenderDevices& devices_;
    SenderConnect& connect_;
    SessionConsent& consent_;
    SenderSettingsStore& settings_;
    UserDefaults& defaults_;
    Services services_;
    std::function<bool(const std::string& peerID)> isPinned_;
    QUICDiscoveryHintStore* quicHints_;
    std::optional<ForgetConfirmation> pending_;
};

}  // namespace velkora
