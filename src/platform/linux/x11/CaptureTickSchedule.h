#pragma once
// When the X11 capture grabs the screen: at most once per frame interval, and on a grid of intervals
// that a late wake-up does not move. Were each grab an interval after the moment the last one ran, every
// late wake-up would push all later grabs back by as much: against a screen drawn at the stream's own
// rate the grabs would slip behind the drawing until one of its frames fell between two grabs, a lost
// frame every few dozen. A grab more than an interval late starts the grid again from itself. A tick
// that grabs nothing (a still screen) keeps no slot: the change that follows is grabbed at once and
// the grid starts again from there, just after the drawing.
#include <algorithm>
#include <optional>

#include "foundation/Clock.h"

namespace velkora {

class CaptureTickSchedule {
public:
    explicit CaptureTickSchedule(Duration interval) : interval_(interval) {}

    void setInterval(Duration interval) { interval_ = interval; }
    Duration interval() const { return interval_; }

    // When the next tick is due, `now` at the earliest: for a change waiting, the next grab's slot; for
    // nothing but a poll (a drawn-in cursor, whose moves bring no damage), an interval after the last
    // tick. None: no tick is needed.
    std::optional<Instant> due(Instant now, bool changePending, bool polling) const {
        if (changePending) return std::max(now, nextGrab_.value_or(now));
        if (!polling) return std::nullopt;
        return std::max(now, lastTick_ ? *lastTick_ + interval_ : now);
    }

    // A tick due at `due` ran at `now` and grabbed.
    void grabbed(Instant due, Instant now) {
        lastTick_ = now;
        nextGrab_ = (now - due > interval_ ? now : due) + interval_;
    }
    // A tick ran at `now` and grabbed nothing because nothing had changed.
    void idle(Instant now) { lastTick_ = now; }
    // A tick ran at `now` with a change waiting but could not grab it (no free buffer): the change waits
    // an interval.
    void blocked(Instant now) {
        lastTick_ = now;
        nextGrab_ = now + interval_;
    }

private:
    Duration interval_;
    std::optional<Instant> nextGrab_;  // none: at once
    std::optional<Instant> lastTick_;
};

}  // namespace velkora
