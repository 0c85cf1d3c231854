#pragma once
// What a finger (or the mouse) does on a pane's label, worked out from the times and points the caller
// feeds in, with no widget and no clock of its own:
// - taps: a tap focuses the pane (a tab's label also shows that tab); a second tap on the same label
//   within 0.35 s (any label of the pane when the first one was folded) toggles the pane full screen on
//   this computer; taps while a label is held do nothing. Tap times are wall-clock seconds.
// - a press: held once it has lasted 0.4 s having moved at most 10 points; released unmoved, it opens
//   the pane's menu; moved more than 10 points while held, it drags the pane; moved more than 10 points
//   before 0.4 s, it is given up (no tap, no hold). Released before 0.4 s within 10 points, it is a tap.
//   Press times are media-clock seconds.
#include <optional>
#include <string>

namespace velkora {

struct PaneLabelTarget {
    std::string tile;
    std::optional<int> tab;  // none: the label stands for the whole pane
    bool operator==(const PaneLabelTarget&) const = default;
};

struct PaneLabelTap {
    PaneLabelTarget target;
    double at = 0;        // wall-clock seconds
    bool folded = false;  // the label was in the pane's folded row
    bool operator==(const PaneLabelTap&) const = default;
};

// The taps of all labels, remembered between them.
class PaneLabelTaps {
public:
    static constexpr double kDoubleTapWindow = 0.35;
    enum class Kind { single, doubleTap };
    // One tap; a double tap forgets the first, so a third tap is single again.
    Kind tap(const PaneLabelTap& tap);
    const std::optional<PaneLabelTap>& last() const { return last_; }

private:
    std::optional<PaneLabelTap> last_;
};

// One press on one label, from the press to its release.
class PaneLabelPress {
public:
    static constexpr double kHoldSeconds = 0.4;
    static constexpr double kSlop = 10;  // points

    enum class Outcome {
        none,        // nothing to do yet
        held,        // the press has become a hold (once)
        dragBegan,   // the held label moved more than 10 points: the drag starts here
        dragMoved,   // a drag under way moved
        dragEnded,   // the drag's release
        menu,        // released held and unmoved
        tap,         // released quickly and unmoved
        givenUp,     // moved too far too soon (once); the release then does nothing
    };

    PaneLabelPress(double at, double x, double y) : start_(at), x_(x), y_(y) {}
    // The time has come to `at` without a move (the caller's timer).
    Outcome advance(double at);
    Outcome move(double at, double x, double y);
    Outcome release(double at);
    bool held() const { return phase_ == Phase::held || phase_ == Phase::dragging; }
    bool dragging() const { return phase_ == Phase::dragging; }

private:
    enum class Phase { pressing, held, dragging, givenUp, ended };
    double start_;
    double x_, y_;
    Phase phase_ = Phase::pressing;
};

}  // namespace velkora
