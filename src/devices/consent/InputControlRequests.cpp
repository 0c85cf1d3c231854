/*
 * Decides a device's request to control this computer: stored policy and the state of the computer
 * first, then the owner's earlier answer for the session, and last a question on screen. Each
 * session's lifecycle carries a generation that ties an answer to its request, and cool-downs per
 * device work beside those per session. The prompt can call back synchronously, so state is
 * changed before it is asked to end a question.
 */
#include "devices/consent/InputControlRequests.h"

#include "devices/consent/PeerPolicyStore.h"
#include "foundation/Log.h"

namespace velkora {

InputControlRequests::InputControlRequests(Host& host, UserDefaults& defaults, Scheduler& main)
    : host_(host), defaults_(defaults), main_(main), prompt_(std::make_shared<InputControlRequestPromptModel>(main)) {}

InputControlRequests::~InputControlRequests() = default;

void InputControlRequests::requested(const InputControlAsker& asker, InputRequestReply reply) {
    // A request without a peer identifier is dropped with no answer, since policy and cool-downs
    // are kept under that identifier.
    if (!asker.peerID || asker.peerID->empty() || !reply) return;
    const std::string& peer = *asker.peerID;
    if (!host_.inputSwitchedOn()) {
        log("inputRequest: refused reason=input switched off on this computer");
        return reply(InputRequestAnswer::notAllowed);
    }
    if (!host_.onConsole()) {
        log("inputRequest: refused reason=this login session is not on the console");
        return reply(InputRequestAnswer::notAllowed);
    }
    // Read before the hand-off and the session's grant, so neverAllow overrides both.
    switch (peerpolicy::inputPolicy(defaults_, peer)) {
        case PeerInputRequestPolicy::alwaysAllow: return reply(InputRequestAnswer::grant);
        case PeerInputRequestPolicy::neverAllow:
            // The owner reads in the log why a device's request for control went unanswered.
            log("inputRequest: refused reason=policy neverAllow (this device may not ask for control)");
            return reply(InputRequestAnswer::requestsDisabled);
        case PeerInputRequestPolicy::ask: break;
    }
    if (!host_.screenUnlocked()) {
        // On a locked screen a hand-off is the one way left to a grant; a grant given for the
        // session is not consulted.
        if (host_.redeemLockScreenHandoff(asker.sessionID, peer)) return reply(InputRequestAnswer::grant);
        log("inputRequest: refused reason=screen locked (nobody is asked in front of a locked screen)");
        return reply(InputRequestAnswer::notAllowed);
    }
    if (host_.controlAllowedForSession(asker.sessionID)) {
        log("inputRequest: granted reason=the owner allowed this device for the session");
        return reply(InputRequestAnswer::grant);
    }
    const Instant now = main_.now();
    // Unanswered, as the device expects; the log says why nobody was asked.
    if (auto until = cooldowns_.until.find(peer); until != cooldowns_.until.end() && now < until->second) {
        log("inputRequest: unanswered reason=the owner said Not Now less than 30 s ago");
        return;
    }
    // The subscript creates the lifecycle on a session's first request.
    const std::optional<uint64_t> generation = lifecycles_[asker.sessionID].begin(now);
    if (!generation) {
        log("inputRequest: unanswered reason=this session's request is waiting or was declined less than 30 s ago");
        return;
    }
    // Sent before the prompt is asked, because the prompt answers "not now" at once when another
    // question is open. The device then receives requesting first and the refusal second.
    reply(InputRequestAnswer::requesting);
    PendingInputControlRequest request{asker.sessionID, peer, asker.name, *generation};
    // The callback holds this object weakly through self_, so a decision that comes after its end
    // is dropped.
    prompt_->request(std::move(request), [weak = std::weak_ptr<InputControlRequests*>(self_), session = asker.sessionID,
                                          peer, generation = *generation, reply](InputControlRequestDecision decision) {
        if (auto self = weak.lock()) (**self).answered(session, peer, generation, decision, reply);
    });
}

void InputControlRequests::answered(const std::string& sessionID, const std::string& peerID, uint64_t generation,
                                    InputControlRequestDecision decision, const InputRequestReply& reply) {
    auto lifecycle = lifecycles_.find(sessionID);
    // Accepts an answer only for the request still waiting. If generation 1 was withdrawn, the
    // counter stands at 2 and a newer request gets 3, so a late answer to 1 matches neither.
    if (lifecycle == lifecycles_.end() || !lifecycle->second.isPending || lifecycle->second.generation != generation) return;
    const Instant now = main_.now();
    lifecycle->second.isPending = false;
    // "Not now" also arrives from the timeout, a closed panel or a prompt that was busy, and each
    // of these starts the cool-down too.
    if (decision == InputControlRequestDecision::notNow) lifecycle->second.cooldownUntil = now + kCooldown;
    // From here on the decision reaches the device, its policy and its own cool-down, so a session
    // that is no longer current stops here.
    if (!host_.isCurrentSession(sessionID)) return;
    cooldowns_.prune(now);
    switch (decision) {
        case InputControlRequestDecision::notNow:
            cooldowns_.until[peerID] = now + kCooldown;
            return reply(InputRequestAnswer::notAllowed);
        case InputControlRequestDecision::allowSession:
            host_.allowControlForSession(sessionID);
            return reply(InputRequestAnswer::grant);
        case InputControlRequestDecision::neverAllowRequests:
            // Stored for the device, so its later requests end at the policy check without a
            // question.
            host_.storeInputPolicy(peerID, PeerInputRequestPolicy::neverAllow);
            return reply(InputRequestAnswer::requestsDisabled);
        case InputControlRequestDecision::alwaysAllowDevice:
            // Refused while another session has effective input: this session is granted all the same.
            if (!host_.storeInputPolicy(peerID, PeerInputRequestPolicy::alwaysAllow))
                log("inputConsent: refused to persist Always Allow for peer " + peerID +
                    " \u2014 another session already has effective input");
            return reply(InputRequestAnswer::grant);
    }
}

void InputControlRequests::carried(const InputControlAsker& asker, const std::function<void()>& grant) {
    if (!asker.peerID || asker.peerID->empty() || !grant) return;
    // What a request of the device would be granted without a question: its policy, or the owner's
    // answer for the session.
    const PeerInputRequestPolicy policy = peerpolicy::inputPolicy(defaults_, *asker.peerID);
    // The session's grant counts only under the ask policy, so neverAllow gives null here even if
    // the owner allowed the session before.
    const char* allowed = policy == PeerInputRequestPolicy::alwaysAllow                                        ? "policy alwaysAllow"
                          : policy == PeerInputRequestPolicy::ask && host_.controlAllowedForSession(asker.sessionID) ? "the owner allowed this device for the session"
                                                                                                                : nullptr;
    if (!allowed) return;
    // Unlike a request, carrying control over asks nobody and tries no hand-off: a locked screen
    // stops it even under alwaysAllow. The first obstacle found is the one logged.
    const char* against = !host_.inputSwitchedOn() ? "input switched off on this computer"
                          : !host_.onConsole()     ? "this login session is not on the console"
                          : !host_.screenUnlocked() ? "screen locked"
                                                    : nullptr;
    if (against) {
        log(std::string("inputRequest: control not carried into the new connection reason=") + against);
        return;
    }
    log(std::string("inputRequest: control carried into the new connection reason=") + allowed);
    grant();
}

void InputControlRequests::withdrawn(const std::string& sessionID) {
    if (auto lifecycle = lifecycles_.find(sessionID); lifecycle != lifecycles_.end() && lifecycle->second.isPending) {
        // Must come before the prompt is ended. endForSession resolves the question at once and so
        // calls answered, which now finds nothing pending: no reply is sent and no cool-down
        // starts.
        lifecycle->second.isPending = false;
        ++lifecycle->second.generation;
    }
    prompt_->endForSession(sessionID);
}

void InputControlRequests::sessionRemoved(const std::string& sessionID) {
    // Erased first for the same reason: the closing answer finds no lifecycle and is ignored. The
    // device's own cool-down remains.
    lifecycles_.erase(sessionID);
    prompt_->endForSession(sessionID);
}

}  // namespace velkora
