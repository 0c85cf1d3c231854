/*
 * Turns the window's events and the session's news into sends on the receiver session. An event
 * method asks the forwarder for commands and hands them to sendInput, which sends them in order
 * while the session is alive and then recomputes the status. A changed status replaces the hint
 * and calls onChange, so the indicator follows the forwarder's state. Keys are handled only
 * between attach and detach, and after stop no attach takes effect. Hint timers reach the
 * controller through the shared self_ pointer, since they can fire after it is gone.
 */
#include "input/ReceiverInputController.h"

#include "foundation/Log.h"
#include "foundation/StageTrace.h"

namespace velkora {

using namespace receiverinput;

ReceiverInputController::ReceiverInputController(std::weak_ptr<ReceiverInputSession> session, Scheduler* timers)
    : session_(std::move(session)), timers_(timers) {}

// Hint timers hold a weak reference to self_. One that fires later finds it expired, and one that
// has it locked at this moment finds null, so neither touches a destroyed controller.
ReceiverInputController::~ReceiverInputController() { *self_ = nullptr; }

void ReceiverInputController::connectionChanged(bool connected, int version) {
    // An update on a live connection changes only what the version allows. Held input and the
    // grant must survive it, because the version can arrive after the connection began.
    if (connected && forwarder_.connected) {
        forwarder_.inputSupported = version >= 8;
    } else {
        // A connection began or ended: what was held belongs to no connection now.
        forwarder_.forgetHeld();
        // The grant and the pause are cleared only when the connection ends, so the next one
        // starts from off. The time of the last Not Now goes with them, and a new connection can
        // ask at once.
        forwarder_.connected = connected;
        forwarder_.inputSupported = connected && version >= 8;
        if (!connected) {
            forwarder_.grant = SessionInputWireState::off;
            forwarder_.paused = false;
            declinedAt_.reset();
        }
    }
    refreshStatus();
}

void ReceiverInputController::forgetHeldInput() {
    log("receiverInput: reset by the sender");
    forwarder_.forgetHeld();
}

void ReceiverInputController::applyGrant(SessionInputWireState state) {
    log("receiverInput: grant " + std::string(rawValue(state)));
    // Noted before the status is refreshed, and renewed by each notAllowed, so the wait counts
    // from the latest one. Without a scheduler there is no clock: declinedAt_ stays empty and
    // toggleControl asks without a wait.
    if (state == SessionInputWireState::notAllowed && timers_) declinedAt_ = timers_->now();
    sendInput(forwarder_.setGrant(state));
}

void ReceiverInputController::attach(bool windowIsKey) {
    if (stopped_) return;
    // Input held through an earlier window is released first, since its ups may never arrive here.
    detach();
    attached_ = true;
    forwarder_.windowIsKey = windowIsKey;
    // An empty list sends nothing, but sendInput still refreshes the status, which depends on the
    // window's focus.
    sendInput(windowIsKey ? ReceiverInputCommands{} : forwarder_.releaseAll());
}

void ReceiverInputController::detach() {
    attached_ = false;
    forwarder_.windowIsKey = false;
    sendInput(forwarder_.releaseAll());
}

void ReceiverInputController::windowKeyChanged(bool isKey) {
    if (!attached_) return;
    forwarder_.windowIsKey = isKey;
    // Once focus is lost the key ups go to another window, so what is held must be released now or
    // it would stay down on the sender.
    sendInput(isKey ? ReceiverInputCommands{} : forwarder_.releaseAll());
}

void ReceiverInputController::stop() {
    // Must come before session_ is reset: the releases that detach sends need the session.
    // stopped_ then makes attach return early.
    detach();
    stopped_ = true;
    session_.reset();
}

void ReceiverInputController::pointerMoved(const ViewPointerEvent& event) {
    auto point = ReceiverInputForwarder::normalizedPoint(event.x, event.y, event.view, event.video);
    // No point means that a view or video size is still zero or less, so the position can't be
    // mapped.
    if (!point) return;
    sendInput(forwarder_.pointerMoved(point->inside, point->x, point->y));
}

void ReceiverInputController::mouseDown(PointerButton button, int clickCount, const ViewPointerEvent& event) {
    auto point = ReceiverInputForwarder::normalizedPoint(event.x, event.y, event.view, event.video);
    if (!point) return;
    sendInput(forwarder_.pointerDown(button, clickCount, *point));
}

void ReceiverInputController::mouseUp(PointerButton button, const ViewPointerEvent& event) {
    // Unlike the other pointer methods this passes a missing point on instead of returning. The
    // release must go out even when the position can't be mapped, or the button would stay down on
    // the sender.
    sendInput(forwarder_.pointerUp(button, ReceiverInputForwarder::normalizedPoint(event.x, event.y, event.view, event.video)));
}

void ReceiverInputController::scrollWheel(double deltaX, double deltaY, bool precise, const ViewPointerEvent& event) {
    auto point = ReceiverInputForwarder::normalizedPoint(event.x, event.y, event.view, event.video);
    if (!point) return;
    auto scale = ReceiverInputForwarder::scrollScale(event.view, event.video);
    if (!scale) return;
    sendInput(forwarder_.scrolled(deltaX, deltaY, precise, *scale, point->inside));
}

bool ReceiverInputController::zoom(double factor, const ViewPointerEvent& event) {
    if (!onZoom) return false;
    auto point = ReceiverInputForwarder::normalizedPoint(event.x, event.y, event.view, event.video);
    // The point is clamped to the picture's edge, so `inside` has to be checked as well, or a zoom
    // over the bars around the picture would count as one at its edge.
    return point && point->inside && onZoom(point->x, point->y, factor);
}

bool ReceiverInputController::handleKey(LocalKeyEventKind kind, uint32_t keyCode, bool isRepeat,
                                        const std::set<ControlModifier>& modifiers, bool capsLock) {
    if (!attached_) return false;
    constexpr uint32_t kKeyW = 17;  // Linux input event code
    // The modifiers must match exactly, so with Shift added the key takes the normal path. This
    // stands before the overlay check and therefore works while an overlay has the keys.
    if (kind == LocalKeyEventKind::down && keyCode == kKeyW && onOpenWindowOverview &&
        modifiers == std::set<ControlModifier>{ControlModifier::control, ControlModifier::option}) {
        onOpenWindowOverview();
        return true;
    }
    if (localOverlayActive && localOverlayActive()) return false;
    switch (kind) {
        case LocalKeyEventKind::modifiersChanged:
            sendInput(forwarder_.modifiersChanged(modifiers));
            // Modifier changes are forwarded yet reported as not consumed, so this computer's own
            // modifier state stays right.
            return false;
        case LocalKeyEventKind::up: {
            auto commands = forwarder_.keyUp(keyCode);
            // None leaves the key to this computer. An empty list is different: nothing is sent,
            // but the key is consumed.
            if (!commands) return false;
            sendInput(*commands);
            return true;
        }
        case LocalKeyEventKind::down: {
            auto commands = forwarder_.keyDown(keyCode, isRepeat, modifiers, capsLock);
            if (!commands) return false;
            stagetrace::mark("key", keyCode);
            sendInput(*commands);
            return true;
        }
    }
    return false;
}

void ReceiverInputController::toggleControl() {
    switch (status_) {
        case ReceiverControlStatus::requesting:
        case ReceiverControlStatus::inactive:
        case ReceiverControlStatus::paused:
        case ReceiverControlStatus::controlling: return sendInput(forwarder_.releaseControl());
        case ReceiverControlStatus::viewOnly:
            controlAsked_ = true;
            return sendInput(forwarder_.requestControl());
        case ReceiverControlStatus::declined:
            if (declinedAt_ && timers_) {
                // The time left is rounded up, so the hint never promises too early. Asked 12.4 s
                // after the Not Now, 17.6 s are left and the hint says 18 seconds; at 29.5 s it
                // says 1 second. At exactly 30 s nothing is left and the request goes out.
                const Duration left = *declinedAt_ + kDeclinedWait - timers_->now();
                if (left > Duration::zero()) {
                    // The sender would leave it unanswered: say when it listens again instead.
                    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
                    showHint(*hintText(ReceiverControlStatus::declined) + " You can ask again in " + std::to_string(seconds) +
                             (seconds == 1 ? " second." : " seconds."));
                    // The status is still declined, so refreshStatus would report nothing; the new
                    // hint has to be announced here.
                    return changed();
                }
            }
            controlAsked_ = true;
            return sendInput(forwarder_.requestControl());
        case ReceiverControlStatus::unavailable:
        case ReceiverControlStatus::requestsDisabled: return;
    }
}

void ReceiverInputController::sendInput(const ReceiverInputCommands& commands) {
    // The forwarder has already updated its held state when the commands get here. With the
    // session gone they are dropped, but the status is still brought up to date.
    if (auto session = session_.lock())
        for (const auto& command : commands) send(command, *session);
    refreshStatus();
}

void ReceiverInputController::send(const ReceiverInputCommand& command, ReceiverInputSession& session) {
    // Read anew for each command, so a list is not sent on the strength of a state that an earlier
    // send may have changed.
    const bool running = session.displayRunning(), open = session.localInputSurfaceOpen();
    const int version = session.senderProtocolVersion();
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, PointerMove>) {
                if (running && open) session.sendInputMessage({{"type", "pointer"}, {"action", "move"}, {"x", c.x}, {"y", c.y}});
            } else if constexpr (std::is_same_v<C, PointerDown>) {
                if (running && open)
                    session.sendInputMessage({{"type", "pointer"}, {"action", "down"}, {"button", rawValue(c.button)}, {"clickCount", c.clickCount}});
            } else if constexpr (std::is_same_v<C, PointerUp>) {
                // An up needs only a running display, not an open input surface as the down does.
                // A button pressed before the surface closed can so still be released.
                if (running)
                    session.sendInputMessage({{"type", "pointer"}, {"action", "up"}, {"button", rawValue(c.button)}, {"clickCount", c.clickCount}});
            } else if constexpr (std::is_same_v<C, Scroll>) {
                if (running && open)
                    session.sendInputMessage({{"type", "scroll"}, {"dx", c.dx}, {"dy", c.dy}, {"wheelX", c.wheelX}, {"wheelY", c.wheelY}});
            } else if constexpr (std::is_same_v<C, KeyDown>) {
                // Key presses need version 4, the cancel below version 6 and control requests
                // version 8. A command that the sender's version doesn't cover is dropped here,
                // and the rest of the list still goes out.
                if (!running || !open || version < 4) return;
                nlohmann::ordered_json message{{"type", "keyboard"}, {"action", "down"}, {"usage", c.usage}, {"modifiers", c.modifiers}};
                if (c.isRepeat) message["repeat"] = true;
                session.sendInputMessage(std::move(message));
            } else if constexpr (std::is_same_v<C, KeyUp>) {
                // Key releases, modifiers and gestures are not checked against `running` or `open`
                // here; the session's own methods decide.
                session.sendKeyRelease(c.usage, c.modifiers);
            } else if constexpr (std::is_same_v<C, ModifierDown>) {
                session.sendModifierKey(c.modifier, true);
            } else if constexpr (std::is_same_v<C, ModifierUp>) {
                session.sendModifierKey(c.modifier, false);
            } else if constexpr (std::is_same_v<C, Gesture>) {
                session.sendNativeAppGesture(c.kind, c.phase, c.delta);
            } else if constexpr (std::is_same_v<C, RequestControl>) {
                // A request depends on neither the display nor the input surface, since it asks
                // for control and moves nothing itself.
                if (session.connected() && version >= 8)
                    session.sendControlMessage({{"type", "allowInputRequest"}, {"allowed", c.allowed}});
            } else if constexpr (std::is_same_v<C, CancelAll>) {
                if (version >= 6) session.sendInputMessage({{"type", "keyboard"}, {"action", "cancel"}});
            }
        },
        command);
}

