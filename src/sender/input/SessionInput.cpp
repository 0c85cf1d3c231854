// Input consent: what the device is told about its input permission, grants and their withdrawal for
// the live connection, the input reset when the computer locks or unlocks, the injector, native gestures
// in progress, smart-touch probes and the text caret.
#include "sender/input/SessionInput.h"

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "sender/session/SenderStatusSink.h"

namespace velkora {

SessionInput::SessionInput(const SenderSessionFacts& facts, Host& host, Collaborators collaborators, Services services)
    : facts_(facts),
      host_(host),
      with_(std::move(collaborators)),
      injectors_(std::move(services.injectors)),
      caretFollowers_(std::move(services.textCaretFollowers)),
      smartTouch_(std::move(services.smartTouch)),
      pointerScreen_(std::move(services.pointerScreen)),
      endpointName_(std::move(services.endpointName)),
      systemGestures_(std::move(services.systemGestures)) {}

bool SessionInput::storedAllowInput() const { return with_.defaults.boolean("allowInput", true); }

bool SessionInput::isInputAllowed() const {
    if (!storedAllowInput()) return false;
    const auto state = host_.authorization().snapshot();
    return state.isAdmitted() && state.inputGrantGeneration && state.inputGrantGeneration == state.verifiedGeneration;
}

void SessionInput::sendAllowInputState(std::optional<SessionInputWireState> state) {
    const bool allowed = isInputAllowed();
    const SessionInputWireState announced =
        state.value_or(allowed ? SessionInputWireState::allowed : SessionInputWireState::off);
    nlohmann::ordered_json message;
    message["type"] = "allowInputState";
    message["allowed"] = allowed;
    message["state"] = rawValue(announced);
    host_.send(message);
    // An arrangement in progress lasts only while the device keeps its standing.
    host_.recheckArrangementControl();
}

bool SessionInput::isCurrentInputRequest(uint64_t connectionGeneration, uint64_t requestRevision) const {
    const auto state = host_.authorization().snapshot();
    return state.isAdmitted() && state.transportGeneration == connectionGeneration &&
           requestRevision == requestRevision_.get();
}

void SessionInput::reportGrantChanged(bool granted) {
    MainActor::post([sink = with_.statusSink, granted] {
        if (sink->onSessionInputGrantChanged) sink->onSessionInputGrantChanged(granted);
    });
}

void SessionInput::grantInputControl(uint64_t connectionGeneration, uint64_t requestRevision, bool force) {
    if (!force && !isCurrentInputRequest(connectionGeneration, requestRevision)) return;  // a late answer
    if (!with_.console.isActive()) {
        log("inputConsent: ignored grant while this login session is switched out");
        sendAllowInputState(SessionInputWireState::notAllowed);
        return;
    }
    const bool recorded = host_.authorization().with([&](SenderSessionAuthorizationState& state) {
        if (!state.isAdmitted() || state.transportGeneration != connectionGeneration) return false;
        state.inputGrantGeneration = connectionGeneration;
        return true;
    });
    if (!recorded) {
        log("inputConsent: ignored grant for superseded connection generation=" + std::to_string(connectionGeneration));
        return;
    }
    grant_.set(true);
    sendAllowInputState(SessionInputWireState::allowed);
    checkLockScreenInput();
    reportGrantChanged(true);
}

void SessionInput::revokeInputGrant(std::optional<SessionInputWireState> state) {
    const bool heldGenerationGrant = host_.authorization().with([](SenderSessionAuthorizationState& s) {
        return std::exchange(s.inputGrantGeneration, std::nullopt).has_value();
    });
    const bool heldGrant = grant_.exchange(false) || heldGenerationGrant;
    if (!heldGrant) {
        sendAllowInputState(state);
        checkLockScreenInput();
        return;
    }
    releaseAllHeldInput();
    host_.send(nlohmann::ordered_json{{"type", "inputReset"}});
    sendAllowInputState(state);
    checkLockScreenInput();
    reportGrantChanged(false);
}

void SessionInput::resetInputState(bool locked) {
    if (!locked && view_.active) endLockScreenView();
    if (locked) {
        releaseAllHeldInput();
    } else {
        host_.requestKeyframe();
    }
    if (host_.authorization().isAdmitted() && facts_.hello) {
        if (locked) host_.send(nlohmann::ordered_json{{"type", "inputReset"}});
        sendHostLockState();
        host_.sendVideoState();
    }
}

void SessionInput::releaseInjectorInput() {
    if (injector_) injector_->releaseAll();
}

void SessionInput::releaseAllHeldInput() {
    releaseInjectorInput();
    nativeGestures_.clear();
}

std::shared_ptr<DeviceInputInjector> SessionInput::makeInputInjector(uint32_t display) {
    if (!injectors_) return nullptr;
    return injectors_(InputInjectorBinding{display, &grant_, &with_.privacyGate, lockScreenGate_, &with_.console,
                                           &with_.defaults});
}

void SessionInput::performSystemGesture(std::string_view name) {
    releaseAllHeldInput();
    const auto gesture = systemGestureNamed(name);
    if (!gesture || !systemGestures_) return;
    MainActor::post([gestures = systemGestures_, guard = host_.guard(), gesture = *gesture] {
        bool permitted = false;
        guard([&](SessionInput& input) {
            permitted = input.storedAllowInput() && input.grant_.get() && input.with_.privacyGate.isUnlocked();
        });
        if (permitted) gestures->perform(gesture);
    });
}

bool SessionInput::trackNativeGesture(std::string_view kind, std::string_view phase) {
    const std::string name(kind);
    if (phase == "began") return nativeGestures_.insert(name).second;
    if (phase == "changed") return nativeGestures_.count(name) != 0;
    if (phase == "ended" || phase == "cancelled") return nativeGestures_.erase(name) != 0;
    return false;
}

void SessionInput::answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) {
    auto answer = [id](SessionInput& input, std::optional<SmartTouchVerdict> verdict) {
        nlohmann::ordered_json message;
        message["type"] = "smartTouchProbeResult";
        message["id"] = id;
        message["scrollable"] = verdict == SmartTouchVerdict::scroll;
        message["windowDrag"] = verdict == SmartTouchVerdict::windowDrag;
        input.host_.send(message);
    };
    if (!point || !smartTouch_) return answer(*this, std::nullopt);
    // The accessibility tree is asked off the session's queue; a session gone by then hears nothing.
    smartTouchClassifierQueue()->post([classifier = smartTouch_, guard = host_.guard(), queue = with_.queue,
                                       point = *point, answer] {
        const auto verdict = classifier->classify(point);
        queue->post([guard, answer, verdict] { guard([&](SessionInput& input) { answer(input, verdict); }); });
    });
}

