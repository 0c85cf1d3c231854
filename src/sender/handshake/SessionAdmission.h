#pragma once
// Admission of one sender session: the device's answer to the invitation and the owner's approval meet
// in the session's admission gate; the progress goes to the owner when it changes, each newly admitted
// connection generation is announced once, and the start-up's one admission wait is answered or failed.
// Lives on the sender queue.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "foundation/Result.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "wire/SessionInvitation.h"

namespace velkora {

// What the admission needs of its session (all on the sender queue).
class SessionAdmissionHost {
public:
    virtual ~SessionAdmissionHost() = default;
    virtual SenderSessionAuthorization& authorization() = 0;
    virtual bool captureModeIsExtend() const = 0;
    virtual bool stopped() const = 0;
    virtual void sendAdmissionMessage(const nlohmann::ordered_json& message) = 0;
    // Runs on the main actor later; the admission does not wait.
    virtual void publishInvitationProgress(SessionInvitationProgress progress) = 0;
    virtual void logAdmission(std::string_view line) = 0;
    // The session's work for a newly admitted generation (`first`: the session's first admission).
    virtual void didAdmitSession(uint64_t generation, bool first) = 0;
};

struct AdmittedSessionIntent {
    uint64_t generation = 0;
    SessionInvitationIntent intent = SessionInvitationIntent::automatic;
};

class SessionAdmission {
public:
    using Waiter = std::function<void(Result<uint64_t>)>;

    SessionAdmission(SessionAdmissionHost& host, SessionInvitation invitation, bool needsSenderApproval);

    // Publishes a changed progress, fails the waiter on a refusal, announces a new admission and
    // answers the waiter once the transport generation is admitted.
    void reconcile();
    // The invitation for an accepted hello (devices above protocol 20), then a reconcile.
    void sendInvite(const DeviceHello& hello);
    // Parks `waiter` (failing an older one) and reconciles; without a gate, or stopped, it fails at once.
    void awaitAdmission(Waiter waiter);
    // The owner's answer; `hello` is the session's accepted hello, if any.
    void resolveSenderApproval(bool approved, const std::optional<DeviceHello>& hello);
    void sendInviteCancel();
    // The device's "sessionInviteResponse" for connection `generation`.
    void handleInviteResponse(const nlohmann::json& message, uint64_t generation);
    // The session stopped: the parked waiter fails with a cancellation.
    void cancelWait();

    bool needsSenderApproval() const { return needsSenderApproval_; }
    const SessionInvitation& invitation() const { return invitation_; }
    const std::optional<AdmittedSessionIntent>& admittedIntent() const { return admittedIntent_; }

private:
    void failWaiter(std::string why);

    SessionAdmissionHost& host_;
    SessionInvitation invitation_;
    bool needsSenderApproval_;
    std::optional<SessionInvitationProgress> lastPublished_;
    Waiter waiter_;
    std::optional<AdmittedSessionIntent> admittedIntent_;
};

}  // namespace velkora
