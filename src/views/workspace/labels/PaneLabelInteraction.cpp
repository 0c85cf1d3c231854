/*
 * Turns the times and points a caller feeds in into taps, holds, drags and menu requests. The tap
 * half remembers one earlier tap, and the press half steps through phases measured from the first
 * point. Nothing here runs by itself: a press becomes a hold when a later call brings a time at or
 * past the limit.
 */
#include "views/workspace/labels/PaneLabelInteraction.h"

#include <cmath>

namespace velkora {

namespace {

// Times are sums of clock readings: a hold timer that fires on time may read a hair short of 0.4 s.
constexpr double kTimeTolerance = 1e-9;

bool reached(double at, double start, double seconds) { return at - start >= seconds - kTimeTolerance; }

}  // namespace

PaneLabelTaps::Kind PaneLabelTaps::tap(const PaneLabelTap& tap) {
    if (last_) {
        const double since = tap.at - last_->at;
        const bool sameLabel = last_->target.tab == tap.target.tab || last_->folded;
        // A clock set back between two taps makes no double tap.
        if (since >= 0 && since < kDoubleTapWindow && last_->target.tile == tap.target.tile && sameLabel) {
            // Taps on one label at 0, 0.2 and 0.3 s come out as single, double, single.
            last_.reset();
            return Kind::doubleTap;
        }
    }
    last_ = tap;
    return Kind::single;
}

PaneLabelPress::Outcome PaneLabelPress::advance(double at) {
    if (phase_ != Phase::pressing || !reached(at, start_, kHoldSeconds)) return Outcome::none;
    phase_ = Phase::held;
    return Outcome::held;
}

PaneLabelPress::Outcome PaneLabelPress::move(double at, double x, double y) {
    const double distance = std::hypot(x - x_, y - y_);
    switch (phase_) {
        case Phase::pressing:
            // A move can arrive before the caller's timer: a first move at 0.5 s and 20 points
            // away yields dragBegan with no held before it.
            if (reached(at, start_, kHoldSeconds)) {
                phase_ = Phase::held;
                if (distance <= kSlop) return Outcome::held;
                phase_ = Phase::dragging;
                return Outcome::dragBegan;
            }
            if (distance <= kSlop) return Outcome::none;
            phase_ = Phase::givenUp;
            return Outcome::givenUp;
        case Phase::held:
            if (distance <= kSlop) return Outcome::none;
            phase_ = Phase::dragging;
            return Outcome::dragBegan;
        case Phase::dragging: return Outcome::dragMoved;
        case Phase::givenUp:
        case Phase::ended: return Outcome::none;
    }
    return Outcome::none;
}

PaneLabelPress::Outcome PaneLabelPress::release(double at) {
    const Phase phase = phase_;
    // Ended before the outcome is worked out, so a second release yields none.
    phase_ = Phase::ended;
    switch (phase) {
        case Phase::pressing: return reached(at, start_, kHoldSeconds) ? Outcome::menu : Outcome::tap;
        case Phase::held: return Outcome::menu;
        case Phase::dragging: return Outcome::dragEnded;
        case Phase::givenUp:
        case Phase::ended: return Outcome::none;
    }
    return Outcome::none;
}

}  // namespace velkora
