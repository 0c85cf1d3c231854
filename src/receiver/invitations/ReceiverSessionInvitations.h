#pragma once
// Admission of the receiver's session: a sender may stream only once its session is admitted. This
// class answers the session sender's invitations (by the stored per-sender policy, the automatic-allow
// setting and the invitation's intent, or by asking the local user), admits the session (the media gate
// opens and a key frame is asked for), keeps the approvals that wait for the local user with their 60 s
// expiry, and judges the invitation of a second sender that dials while a session runs (it answers on
// that sender's own connection and has the pipeline adopt or close it). A sender too old to send
// invitations is admitted or closed by policy alone.
//
// Threads: receiver queue only ("receiver.video"). Effects run there too; `publish` is expected to hop
// to the main actor. Timers reach this object only while it exists.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "receiver/invitations/PendingSessionApprovals.h"
#include "receiver/session/ReceiverSessionLink.h"
#include "receiver/invitations/SessionInvitations.h"
#include "wire/SessionInvitation.h"
#include "receiver/session/ReceiverMediaAdmissionGate.h"

namespace velkora {

// Whether the live connection's session is admitted, and the invitation and sender accepted last: a new
// connection of the same sender repeating that invitation is admitted again without asking.
struct ReceiverSessionAdmission {
    bool admitted = false;
    std::optional<std::string> acceptedInvitationID;
    std::optional<std::string> acceptedPeerID;
};

class ReceiverSessionInvitations {
public:
    using Link = std::shared_ptr<ReceiverSessionLink>;

    static constexpr Duration kApprovalLifetime = std::chrono::seconds(60);
    static constexpr Duration kPreApprovalLifetime = std::chrono::seconds(10);
    static constexpr Duration kOutgoingRequestLifetime = std::chrono::seconds(30);
    static constexpr int kLegacyProtocolVersion = 20;

    enum class Decision { accept, askUser, decline, block };
    enum class StoredPolicy { alwaysAllow, blocked };

    // The per-sender policies and the automatic-allow setting, read afresh at every decision.
    struct Policies {
        std::function<std::optional<StoredPolicy>(const std::string& peer)> stored;
        // None removes the sender's entry.
        std::function<void(const std::string& peer, std::optional<StoredPolicy> policy)> store;
        std::function<bool()> automaticallyAllowed;
    };

    struct Effects {
        // The paired sender the session connection authenticated.
        std::function<std::optional<std::string>()> sessionPeer;
        std::function<bool(const std::string& peer)> isPeerPinned;
        // The name the sender was paired under.
        std::function<std::string(const std::string& peer)> peerName;
        // The session's current connection; none while there is none.
        std::function<Link()> sessionConnection;
        // To `connection` (none: the session's current one; dropped when there is none); `sent` runs once
        // the send completed, or at once when nothing was sent, on any thread.
        std::function<void(const nlohmann::ordered_json& message, const Link& connection, std::function<void()> sent)>
            send;
        // The pipeline makes the waiting sender the session (`accept`) or closes it, in a task of its own.
        std::function<void(const Link& connection, bool accept)> adoptWaitingSender;
        // Ends the session when `connection` still is its connection (a refused or legacy sender), later
        // on the queue.
        std::function<void(const Link& connection)> closeSession;
        // The display mode this receiver asked the sender for goes with its own request.
        std::function<void()> clearRequestedMode;
        // The first admission of a connection, after its key-frame request.
        std::function<void(const std::string& peer)> firstAdmission;
        // The approval the panel shows and the name of the sender whose user must still approve.
        std::function<void(std::optional<PendingSessionApproval> shown, std::optional<std::string> awaitedName)> publish;
    };

    ReceiverSessionInvitations(Scheduler& queue, std::shared_ptr<ReceiverMediaAdmissionGate> gate, Policies policies,
                               Effects effects);
    ~ReceiverSessionInvitations();

    static Decision decide(std::optional<StoredPolicy> policy, bool automaticallyAllowed, SessionInvitationIntent intent);