// ---- The text caret: the follower's three hooks hold the session weakly; one message per report ----

TextCaretFollower* SessionInput::textCaretFollower() {
    if (caretFollower_ || !caretFollowers_) return caretFollower_.get();
    TextCaretFollowerHooks hooks;
    hooks.readQueue = textCaretReaderQueue();
    hooks.ownerQueue = with_.queue;
    hooks.clock = [queue = std::weak_ptr<Scheduler>(with_.queue)] {
        auto owner = queue.lock();
        return owner ? owner->uptimeSeconds() : 0.0;
    };
    hooks.isPermitted = [guard = host_.guard()] {
        bool permitted = false;
        guard([&](SessionInput& input) { permitted = input.caretFollowingPermitted(); });
        return permitted;
    };
    hooks.normalize = [guard = host_.guard()](ScreenRect caret) -> std::optional<ScreenRect> {
        std::optional<ScreenRect> normalized;
        guard([&](SessionInput& input) { normalized = input.normalizeCaretRect(caret); });
        return normalized;
    };
    hooks.send = [guard = host_.guard()](std::optional<ScreenRect> caret) {
        guard([&](SessionInput& input) { input.sendTextCaret(caret); });
    };
    caretFollower_ = caretFollowers_(std::move(hooks));
    return caretFollower_.get();
}

void SessionInput::stopTextCaretFollower() {
    if (caretFollower_) caretFollower_->stop();
}

bool SessionInput::caretFollowingPermitted() const {
    if (host_.stopped()) return false;
    const auto state = host_.authorization().snapshot();
    if (!state.isAdmitted() || !state.inputGrantGeneration || state.inputGrantGeneration != state.verifiedGeneration)
        return false;
    if (!storedAllowInput()) return false;
    return host_.capturePhase() == CaptureLifecyclePhase::running;
}

std::optional<ScreenRect> SessionInput::normalizeCaretRect(ScreenRect caret) const {
    // In Window mode the caret is placed on the workspace picture through the tile showing it.
    if (facts_.mode == CaptureMode::window) {
        const auto mapper = injector_ ? injector_->targetMapper() : nullptr;
        if (!mapper) return std::nullopt;
        const auto mapped = mapper->mapCaretRect({caret.x, caret.y, caret.width, caret.height});
        if (!mapped) return std::nullopt;
        return ScreenRect{mapped->x, mapped->y, mapped->width, mapped->height};
    }
    const uint32_t display = host_.captureDisplayID();
    if (display == 0 || !pointerScreen_) return std::nullopt;
    for (const auto& monitor : pointerScreen_->monitors())
        if (monitor.id == display) return normalizeCaretToDisplay(caret, monitor.bounds);
    return std::nullopt;
}

void SessionInput::sendTextCaret(std::optional<ScreenRect> caret) {
    ++caretSeq_;  // wraps at the largest value
    host_.send(encodeTextCaret(caret, caretSeq_));
}

}  // namespace velkora
