#pragma once
// The device's pointer, touches and scrolls on the captured monitor. Positions arrive as fractions of the
// monitor (0 at the left and top edge, 1 at the right and bottom edge) and land at least one pixel inside
// its right and bottom edges. When this computer's own mouse took the pointer to another monitor, the
// device's next relative move, press or scroll starts from where the device last left it on its monitor
// (the centre when it never was there). In Window mode a target mapper (the workspace engine) decides
// instead where each move, press, touch and scroll lands, and drops what finds no window. Callers hold
// the injector's input lock and have checked that input is allowed.
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/InputTargetMapper.h"
#include "platform/input/PointerScreen.h"
#include "platform/input/SyntheticEventSink.h"

namespace velkora {

struct NormalizedPoint {
    double x = 0;
    double y = 0;
    bool operator==(const NormalizedPoint&) const = default;
};

// Fractional scroll pixels carried from one message to the next.
class ScrollRemainder {
public:
    struct Whole {
        int32_t dx = 0;
        int32_t dy = 0;
    };
    // Adds the delta, keeps the fraction and gives the whole pixels (halves away from zero).
    Whole take(double dx, double dy);
    void clear() { x_ = y_ = 0; }

private:
    double x_ = 0;
    double y_ = 0;
};

// Wheel notches carried from one message to the next: a fraction of a notch (a fine-grained wheel or a
// pixel scroll) waits for the rest of its notch, but a turn the other way drops it, so opposite notches
// never cancel each other.
class WheelNotchCarry {
public:
    struct Notches {
        double x = 0;
        double y = 0;
    };
    // Adds the notches and gives the whole ones.
    ScrollRemainder::Whole take(Notches notches);
    void clear() { x_ = y_ = 0; }

private:
    double x_ = 0;
    double y_ = 0;
};

class PointerInput {
public:
    PointerInput(SyntheticEventSink& out, PointerScreen& screen, uint32_t display)
        : out_(out), screen_(screen), display_(display) {}

    // The workspace engine in Window mode, none otherwise; it outlives its time here.
    void setTargetMapper(InputTargetMapper* mapper) { mapper_ = mapper; }

    void moveTo(double x, double y);
    // `onDesktop`: the device drives this computer's pointer across every monitor; otherwise the move
    // stays on the captured monitor. `autoPan`: with a target mapper, the move pans the workspace.
    void moveBy(bool onDesktop, double dx, double dy, bool autoPan = false);
    // A press when no button is held; `onDesktop` presses where the pointer is. `at`: the fraction of the
    // workspace picture a target mapper presses at (without one the press is where the pointer is).
    void pressButton(MouseButton button, bool onDesktop, std::optional<NormalizedPoint> at = std::nullopt);
    // Only the held button is released.
    void releaseButton(MouseButton button);
    // "began", "moved", "ended", "cancelled": a finger as a left button of its own.
    void touch(std::string_view phase, double x, double y);
    // `notches`: the same scroll in wheel notches when the device counts them; each whole notch is then
    // one wheel press, whatever the pixels say.
    void scroll(bool onDesktop, bool atCursor, double dx, double dy,
                std::optional<WheelNotchCarry::Notches> notches = std::nullopt);

    // The screen point of a fraction of the captured monitor; none when it has no size.
    std::optional<ScreenPoint> screenPoint(double x, double y);
    // The screen point a device fraction means: through the target mapper when there is one (none: no
    // window there), else `screenPoint`.
    std::optional<ScreenPoint> probePoint(double x, double y);
    // Where the device's pointer last was on its monitor, as fractions.
    std::optional<NormalizedPoint> lastPointOnDisplay() const { return reentry_; }
    // This computer's pointer, seen on the captured monitor, becomes the device's pointer position.
    void notePointer(ScreenPoint point);

    std::optional<MouseButton> heldButton() const { return heldButton_; }
    // Forgets held buttons, the touch and the scroll fraction; the caller has the stages behind release them.
    void forget();

private:
    std::optional<ScreenRect> displayBounds();
    static ScreenPoint clamp(ScreenPoint point, const ScreenRect& bounds);
    void remember(ScreenPoint point, const ScreenRect& bounds);
    // The pointer, or the point the device left on its monitor when the pointer is elsewhere (moved there
    // first unless a button or touch is down, in which case none); none without a monitor or pointer.
    std::optional<ScreenPoint> reenter(bool moveWhenOutside);
    void mappedTouch(std::string_view phase, double x, double y);
    std::optional<ScreenPoint> mapped(InputTargetMapper::Phase phase, std::optional<NormalizedPoint> at,
                                      std::optional<NormalizedPoint> by = std::nullopt);

    SyntheticEventSink& out_;
    PointerScreen& screen_;
    uint32_t display_;
    std::optional<NormalizedPoint> reentry_;
    InputTargetMapper* mapper_ = nullptr;
    std::optional<MouseButton> heldButton_;
    bool heldOnDesktop_ = false;
    bool touchDown_ = false;
    ScrollRemainder scrollRemainder_;
    WheelNotchCarry notchCarry_;
};

}  // namespace velkora