    // A {"type":"sessionInvite"} of the session's sender; one that does not parse is ignored.
    void handleInvite(const nlohmann::json& message);
    // {"type":"sessionInviteCancel"}: the sender withdrew its invitation.
    void handleInviteCancel(const std::string& id);
    // The session sender's welcome carries a protocol version of 20 or lower: it sends no invitations,
    // so policy alone admits it, or it is closed.
    void admitLegacySender();
    // The local user's answer to the approval `id`; an id no longer pending is ignored.
    void applyAnswer(const std::string& id, ReceiverApprovalDecision decision);
    // The local user withdrew the admission of a sender whose own user still has to approve.
    void cancelAwaitingSenderApproval();
    // The sender was forgotten (`declined`) or blocked (`blocked`).
    void revokePeer(const std::string& peer, SessionInvitationResult result);

    // The pipeline holds `connection` of `peer` while a session runs; `buffer`, the framed bytes read
    // from it so far, holds its invitation.
    void judgeWaitingSender(const Link& connection, const std::string& peer, const std::string& buffer);
    // The pipeline dropped the held connection.
    void waitingSenderEnded(const Link& connection);

    // `connection` becomes the session connection: it starts unadmitted (the accepted invitation and
    // sender stay), and the approvals of the old one are dropped.
    void resetForNewConnection(const Link& connection);
    // The live connection's session is admitted.
    bool admitted() const { return admission_.admitted; }

    // This receiver asked to be dialled by `peer` (none: any paired sender); it stands 30 s.
    void noteOutgoingRequest(std::optional<std::string> peer);
    // The request for `peer` was withdrawn.
    void withdrawOutgoingRequest(const std::string& peer);

    const PendingSessionApprovals& approvals() const { return approvals_; }

private:
    struct PreApproval {
        std::string id;
        std::string peerID;
        Link connection;
        Instant until;
    };
    struct HeldApproval {
        Link connection;
        PendingSessionApproval approval;
    };
    struct OutgoingRequest {
        std::optional<std::string> peerID;
        Instant until;
    };

    std::optional<StoredPolicy> storedPolicy(const std::string& peer) const;
    Decision decideFor(const std::string& peer, const SessionInvitation& invitation) const;
    // Accepts without asking: a repeated accepted invitation, a pre-approval, or an answer to this
    // receiver's own recent request.
    bool overridesToAccept(const std::string& peer, const SessionInvitation& invitation);
    bool answersOwnRequest(const std::string& peer, const SessionInvitation& invitation, bool requestMustNamePeer) const;
    void clearOutgoingRequest();
    void admit(const std::optional<std::string>& invitationID, const std::string& peer);
    void withdrawAdmission();
    PendingSessionApproval approvalFor(const std::string& peer, const SessionInvitation& invitation) const;
    // Lists `approval` and arms its expiry when it was new.
    void listApproval(const PendingSessionApproval& approval);
    void answer(const std::string& id, SessionInvitationResult result);
    // Answers the session's sender `declined` or `blocked`, then closes its connection.
    void refuseSession(const std::string& id, SessionInvitationResult result);
    void closeSessionAfter(const Link& connection);
    void refuseWaitingSender(const Link& connection, const std::string& id, SessionInvitationResult result);
    void applyWaitingSenderAnswer(const PendingSessionApproval& approval, const Link& connection,
                                  ReceiverApprovalDecision decision);
    void publish(std::optional<std::string> awaitedName = std::nullopt);

    Scheduler& queue_;
    ReceiverSessionAdmission admission_;
    const std::shared_ptr<ReceiverMediaAdmissionGate> gate_;
    const Policies policies_;
    const Effects effects_;

    PendingSessionApprovals approvals_;
    std::optional<std::string> currentInvitationID_;
    std::optional<PreApproval> preApproved_;
    std::optional<HeldApproval> held_;
    std::optional<OutgoingRequest> outgoing_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
