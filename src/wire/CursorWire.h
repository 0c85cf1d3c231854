#pragma once
// The "cursor" message: where the Mac's pointer is, written as JSON text piece by piece with numbers
// in a fixed format whatever the process locale.
#include <cstdint>
#include <optional>
#include <string>

namespace velkora {

struct CursorWirePosition {
    double x = 0;
    double y = 0;
    bool operator==(const CursorWirePosition&) const = default;
};

struct CursorReentryPoint {
    double rx = 0.5;
    double ry = 0.5;
};

// Rounds to four decimals, half away from zero, as positions are before they are written.
double roundCursorCoordinate(double value);

// "x":%.4f,"y":%.4f,"why":"display" and, with a re-entry point, ,"rx":%.4f,"ry":%.4f.
std::string encodeCursorOnDisplay(double x, double y, std::optional<CursorReentryPoint> relative);
// "x":%.4f,"y":%.4f,"why":"pane","px":%.4f,"py":%.4f,"pw":%.4f,"ph":%.4f.
std::string encodeCursorInPane(double x, double y, double px, double py, double pw, double ph);

// Whole messages; `sequence` is the session's cursor number, incremented before every message.
std::string cursorMessageOnDisplay(double x, double y, uint64_t sequence);
std::string cursorMessageOverPane(double x, double y, double kx, double ky, int r, uint64_t sequence);
// Not drawn: `piece` is an off-display or off-pane piece, or empty when the cursor is hidden.
std::string cursorMessageNotDrawn(const std::string& piece, uint64_t sequence);

// Throttles reports of a pointer that is off the display (or off every pane) to one per position and
// at most 30 a second. One per sender session.
struct OffDisplayCursorReports {
    static constexpr double kMinimumInterval = 1.0 / 30.0;
    struct Last {
        CursorWirePosition wire;
        double at = 0;  // seconds of system uptime
    };
    std::optional<Last> last;

    // Whether to send an off report for `position` now; `previousWasOnDisplay` is true when the last
    // cursor message sent put the cursor on the display or a pane.
    bool shouldReport(CursorWirePosition position, double now, bool previousWasOnDisplay) const;
    void reported(CursorWirePosition position, double now) { last = Last{position, now}; }
    // The pointer came back onto the display or a pane, or the cursor is hidden.
    void clear() { last.reset(); }
};

}  // namespace velkora
