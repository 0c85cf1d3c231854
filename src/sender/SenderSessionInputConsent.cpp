// Input consent: what the device is told about its input permission, grants and their withdrawal for
// the live connection, the input reset when the computer locks or unlocks, and the session's injector.
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "sender/SenderSession.h"

namespace velkora {

// Counts as on while nothing is stored under the key.
bool SenderSession::storedAllowInput() const { return defaults_.boolean("allowInput", true); }

// The grant is stored as a connection generation, not as a flag. A grant recorded for generation 4
// stops counting as soon as the verified generation is 5, even if nobody cleared it. The emptiness
// test comes first so that a missing grant can't match another empty value.
bool SenderSession::isInputAllowed() const {
    if (!storedAllowInput()) return false;
    const auto state = sessionAuthorization_.snapshot();
    return state.isAdmitted() && state.inputGrantGeneration && state.inputGrantGeneration == state.verifiedGeneration;
}

// The caller may choose the announced state, but the allowed field is computed here from
// isInputAllowed(). While the owner is still being asked, for example, the device gets allowed
// false together with the requesting state.
void SenderSession::sendAllowInputState(std::optional<SessionInputWireState> state) {
    const bool allowed = isInputAllowed();
    const SessionInputWireState announced =
        state.value_or(allowed ? SessionInputWireState::allowed : SessionInputWireState::off);
    nlohmann::ordered_json message;
    message["type"] = "allowInputState";
    message["allowed"] = allowed;
    message["state"] = rawValue(announced);
    sendControlMessage(message);
    // An arrangement in progress lasts only while the device keeps its standing.
    displayArrangement_->recheckControl();
}

void SenderSession::announceInputRequesting() {
    postThroughSelfBox([](SenderSession& sender) {
        if (!sender.isStopped()) sender.sendAllowInputState(SessionInputWireState::requesting);
    });
}

void SenderSession::announceInputState() {
    postThroughSelfBox([](SenderSession& sender) {
        if (!sender.isStopped()) sender.sendAllowInputState();
    });
}

// Both numbers have to match: an answer to revision 3 is stale once revision 4 has been issued,
// even on the same connection.
bool SenderSession::isCurrentInputRequest(uint64_t connectionGeneration, uint64_t requestRevision) const {
    const auto state = sessionAuthorization_.snapshot();
    return state.isAdmitted() && state.transportGeneration == connectionGeneration &&
           requestRevision == inputRequestRevision_.get();
}

// The force flag skips only the test for a current request. The console test and the admission
// test below still apply to a forced grant.
void SenderSession::grantInputControl(uint64_t connectionGeneration, uint64_t requestRevision, bool force) {
    if (!force && !isCurrentInputRequest(connectionGeneration, requestRevision)) return;  // a late answer
    if (!console_.isActive()) {
        log("inputConsent: ignored grant while this login session is switched out");
        sendAllowInputState(SessionInputWireState::notAllowed);
        return;
    }
    // Admission and generation are tested in the same with() call that writes the grant, so a
    // forced grant can't be recorded for a replaced connection either. A grant for generation 4
    // while the transport is at 5 returns false and changes nothing.
    const bool recorded = sessionAuthorization_.with([&](SenderSessionAuthorizationState& state) {
        if (!state.isAdmitted() || state.transportGeneration != connectionGeneration) return false;
        state.inputGrantGeneration = connectionGeneration;
        return true;
    });
    if (!recorded) {
        log("inputConsent: ignored grant for superseded connection generation=" + std::to_string(connectionGeneration));
        return;
    }
    // Has to be set before checkLockScreenInput(), because the lock-screen decision reads this
    // flag.
    sessionInputGrant_.set(true);
    sendAllowInputState(SessionInputWireState::allowed);
    checkLockScreenInput();
    runOnMainActor([sink = statusSink_] {
        if (sink->onSessionInputGrantChanged) sink->onSessionInputGrantChanged(true);
    });
}

// Clears both records of the grant, the generation and the session flag. The device is told its
// state in either case, but the input reset and the owner's callback follow only if one of the two
// was really held.
void SenderSession::revokeInputGrant(std::optional<SessionInputWireState> state) {
    const bool heldGenerationGrant = sessionAuthorization_.with([](SenderSessionAuthorizationState& s) {
        return std::exchange(s.inputGrantGeneration, std::nullopt).has_value();
    });
    // The exchange stands left of the || on purpose: with the operands swapped, a held generation
    // grant would short-circuit the expression and leave the session flag set.
    const bool heldGrant = sessionInputGrant_.exchange(false) || heldGenerationGrant;
    if (!heldGrant) {
        sendAllowInputState(state);
        checkLockScreenInput();
        return;
    }
    releaseAllHeldInput();
    sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
    sendAllowInputState(state);
    checkLockScreenInput();
    runOnMainActor([sink = statusSink_] {
        if (sink->onSessionInputGrantChanged) sink->onSessionInputGrantChanged(false);
    });
}

// Ending the view comes first on unlock, so the lock and video states sent below already describe
// a session without one.
void SenderSession::resetInputState(bool locked) {
    if (!locked && lockScreenView_.active) endLockScreenView();
    if (locked) {
        releaseAllHeldInput();
    } else {
        // Desktop video is held back while the computer is locked, so the device needs a keyframe
        // to start decoding again.
        setNeedsKeyframe(true);
    }
    if (isSessionAdmitted() && facts_.hello) {
        if (locked) sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
        sendHostLockState();
        sendVideoState();
    }
}

void SenderSession::releaseInjectorInput() {
    if (inputInjector_) inputInjector_->releaseAll();
}

// Clears the native gesture state as well, which releaseInjectorInput() alone leaves as it was.
void SenderSession::releaseAllHeldInput() {
    releaseInjectorInput();
    nativeAppGestureState_.clear();
}

void SenderSession::releaseHeldInput() { releaseAllHeldInput(); }

void SenderSession::requestReleaseHeldInput() {
    postThroughSelfBox([](SenderSession& sender) {
        if (!sender.isStopped()) sender.releaseHeldInput();
    });
}

// Drops a message prepared for one connection if another has taken its place by the time it is
// sent.
void SenderSession::sendControlMessageForGeneration(uint64_t connectionGeneration, const nlohmann::ordered_json& message) {
    if (connectionGeneration != facts_.connectionGeneration || !isSessionAdmitted()) return;
    sendControlMessage(message);
}

// The binding carries plain pointers to state the session works with, such as the grant flag and
// the privacy gate, so the injector must not use them after the session is gone. Without a factory
// the result is null, which releaseInjectorInput() accepts.
std::shared_ptr<DeviceInputInjector> SenderSession::makeInputInjector(uint32_t display) {
    if (!inputInjectorFactory_) return nullptr;
    return inputInjectorFactory_(
        InputInjectorBinding{display, &sessionInputGrant_, &privacyGate_, lockScreenInputGate_, &console_, &defaults_});
}

}  // namespace velkora
