#include "workspace/client/actions/LockSenderFlow.h"

namespace velkora {

namespace {

using Flow = LockSenderFlow;
using Control = SessionInputWireState;

// The path confirming would take by the facts; a locking that is unavailable carries its reason.
Flow::Path confirmingPath(const LockSenderFlowFacts& facts) {
    if (!facts.canLock) return Flow::Path::unavailable(Flow::Unavailable::notSupported);
    if (!facts.inputAllowed) return Flow::Path::unavailable(Flow::Unavailable::notConnected);
    switch (facts.controlState) {
        case Control::allowed: return {Flow::Path::Kind::lockNow};  // input is allowed, so control is live
        case Control::off:
        case Control::notAllowed: return {Flow::Path::Kind::requestThenLock};
        case Control::requesting: return {Flow::Path::Kind::waitForRequest};
        case Control::requestsDisabled: return Flow::Path::unavailable(Flow::Unavailable::requestsDisabled);
    }
    return Flow::Path::unavailable(Flow::Unavailable::notConnected);
}

}  // namespace

std::vector<LockSenderFlow::Effect> LockSenderFlow::update(const LockSenderFlowFacts& facts) {
    if (auto* confirming = std::get_if<Confirming>(&phase)) {
        Path next = confirmingPath(facts);
        // A confirmation that already says why locking is unavailable stays up while that reason holds;
        // any other turn to unavailable ends the flow with a notice.
        if (next.kind == Path::Kind::unavailable && confirming->path != next) phase = Notice::unavailable(*next.reason);
        else confirming->path = next;
        return {};
    }
    if (auto* awaiting = std::get_if<AwaitingControl>(&phase)) {
        if (!facts.canLock || !facts.inputAllowed) {
            phase = Notice{Notice::Kind::disconnected};
            return {};
        }
        switch (facts.controlState) {
            case Control::allowed:  // input is allowed, so control is live
                phase = Idle{};
                return {Effect::lock};
            case Control::requesting: awaiting->sawRequesting = true; break;
            case Control::requestsDisabled: phase = Notice{Notice::Kind::declined}; break;
            case Control::off:
            case Control::notAllowed:
                // Until the request has been seen, an unchanged state only means it has not arrived yet.
                if (awaiting->sawRequesting || facts.controlState != awaiting->baseline) phase = Notice{Notice::Kind::declined};
                break;
        }
    }
    return {};
}

}  // namespace velkora
