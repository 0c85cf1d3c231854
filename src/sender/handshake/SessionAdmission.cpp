#include "sender/handshake/SessionAdmission.h"

#include <cerrno>
#include <nlohmann/json.hpp>

namespace velkora {

SessionAdmission::SessionAdmission(SessionAdmissionHost& host, SessionInvitation invitation, bool needsSenderApproval)
    : host_(host), invitation_(std::move(invitation)), needsSenderApproval_(needsSenderApproval) {}

void SessionAdmission::failWaiter(std::string why) {
    if (auto waiter = std::exchange(waiter_, nullptr)) waiter(failure("cancelled: " + std::move(why), ECANCELED));
}

void SessionAdmission::reconcile() {
    auto gate = host_.authorization().snapshot().gate;
    if (!gate) return;
    using Kind = SessionInvitationProgress::Kind;
    std::optional<SessionInvitationProgress> progress;
    if (gate->refusal) progress = SessionInvitationProgress{Kind::refused, *gate->refusal};
    else if (gate->receiverAccepted) progress = SessionInvitationProgress{gate->senderApproved ? Kind::admitted : Kind::waitingForSender};
    else if (gate->receiverAskingUser) progress = SessionInvitationProgress{Kind::waitingForReceiver};
    if (progress) {
        if (!lastPublished_ || !(*lastPublished_ == *progress)) {
            lastPublished_ = progress;
            host_.publishInvitationProgress(*progress);
        }
        if (progress->kind == Kind::refused) {
            host_.logAdmission("sessionInvite: refused id=" + invitation_.id + " result=" + std::string(rawValue(progress->refusal)));
            failWaiter("the session was refused");
            return;
        }
    }
    auto announcement = host_.authorization().with([](SenderSessionAuthorizationState& state) {
        return state.takeAdmissionAnnouncement();
    });
    if (announcement) {
        host_.logAdmission("sessionInvite: admitted generation=" + std::to_string(announcement->generation) +
                           " first=" + (announcement->first ? "true" : "false"));
        admittedIntent_ = AdmittedSessionIntent{
            announcement->generation, announcement->first ? invitation_.intent : SessionInvitationIntent::automatic};
        host_.didAdmitSession(announcement->generation, announcement->first);
    }
    auto state = host_.authorization().snapshot();
    if (waiter_ && state.isAdmitted()) {
        auto waiter = std::exchange(waiter_, nullptr);
        waiter(*state.verifiedGeneration);
    }
}

void SessionAdmission::sendInvite(const DeviceHello& hello) {
    auto state = host_.authorization().snapshot();
    if (hello.pv && *hello.pv > 20 && state.gate) {
        if (state.everAdmitted) invitation_.intent = SessionInvitationIntent::automatic;
        host_.sendAdmissionMessage(
            makeSessionInviteMessage(invitation_, host_.captureModeIsExtend(), !state.gate->senderApproved));
    }
    reconcile();
}

void SessionAdmission::awaitAdmission(Waiter waiter) {
    if (host_.stopped() || !host_.authorization().snapshot().gate) {
        waiter(failure("cancelled: the session cannot be admitted now", ECANCELED));
        return;
    }
    failWaiter("a newer admission wait replaced this one");
    waiter_ = std::move(waiter);
    reconcile();
}

void SessionAdmission::resolveSenderApproval(bool approved, const std::optional<DeviceHello>& hello) {
    if (approved) needsSenderApproval_ = false;
    else sendInviteCancel();
    host_.authorization().with([approved](SenderSessionAuthorizationState& state) {
        state.applySenderDecision(approved);
        return 0;
    });
    if (approved && hello && host_.authorization().snapshot().verifiedGeneration) return sendInvite(*hello);
    reconcile();
}

void SessionAdmission::sendInviteCancel() {
    nlohmann::ordered_json message;
    message["type"] = "sessionInviteCancel";
    message["id"] = invitation_.id;
    host_.sendAdmissionMessage(message);
}

void SessionAdmission::handleInviteResponse(const nlohmann::json& message, uint64_t generation) {
    auto response = parseSessionInviteResponse(message);
    if (!response || response->id != invitation_.id) {
        host_.logAdmission("sessionInvite: ignored stale or unknown response");
        return;
    }
    host_.logAdmission("sessionInvite: response id=" + response->id + " result=" + std::string(rawValue(response->result)));
    host_.authorization().with([&](SenderSessionAuthorizationState& state) {
        return state.applyInviteResponse(response->result, generation);
    });
    reconcile();
}

void SessionAdmission::cancelWait() { failWaiter("the sender session stopped"); }

}  // namespace velkora
