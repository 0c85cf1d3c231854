#pragma once
// Where a device's input ends as synthetic events of this computer's display server, and every stage in
// front of it: a stage has this interface and forwards each event, drops it, or adds releases. All calls
// come from one queue at a time (the session's input lock); the sink never blocks on the device.
#include <cstdint>

#include "platform/ScreenGeometry.h"

namespace velkora {

enum class MouseButton : uint8_t { left, right };

class SyntheticEventSink {
public:
    virtual ~SyntheticEventSink() = default;

    // Puts the pointer at `point`, in root-window pixels.
    virtual void movePointer(ScreenPoint point) = 0;
    virtual void button(MouseButton button, bool down) = 0;
    // `code` is a Linux input event code (KEY_*), the same on every keyboard layout.
    virtual void key(uint32_t code, bool down) = 0;
    // Types one Unicode character (a scalar value) whatever the keyboard layout holds.
    virtual void typeCharacter(char32_t character) = 0;
    // Scrolls by whole pixels; positive `dy` scrolls up, positive `dx` scrolls left.
    virtual void scroll(int32_t dx, int32_t dy) = 0;
    // Turns the wheel by whole notches, each one press of the wheel's button; signs as for `scroll`.
    virtual void wheel(int32_t notchesX, int32_t notchesY) = 0;
    // Lets go of whatever this stage and the stages behind it hold down.
    virtual void releaseAll() = 0;
};

}  // namespace velkora
