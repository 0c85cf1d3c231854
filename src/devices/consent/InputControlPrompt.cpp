/*
 * Holds the single open question about input control and brings it to one decision, along with the
 * small records that space requests out. decision_ marks a question as open: request sets it and
 * starts the timer, and resolve takes it away, tells the observers and then calls the answer.
 */
#include "devices/consent/InputControlPrompt.h"

#include <algorithm>

#include "foundation/Log.h"

namespace velkora {

std::string_view decisionName(InputControlRequestDecision decision) {
    switch (decision) {
        case InputControlRequestDecision::notNow: return "notNow";
        case InputControlRequestDecision::allowSession: return "allowSession";
        case InputControlRequestDecision::neverAllowRequests: return "neverAllowRequests";
        case InputControlRequestDecision::alwaysAllowDevice: return "alwaysAllowDevice";
    }
    return "notNow";
}

std::optional<uint64_t> InputControlRequestLifecycle::begin(Instant now) {
    // The cool-down ends at its exact moment, since only an earlier time is refused. The first
    // generation is 1, so it differs from the default 0.
    if (isPending || (cooldownUntil && now < *cooldownUntil)) return std::nullopt;
    ++generation;
    isPending = true;
    return generation;
}

void InputControlRequestCooldowns::prune(Instant now) {
    std::erase_if(until, [now](const auto& entry) { return entry.second <= now; });
}

InputControlRequestPromptModel::InputControlRequestPromptModel(Scheduler& main) : main_(main) {}

InputControlRequestPromptModel::~InputControlRequestPromptModel() {
    // The timer's callback captures this object, so it must not fire after destruction.
    if (timeout_) timeout_->cancel();
}

InputControlRequestPromptModel::ObserverID InputControlRequestPromptModel::observe(std::function<void()> observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void InputControlRequestPromptModel::unobserve(ObserverID id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void InputControlRequestPromptModel::changed() {
    auto observers = observers_;  // an observer may stop observing while it is told
    for (const auto& [id, observer] : observers)
        if (observer) observer();
}

void InputControlRequestPromptModel::request(PendingInputControlRequest request, Answer answer) {
    if (decision_) {
        log("inputConsentDebug: promptRefused reason=anotherPromptPending peerID=" + request.peerID);
        if (answer) answer(InputControlRequestDecision::notNow);
        return;
    }
    // An answer nobody waits for still marks the question open.
    decision_ = answer ? std::move(answer) : [](InputControlRequestDecision) {};
    pending_ = std::move(request);
    timeout_ = main_.schedule(kTimeout, [this] { resolve(InputControlRequestDecision::notNow, "timeout"); });
    changed();
    // An observer told just above may already have resolved the question, so pending_ is checked
    // again.
    if (onPending && pending_) onPending(*pending_);
}

void InputControlRequestPromptModel::resolve(InputControlRequestDecision decision, std::string_view reason) {
    if (!decision_) {
        log("inputConsentDebug: promptResolveIgnored reason=" + std::string(reason) + " noPendingDecision=true");
        return;
    }
    // The answer is moved out and the state cleared before anyone is told. A second resolve from
    // an observer then only logs, and the answer can open a new question at once.
    Answer answer = std::move(decision_);
    decision_ = nullptr;
    if (timeout_) timeout_->cancel();
    timeout_ = nullptr;
    pending_.reset();
    log("inputConsentDebug: promptResolved value=" + std::string(decisionName(decision)) + " reason=" + std::string(reason));
    changed();
    answer(decision);
}

void InputControlRequestPromptModel::endForSession(const std::string& sessionID) {
    // A question of another session stays open.
    if (pending_ && pending_->id == sessionID) resolve(InputControlRequestDecision::notNow, "sessionEnded");
}

}  // namespace velkora
