#pragma once
// The sender role's side of pairing over the local network: the user's Pair action on a discovered
// device (this computer dials the device's pairing service and initiates), pairings that devices start
// against this computer's pairing listener (it responds), and the bookkeeping every pairing path ends
// through: which peers are being paired (automatic connects hold them back), the status line shown to the
// user, the pairing panel, and the explicit connect that follows a success.
//
// Main actor only. Every flow step runs there too; completions of the connection hop onto it first.
// Tasks hold this object weakly and do nothing once it is gone.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "devices/connect/ConnectionTarget.h"
#include "foundation/Executor.h"
#include "pairing/protocol/PairingAttempt.h"
#include "pairing/protocol/PairingCommitThrottle.h"
#include "pairing/connection/PairingConnection.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/protocol/PairingTransport.h"
#include "pairing/trust/TrustStore.h"
#include "transport/tls/PreAuthSlots.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

class SenderController;
class PairingListenerHandle;

class SenderPairing : public std::enable_shared_from_this<SenderPairing> {
public:
    struct Dependencies {
        SenderController* controller = nullptr;
        Scheduler* main = nullptr;  // the main actor: the prompt, the flows and their timers
        TrustStore* trust = nullptr;
        std::shared_ptr<PairingPromptModel> prompt;
        PreAuthSlots* preAuthSlots = nullptr;           // the process-wide pairing slots
        PairingCommitThrottleGate* throttle = nullptr;  // the sender role's commit throttle
        // The name offered in every pairing hello.
        std::function<std::string()> displayName;
        // The endpoint of the pairing service a browse reported for the peer, if one is known now.
        std::function<std::optional<ConnectionEndpoint>(const std::string& peerID)> pairingService;
        // An unstarted connection to a pairing service.
        std::function<std::shared_ptr<PairingConnection>(const ConnectionEndpoint&)> dial;
        // Shows the pairing panel for the prompt.
        std::function<void()> showPairingPanel;
    };

    static constexpr int kLowestPairingProtocol = 13;
    static constexpr Duration kServiceWait = std::chrono::milliseconds(3000);
    static constexpr Duration kServiceLookInterval = std::chrono::milliseconds(100);

    // Installs the prompt's accepted and pending hooks.
    static std::shared_ptr<SenderPairing> make(Dependencies dependencies);

    // The status line of every pairing path; observers of the controller are told before it changes.
    const std::optional<std::string>& pairingMessage() const { return pairingMessage_; }
    void setPairingMessage(std::optional<std::string> message);
    const std::set<std::string>& activePairingPeerIDs() const { return active_; }
    // How many confirmations the owner accepted so far, and the peer of the latest one.
    uint64_t acceptedCount() const { return acceptedCount_; }
    const std::optional<std::string>& lastAcceptedPeer() const { return lastAcceptedPeer_; }

    // The Pair button of a discovered device. Returns at once; the attempt runs in a task.
    void pair(const BrowseResult& result);

    void markPairingStarted(const std::string& peerID);
    void finishPairing(const std::string& peerID, bool success);
    void finishAllPairings(bool success);

    // The pairing listener's new-connection handler: `acceptedBy` is the listener that accepted it (none
    // once gone) and `installID` the identifier that listener was started with.
    void acceptPairingConnection(std::shared_ptr<PairingConnection> connection, const PairingListenerHandle* acceptedBy,
                                 std::string installID);

    // This installation's identifier, creating the identity when there is none.
    std::optional<std::string> localInstallID() const;
    // The user text of a failed pairing: the pairing error's, or the other error's description.
    static std::string failureText(const PairingFailure& failure);

    const Dependencies& dependencies() const { return deps_; }
    // The inputs every pairing flow of this role runs with: this installation, the name offered, the
    // prompt, the main actor as the flow's context and a fresh attempt token.
    PairingFlowInputs flowInputs(std::shared_ptr<PairingConnection> connection, std::string installID) const;

private:
    explicit SenderPairing(Dependencies dependencies) : deps_(std::move(dependencies)) {}
    void installPromptHooks();
    void onPairingPending(const PendingPairing& pending);
    void waitForPairingService(std::string peerID, Instant deadline,
                               std::function<void(std::optional<ConnectionEndpoint>)> done);
    void runExplicitPairing(BrowseResult result, std::string peerID, std::string installID);
    void respond(std::shared_ptr<PairingConnection> connection, std::string installID);

    Dependencies deps_;
    std::optional<std::string> pairingMessage_;
    std::set<std::string> active_;
    uint64_t acceptedCount_ = 0;
    std::optional<std::string> lastAcceptedPeer_;
};

// The "pp" of a device's TXT record, when it is a number that says the device is too old to pair.
bool pairingProtocolTooOld(const BrowseResult& result);

}  // namespace velkora
