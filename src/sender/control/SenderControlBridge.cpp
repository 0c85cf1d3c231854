/*
 * Stands between one session's message handling and the rest of the program. Gate questions are
 * answered at call time from the shared facts, the authorisation snapshot, the privacy gate and
 * the input side, so an answer holds only for that moment. Requests from the device become calls
 * on the session or input interface, while notices for the owner are posted to the main actor
 * through the status sink. Requests that may outlive their connection carry a generation, and
 * input requests a revision too.
 */
#include "sender/control/SenderControlBridge.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/UserDefaults.h"
#include "input/DeviceInputInjector.h"
#include "input/TextCaretFollower.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "platform/session/ScreenPrivacy.h"
#include "sender/lockscreen/HostLockNotice.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "sender/session/SenderStatusSink.h"

namespace velkora {

// ---- Facts ----

bool SenderControlBridge::isAuthorized() { return session_.authorization().isAdmitted(); }
std::optional<uint64_t> SenderControlBridge::transportGeneration() {
    return session_.authorization().snapshot().transportGeneration;
}
// The callback is optional; without one, no check counts as running.
bool SenderControlBridge::ownerCheckInProgress() { return with_.ownerCheckInProgress && with_.ownerCheckInProgress(); }
bool SenderControlBridge::lockScreenViewShown() {
    return input_.lockScreenSessionLive() && input_.lockScreenView().view.has_value();
}
bool SenderControlBridge::isHostUnlocked() { return with_.privacyGate.isUnlocked(); }
// The grant test comes first and is always required. After it, a locked host blocks input only
// while a lock-screen session is live; with none, the privacy gate doesn't change the result.
bool SenderControlBridge::canInjectInput() {
    if (!input_.passesDesktopInputTest()) return false;
    return with_.privacyGate.isUnlocked() || !input_.lockScreenSessionLive();
}
bool SenderControlBridge::allowsWindowStreaming() { return with_.defaults.boolean("allowWindowStreaming", true); }
double SenderControlBridge::nowMilliseconds() {
    using namespace std::chrono;
    // Counting in microseconds before dividing keeps the fraction: 1500 µs gives 1.5 ms. This is
    // the wall clock, which can jump, so intervals belong to uptimeSeconds().
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

// ---- Actions ----

void SenderControlBridge::handleArrangementMessage(const std::string& type, const nlohmann::json& message) {
    session_.handleArrangementMessage(type, message, canInjectInput());
}

void SenderControlBridge::peerSleeping() {
    // The task captures the sink and not `this`, so it never touches the bridge when it runs later
    // on the main actor.
    MainActor::post([sink = with_.statusSink] {
        if (sink->onPeerSleeping) sink->onPeerSleeping();
    });
}

void SenderControlBridge::peerClosed() {
    // Noted here on the session's queue, before the owner's notice is even posted.
    session_.notePeerLeaving();
    MainActor::post([sink = with_.statusSink] {
        if (sink->onPeerClosed) sink->onPeerClosed();
    });
}

void SenderControlBridge::applyMaxFPSRequest(bool enabled, int maxFPS) {
    // A request before the first hello is dropped, not kept for later.
    if (facts_.hello) session_.applyMaxFPSRequest(enabled, maxFPS, *facts_.hello);
}

void SenderControlBridge::applyExtendShapeRequest(const nlohmann::json& message) {
    auto preference = parseExtendShapePreference(message);
    if (!preference) return;
    // The preference is applied whole, so the size in force must be filled in beforehand.
    if (!parseExtendDesktopSize(message)) preference->desktopSize = session_.extendShapePreference().desktopSize;
    session_.applyExtendShapeRequest(*preference);
}

void SenderControlBridge::setVideoEnabled(bool enabled) { session_.switchVideo(enabled); }

void SenderControlBridge::raiseVideoRequest(bool enabled, bool preserveCaptureMode, bool resumeWindow) {
    session_.raiseVideoEnabledRequest(facts_.connectionGeneration, enabled, preserveCaptureMode, resumeWindow);
}

void SenderControlBridge::resetDeviceInput() {
    // Held input is let go before the device is told, so the message reports something already
    // done.
    input_.releaseAllHeldInput();
    send(nlohmann::ordered_json{{"type", "inputReset"}});
}

void SenderControlBridge::closeLockScreen() {
    // Only the log line depends on an active view; the ending and the lock-state answer follow in
    // either case.
    if (input_.lockScreenView().active) log("lockScreen: closed by the receiver");
    input_.endLockScreenView();
    input_.sendHostLockState();
}

void SenderControlBridge::handleInputRequest(bool allowed) {
    const uint64_t generation = facts_.connectionGeneration;
    if (allowed) {
        const auto state = session_.authorization().snapshot();
        // A grant counts only for the verified generation: grant 4 with verified 4 just repeats
        // the state, grant 4 with verified 5 asks the owner again. The middle test keeps an unset
        // grant from matching an equally unset verification.
        if (state.isAdmitted() && state.inputGrantGeneration && state.inputGrantGeneration == state.verifiedGeneration) {
            input_.sendAllowInputState();
            return;
        }
        session_.raiseAllowInputRequest(generation, input_.inputRequestRevision().get());
        return;
    }
    // Raising the revision outdates requests still waiting for the owner: one raised at 7 no
    // longer matches once this makes it 8. A new request reads the revision without changing it.
    const uint64_t revision = input_.inputRequestRevision().with([](uint64_t& r) { return ++r; });
    session_.raiseAllowInputCancelled(generation, revision);
    input_.revokeInputGrant();
}

void SenderControlBridge::setKeyboardOpen(bool open) {
    if (auto* follower = input_.textCaretFollower()) follower->setKeyboardOpen(open);
}

void SenderControlBridge::noteKeystroke() {
    if (auto* follower = input_.textCaretFollower()) follower->noteInput();
}

void SenderControlBridge::performSystemGesture(std::string_view name) { input_.performSystemGesture(name); }

void SenderControlBridge::raise(OwnerRequest request) {
    MainActor::post([sink = with_.statusSink, request = std::move(request)] {
        if (sink->onOwnerRequest) sink->onOwnerRequest(request);
    });
}

// ---- Trackpad layout watch ----

bool SenderControlBridge::watchAllowed(uint64_t generation, bool inWindow) {
    if (session_.stopped()) return false;
    // With video on, the watch is allowed only for Window mode on a device that supports it; with
    // video off, `inWindow` has no effect.
    if (facts_.videoEnabled) {
        const DeviceHello* device = hello();
        if (!inWindow || facts_.mode != CaptureMode::window || !device || !device->supportsWorkspace() ||
            !allowsWindowStreaming())
            return false;
    }
    const auto state = session_.authorization().snapshot();
    if (!state.isAdmitted() || state.transportGeneration != generation) return false;
    // Stricter than canInjectInput(): the host must be unlocked even when no lock-screen session
    // is live.
    return input_.passesDesktopInputTest() && with_.privacyGate.isUnlocked() && with_.console.isActive() &&
           !ownerCheckInProgress();
}

// ---- Cursor reports ----

bool SenderControlBridge::contentAllowed() {
    return allowsContent(with_.privacyGate.value(), input_.lockScreenSessionLive());
}

bool SenderControlBridge::reportsAllowed() {
    return session_.captureDisplayID() != 0 && session_.authorization().isAdmitted();
}

std::optional<CursorReentryPoint> SenderControlBridge::devicePointer() {
    auto* device = injector();
    if (!device) return std::nullopt;
    // The pointer state is read under the injector's input lock, and the point is copied out
    // before the lock is released.
    std::lock_guard guard(device->inputLock());
    auto point = device->pointer().lastPointOnDisplay();
    if (!point) return std::nullopt;
    return CursorReentryPoint{point->x, point->y};
}

void SenderControlBridge::notePointer(ScreenPoint point) {
    if (auto* device = injector()) {
        std::lock_guard guard(device->inputLock());
        device->pointer().notePointer(point);
    }
}

double SenderControlBridge::uptimeSeconds() { return with_.queue->uptimeSeconds(); }

// No value means the session isn't in Window mode; an empty cursor means it is, but there is
// nothing to draw. The off-pane position is looked up only when the pointer is in no pane.
std::optional<CursorReporter::Host::WorkspaceCursor> SenderControlBridge::workspaceCursor(ScreenPoint pointer) {
    if (facts_.mode != CaptureMode::window) return std::nullopt;
    WorkspaceCursor cursor;
    // The workspace engine maps device input; without it nothing is drawn.
    auto* device = injector();
    const auto mapper = device ? device->targetMapper() : nullptr;
    if (!mapper) return cursor;
    const bool live = isInputLive(input_.inputGateFacts());
    const InputTargetMapper::Point at{pointer.x, pointer.y};
    cursor.pane = mapper->cursorInPane(live, at);
    if (!cursor.pane) cursor.offPane = mapper->offPaneCursor(live, at);
    return cursor;
}

// ---- Input intake ----

InputEpisode SenderControlBridge::episodeOf(const nlohmann::json& message) {
    const LockScreenTag tag = readLockScreenTag(message);
    if (!tag.tagged) return InputEpisode{};
    // A tagged message without a view number gets episode 0, which keeps it apart from the
    // untagged default.
    return InputEpisode{tag.view.value_or(0)};
}

// True means the key was refused here and must go no further. With view 5 shown, a "press" tagged
// 4 is refused and returns true, while one tagged 5 returns false and goes on. An untagged
// key-down is refused while a lock-screen session is live. Actions that press nothing return false
// even on a mismatch.
bool SenderControlBridge::takesLockScreenKeyboard(std::string_view action, const nlohmann::json& message) {
    const LockScreenTag tag = readLockScreenTag(message);
    const bool live = input_.lockScreenSessionLive();
    const auto& shown = input_.lockScreenView().view;
    const bool matches = tag.tagged && live && shown && tag.view == int64_t(*shown);
    std::optional<std::string_view> text;
    // `text` is a view into `message`, not a copy, so it is valid only as long as the message.
    if (auto it = message.find("text"); it != message.end() && it->is_string()) text = it->get_ref<const std::string&>();
    const bool keyDown = action == "press" || action == "down" || action == "text" || action == "modifierDown";
    if (tag.tagged && !matches) {
        if (keyDown) input_.refuseLockScreenKeys(action, text, with_.privacyGate.isUnlocked() ? "unlocked" : "notShown");
        return keyDown;
    }
    if (!tag.tagged && live) {
        if (keyDown) input_.refuseLockScreenKeys(action, text, "untagged");
        return keyDown;
    }
    return false;
}

bool SenderControlBridge::usesTrackpadPoints(const nlohmann::json& message) {
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    return velkora::usesTrackpadPoints(input_.inputGateFacts(), message);
}

}  // namespace velkora
