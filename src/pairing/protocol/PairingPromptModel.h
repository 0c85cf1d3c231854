#pragma once
// The one place a pairing asks the local owner: it shows the pending pairing, takes the owner's answer,
// asks for owner authentication before pinning a new or changed key, ends an unanswered request after
// 60 seconds, and follows an accepted attempt through waiting for the peer and its commit. Each attempt
// names itself by a token; requests and notices of any attempt but the owning one are refused or ignored.
// Lives on the main actor; every method must be called there.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "pairing/protocol/PairingMessages.h"
#include "platform/session/OwnerAuthenticating.h"

namespace velkora {

using PairingToken = std::string;  // a UUID naming one attempt

class PairingPromptModel : public std::enable_shared_from_this<PairingPromptModel> {
public:
    enum class Phase { none, awaitingConfirmation, authenticating, waitingForPeer, committing };

    static constexpr Duration kDefaultTimeout = std::chrono::seconds(60);

    // `mainActor` runs the time limit and the authentication's answer.
    static std::shared_ptr<PairingPromptModel> make(Scheduler& mainActor, Duration timeout = kDefaultTimeout);
    ~PairingPromptModel();
    PairingPromptModel(const PairingPromptModel&) = delete;
    PairingPromptModel& operator=(const PairingPromptModel&) = delete;

    // Installed by the owner after creation.
    std::shared_ptr<OwnerAuthenticating> ownerAuthenticator;
    std::function<std::optional<PairingBytes>(const std::string& peerID)> trustPinLookup;
    std::function<void(const PendingPairing&)> onPending;
    std::function<void(const PendingPairing&)> onAccepted;

    // Published state; observers are told after every change.
    const std::optional<PendingPairing>& pending() const { return pending_; }
    const std::optional<std::string>& status() const { return status_; }
    bool grantRefused() const { return grantRefused_; }
    const std::optional<PendingPairing>& confirmedLocally() const { return confirmedLocally_; }
    bool isCommitting() const { return isCommitting_; }
    bool isAuthenticating() const { return isAuthenticating_; }
    Phase phase() const;
    using ObserverID = uint64_t;
    ObserverID observe(std::function<void()> observer);
    void unobserve(ObserverID id);

    // Asks the owner about `pairing`; `done` gets true when the owner accepted (after owner
    // authentication where it is needed), false otherwise. Without a token no ownership is taken.
    void request(PendingPairing pairing, std::optional<PairingToken> token, std::function<void(bool)> done);
    void resolve(bool value, const std::string& reason);
    // Drops the accepted pairing and the status line, as once a pairing is forgotten.
    void clearOutcome();
    void answer(bool accept);
    void cancelWaitingForPeer();
    void cancelProgrammatically(const PairingToken& token);
    void peerAborted(const PairingToken& token);
    // The attempt's connection ended: a decision still asked of the owner is withdrawn (answered no).
    void connectionEnded(const PairingToken& token);
    void markCommitting(const PairingToken& token);
    // Always the last call of every attempt, whatever its outcome.
    void attemptEnded(const PairingToken& token);
    void finish(std::optional<std::string> status);
    bool noteRefusedGrant();

    // The closure that cancels an attempt from this side; it returns false once the attempt committed.
    void setCancelHandler(const PairingToken& token, std::function<bool()> handler);
    bool runCancelHandler(const PairingToken& token);
    void ownerAuthNotGranted(std::optional<PairingToken> token, PairingError error);
    // The failure recorded for an attempt whose owner authentication did not grant; removed when taken.
    std::optional<PairingError> takeOutcomeError(const PairingToken& token);

private:
    PairingPromptModel(Scheduler& mainActor, Duration timeout);
    bool ownedBy(const PairingToken& token) const { return owner_ && *owner_ == token; }
    void authenticationAnswered(OwnerAuthenticationResult result, int generation,
                                std::optional<PairingToken> owner, const std::string& peerID);
    void changed();

    Scheduler& mainActor_;
    const Duration timeout_;

    std::optional<PendingPairing> pending_;
    std::optional<std::string> status_;
    bool grantRefused_ = false;
    std::optional<PendingPairing> confirmedLocally_;
    std::function<void(bool)> decision_;
    Timer timeoutTimer_;
    std::optional<PairingToken> owner_;
    std::map<PairingToken, std::function<bool()>> cancelHandlers_;
    std::set<PairingToken> abortedTokens_;
    bool isCommitting_ = false;
    bool isAuthenticating_ = false;
    int authGeneration_ = 0;
    std::map<PairingToken, PairingError> outcomeErrors_;

    std::vector<std::pair<ObserverID, std::function<void()>>> observers_;
    ObserverID nextObserver_ = 1;
};

}  // namespace velkora
