#pragma once
// Where a device's input ends as synthetic events of this computer's display server, and every stage in
// front of it: a stage has this interface and forwards each event, drops it, or adds releases. All calls
// come from one queue at a time (the session's input lock); the sink never blocks on the device.
#include <cstdint>

#include "platform/displays/ScreenGeometry.h"

namespace velkora {

enum class MouseButton : uint8_t { left, right };

// What a pen does on a graphics tablet: touches down, drags while down, lifts, or moves while up.
enum class PenAction : uint8_t { down, drag, up, hover };

// The tablet's reading that comes with a pen event.
struct TabletReading {
    uint16_t pressure = 0;  // 0 to 65535
    double tiltX = 0;       // -1 to 1, each axis
    double tiltY = 0;
    int clickState = 0;  // a touch-down or lift: which click of a run it is (1 single, 2 double...); else 0
    bool operator==(const TabletReading&) const = default;
};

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
    // A pen event at `point`, in root-window pixels; a touch-down and a lift press and release the
    // pointer's first button.
    virtual void pen(PenAction action, ScreenPoint point, const TabletReading& reading) = 0;
    // The pen comes into the tablet's range or leaves it.
    virtual void penProximity(bool entering, ScreenPoint point) = 0;
    // Lets go of whatever this stage and the stages behind it hold down.
    virtual void releaseAll() = 0;
};

}  // namespace velkora
