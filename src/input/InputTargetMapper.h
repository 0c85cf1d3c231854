#pragma once
// Where device input lands when it is not the captured display that the device sees but a workspace of
// windows composed into one picture: the mapper turns the device's pointer, scroll and key events into
// points in this computer's global display coordinates and says whether a key may be typed now. A session
// in Window mode gives its input injector the workspace engine as mapper; otherwise the injector has none.
// Each call answers at once under the mapper's own lock, which callers take inside their own input lock,
// never the other way round.
#include <optional>

namespace velkora {

class InputTargetMapper {
public:
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    // How the pointer moves: 0 began, 1 dragged (moved while pressed), 2 moved, 3 ended, 4 scroll.
    enum class Phase : int { began = 0, dragged = 1, moved = 2, ended = 3, scroll = 4 };
    // A pointer event: a point as fractions of the workspace picture, or a relative delta, or neither
    // (a lift without a position).
    struct PointerEvent {
        Phase phase = Phase::moved;
        std::optional<Point> at;
        std::optional<Point> by;
    };

    virtual ~InputTargetMapper() = default;

    // The point to inject at, raising the window under it when a press needs that; none: no window there.
    virtual std::optional<Point> targetPointer(const PointerEvent& event) = 0;
    // Whether a key event may be delivered now.
    virtual bool checkKeyboardTarget() = 0;
    // The scroll delta as the window under the pointer scrolls it.
    virtual Point mapScrollDelta(double dx, double dy) = 0;
    // The point inside a window for a fraction of the workspace picture; none: no window there.
    virtual std::optional<Point> mapProbePoint(double x, double y) = 0;
    // Forgets the window the pointer is working (the device let go of everything).
    virtual void clearPointerTarget() = 0;
    // Relative moves pan the workspace with the pointer.
    virtual void setAutoPan(bool autoPan) = 0;
    // The device drove this computer's own pointer just now (its trackpad on the desktop, past the
    // workspace), so the workspace's pointer follows the cursor for a moment.
    virtual void markDesktopTrackpadUse() {}
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    // Where a text caret at `screen` (global display coordinates) is drawn, as fractions of the
    // workspace picture; none: the picture does not show it.
    virtual std::optional<Rect> mapCaretRect(const Rect& screen) {
        (void)screen;
        return std::nullopt;
    }
    // Where this computer's pointer at `screen` is drawn over a tile: fractions of the workspace picture,
    // the picture's fractions one window point covers across and down, and the tile's turn in degrees.
    struct PaneCursor {
        Point at;
        double kx = 0, ky = 0;
        int rotation = 0;
        bool operator==(const PaneCursor&) const = default;
    };
    // `inputLive`: the device's input is being taken now; a device that drives the pointer then has it
    // drawn where its own pointer is. None: no tile shows the pointer.
    virtual std::optional<PaneCursor> cursorInPane(bool inputLive, const Point& screen) {
        (void)inputLive;
        (void)screen;
        return std::nullopt;
    }
    // A pointer in the active tile's window outside the part of it that the tile shows: where the tile
    // would draw it and the part shown, both as fractions of the picture. None: nothing to point at, or
    // the device drives the pointer itself while its input is live.
    struct OffPaneCursor {
        Point at;
        Rect shown;
        bool operator==(const OffPaneCursor&) const = default;
    };
    virtual std::optional<OffPaneCursor> offPaneCursor(bool inputLive, const Point& screen) {
        (void)inputLive;
        (void)screen;
        return std::nullopt;
    }
};

}  // namespace velkora
