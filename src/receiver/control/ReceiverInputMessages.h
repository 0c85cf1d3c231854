#pragma once
// The input messages the session builds for the receiver's input forwarder: modifier keys on their own,
// native app gestures (magnify, rotate), key releases and the keyboard cancel. Each passes its gates
// (display running, the sender's protocol version, the input surface open for presses and gesture
// starts) or is dropped without a word; input sent while the sender is locked is tagged. Main actor.
#include <string>
#include <vector>

#include "wire/AppGestureCommands.h"
#include "wire/WireEnumerations.h"
#include "receiver/control/LockScreenInputTag.h"
#include "receiver/control/ReceiverControlSender.h"

namespace velkora {

// What the gates read; the session keeps it current from the sender's messages.
struct ReceiverInputGates {
    bool displayRunning = true;
    int senderProtocolVersion = 1;
    bool localInputSurfaceOpen = true;
    bool senderSupportsExactKeyModifiers = false;
    LockScreenInputTag lockScreen;
};

class ReceiverInputMessages {
public:
    explicit ReceiverInputMessages(ReceiverControlSender sender) : sender_(std::move(sender)) {}

    ReceiverInputGates& gates() { return gates_; }
    const ReceiverInputGates& gates() const { return gates_; }

    void sendModifierKey(ControlModifier modifier, bool down) const;
    void sendNativeAppGesture(NativeAppGestureKind kind, NativeAppGesturePhase phase, double delta) const;
    // A key release: "action" is always "up".
    void sendKeyboard(int usage, const std::vector<std::string>& modifiers, bool exactModifiers) const;
    // Tells the sender to release every key it holds; goes out while the display is paused too.
    void sendKeyboardCancel() const;

private:
    void send(nlohmann::ordered_json message) const;

    ReceiverControlSender sender_;
    ReceiverInputGates gates_;
};

}  // namespace velkora