void ReceiverInputController::refreshStatus() {
    const ReceiverControlStatus now = forwarder_.status();
    if (now == status_) return;
    status_ = now;
    // The exchange runs only when the status becomes controlling, so the flag outlasts the steps
    // between. Asking, then requesting, inactive and controlling shows the hint; a later pause and
    // resume finds the flag cleared and shows none.
    const bool unasked = now == ReceiverControlStatus::controlling && !std::exchange(controlAsked_, false);
    showHint(unasked ? std::nullopt : hintText(now));
    changed();
}

void ReceiverInputController::showHint(std::optional<std::string> text) {
    // Each call takes a new token, also when it clears the hint, which disarms the timers already
    // running. With one hint at 0 s and another at 2 s, the first timer fires at 3.5 s, sees a
    // newer token and does nothing; the second clears its hint at 5.5 s. Callers announce the new
    // hint themselves with changed().
    const uint64_t token = ++hintToken_;
    hint_ = std::move(text);
    if (!hint_ || !timers_) return;
    timers_->schedule(kHintDuration, [weak = std::weak_ptr<ReceiverInputController*>(self_), token] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->hintToken_ != token) return;
        (*self)->hint_.reset();
        (*self)->changed();
    });
}

void ReceiverInputController::changed() {
    if (onChange) onChange();
}

}  // namespace velkora
