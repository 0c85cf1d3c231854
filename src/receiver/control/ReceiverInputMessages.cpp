/*
 * Builds the receiver's input messages as JSON and hands them to the control sender. Each public
 * method checks its gates first and returns without sending when one is closed; what passes goes
 * through the private send, which applies the lock tag in force at that moment. The gates are read
 * on each call, so a change counts from the next message on.
 */
#include "receiver/control/ReceiverInputMessages.h"

#include <nlohmann/json.hpp>

namespace velkora {
namespace {

const char* wireValue(ControlModifier modifier) {
    switch (modifier) {
        case ControlModifier::command: return "command";
        case ControlModifier::option: return "option";
        case ControlModifier::control: return "control";
        case ControlModifier::shift: return "shift";
    }
    return "command";
}

const char* wireValue(NativeAppGestureKind kind) { return kind == NativeAppGestureKind::rotate ? "rotate" : "magnify"; }

const char* wireValue(NativeAppGesturePhase phase) {
    switch (phase) {
        case NativeAppGesturePhase::began: return "began";
        case NativeAppGesturePhase::changed: return "changed";
        case NativeAppGesturePhase::ended: return "ended";
        case NativeAppGesturePhase::cancelled: return "cancelled";
    }
    // A phase outside the four enumerators goes out as an end, never as a start.
    return "cancelled";
}

}  // namespace

void ReceiverInputMessages::send(nlohmann::ordered_json message) const {
    sender_.send(gates_.lockScreen.tag(std::move(message)));
}

void ReceiverInputMessages::sendModifierKey(ControlModifier modifier, bool down) const {
    if (!gates_.displayRunning || gates_.senderProtocolVersion < 6) return;
    // Only a press needs the open surface; a key pressed before it closed can still be released.
    if (down && !gates_.localInputSurfaceOpen) return;
    send({{"type", "keyboard"}, {"action", down ? "modifierDown" : "modifierUp"}, {"modifier", wireValue(modifier)}});
}

void ReceiverInputMessages::sendNativeAppGesture(NativeAppGestureKind kind, NativeAppGesturePhase phase,
                                                 double delta) const {
    if (!gates_.displayRunning || gates_.senderProtocolVersion < 10) return;
    // A change counts as a start too: a closed surface stops a running gesture's updates, while
    // its end or cancel still gets through.
    const bool starts = phase == NativeAppGesturePhase::began || phase == NativeAppGesturePhase::changed;
    if (starts && !gates_.localInputSurfaceOpen) return;
    send({{"type", "nativeAppGesture"}, {"kind", wireValue(kind)}, {"phase", wireValue(phase)}, {"delta", delta}});
}

void ReceiverInputMessages::sendKeyboard(int usage, const std::vector<std::string>& modifiers,
                                         bool exactModifiers) const {
    if (!gates_.displayRunning || gates_.senderProtocolVersion < 4) return;
    nlohmann::ordered_json message{{"type", "keyboard"}, {"action", "up"}, {"usage", usage}, {"modifiers", modifiers}};
    // Added only when both asked for and supported; otherwise the field is absent, not false.
    if (exactModifiers && gates_.senderSupportsExactKeyModifiers) message["exactModifiers"] = true;
    send(std::move(message));
}

void ReceiverInputMessages::sendKeyboardCancel() const {
    if (gates_.senderProtocolVersion < 6) return;
    send({{"type", "keyboard"}, {"action", "cancel"}});
}

}  // namespace velkora
