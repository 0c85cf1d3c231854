// The session's input operations, handed to its input component; and the ones that cross onto the
// session's queue first.
#include <nlohmann/json.hpp>

#include "sender/session/SenderSession.h"

namespace velkora {

bool SenderSession::isInputAllowed() const { return input_->isInputAllowed(); }
void SenderSession::sendAllowInputState(std::optional<SessionInputWireState> state) { input_->sendAllowInputState(state); }
bool SenderSession::isCurrentInputRequest(uint64_t connectionGeneration, uint64_t requestRevision) const {
    return input_->isCurrentInputRequest(connectionGeneration, requestRevision);
}
void SenderSession::grantInputControl(uint64_t connectionGeneration, uint64_t requestRevision, bool force) {
    input_->grantInputControl(connectionGeneration, requestRevision, force);
}
void SenderSession::revokeInputGrant(std::optional<SessionInputWireState> state) { input_->revokeInputGrant(state); }
void SenderSession::resetInputState(bool locked) {
    input_->resetInputState(locked);
    updateHelperActivity();
}
void SenderSession::releaseHeldInput() { input_->releaseAllHeldInput(); }
void SenderSession::releaseInjectorInput() { input_->releaseInjectorInput(); }
void SenderSession::releaseAllHeldInput() { input_->releaseAllHeldInput(); }
std::shared_ptr<DeviceInputInjector> SenderSession::makeInputInjector(uint32_t display) {
    return input_->makeInputInjector(display);
}

void SenderSession::showLockScreen() { input_->showLockScreen(); }
void SenderSession::checkLockScreenInput() { input_->checkLockScreenInput(); }
void SenderSession::setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff) {
    input_->setLockScreenPermit(policy, allowed, handoff);
}
void SenderSession::sendHostLockState() { input_->sendHostLockState(); }
void SenderSession::endLockScreenView() { input_->endLockScreenView(); }
bool SenderSession::endLockScreenSession() { return input_->endLockScreenSession(); }
bool SenderSession::isLockScreenSessionLive() const { return input_->lockScreenSessionLive(); }
LockScreenFacts SenderSession::lockScreenDecisionInputs() const { return input_->lockScreenDecisionInputs(); }

InputGateFacts SenderSession::inputGateFacts() const { return input_->inputGateFacts(); }
bool SenderSession::isInputLive() const { return input_->isInputLive(); }
bool SenderSession::acceptsKeyboardInput() { return input_->acceptsKeyboardInput(); }
bool SenderSession::isWindowControlAllowed(uint64_t connectionGeneration) const {
    return input_->isWindowControlAllowed(connectionGeneration);
}
bool SenderSession::usesDesktopTrackpad(const nlohmann::json& message) const { return input_->usesDesktopTrackpad(message); }
bool SenderSession::isDesktopInputAllowed() { return input_->isDesktopInputAllowed(); }
bool SenderSession::admitLockScreenInput(const LockScreenInputEvent& event) { return input_->admitLockScreenInput(event); }
bool SenderSession::admitLockScreenPointer(std::string_view kind, const nlohmann::json& message) {
    return input_->admitLockScreenPointer(kind, message);
}
void SenderSession::refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text,
                                         std::string_view reason) {
    input_->refuseLockScreenKeys(action, text, reason);
}
void SenderSession::reportLockScreenRefusal(int64_t keys, int64_t clicks, std::string_view reason) {
    input_->reportLockScreenRefusal(keys, clicks, reason);
}

TextCaretFollower* SenderSession::textCaretFollower() { return input_->textCaretFollower(); }
bool SenderSession::caretFollowingPermitted() const { return input_->caretFollowingPermitted(); }
std::optional<ScreenRect> SenderSession::normalizeCaretRect(ScreenRect caret) const { return input_->normalizeCaretRect(caret); }
void SenderSession::sendTextCaret(std::optional<ScreenRect> caret) { input_->sendTextCaret(caret); }

// ---- Crossing onto the queue ----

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

void SenderSession::requestReleaseHeldInput() {
    postThroughSelfBox([](SenderSession& sender) {
        if (!sender.isStopped()) sender.releaseHeldInput();
    });
}

void SenderSession::sendControlMessageForGeneration(uint64_t connectionGeneration, const nlohmann::ordered_json& message) {
    if (connectionGeneration != facts_.connectionGeneration || !isSessionAdmitted()) return;
    sendControlMessage(message);
}

void SenderSession::rejectWindowFrameRequest(const nlohmann::json& request, WindowFrameResult result) {
    if (auto refusal = windowFrameRefusal(request, result)) sendControlMessage(*refusal);
}

void SenderSession::sendReceiverUIPreferences(ReceiverUIPreferenceUpdate update) {
    postThroughSelfBox([update = std::move(update)](SenderSession& sender) { sender.sendControlMessage(update.message()); });
}

void SenderSession::sendInputReset() {
    postThroughSelfBox([](SenderSession& sender) {
        sender.releaseInjectorInput();
        sender.sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
        sender.checkLockScreenInput();
    });
}

}  // namespace velkora
