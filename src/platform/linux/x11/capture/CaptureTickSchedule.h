#pragma once
// When the X11 capture grabs the screen: at most once per frame interval, and on a grid of intervals
// that a late wake-up does not move. Were each grab an interval after the moment the last one ran, every
// late wake-up would push all later grabs back by as much: against a screen drawn at the stream's own
// rate the grabs would slip behind the drawing until one of its frames fell between two grabs, a lost
// frame every few dozen. A grab more than an interval late starts the grid again from itself. A tick
// that grabs nothing (a still screen) keeps no slot: the change that follows is grabbed at once and
// the grid starts again from there, just after the drawing.
//
// A screen drawn at the stream's own rate keeps the change pending for the same part of every interval:
// where the grid fell when the stream started (its first grab is of the screen as it was) against where
// the drawing falls. A grid that runs ahead of the drawing waits up to an interval for each frame, and
// every frame reaches the device that much later. When the changes of a run of grabs all waited for their
// slot, the next slot is brought forward by the shortest of those waits (by half an interval at most):
// one grab comes early, the grid lands just after the drawing and stays there. A screen drawn faster than the stream's rate always has a
// change waiting; bringing the grid forward gains it nothing, so a pull that did not bring the waits down
// doubles the run asked for before the next one, and the grabs stay within one an interval but for one
// in that many.
#include <algorithm>
#include <optional>
#include <utility>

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

    // A change came at `at` with none waiting before it.
    void changeArrived(Instant at) {
        if (!arrival_) arrival_ = at;
    }

    // A tick due at `due` ran at `now` and grabbed.
    void grabbed(Instant due, Instant now) {
        lastTick_ = now;
        nextGrab_ = (now - due > interval_ ? now : due) + interval_;
        const std::optional<Instant> arrival = std::exchange(arrival_, std::nullopt);
        if (!arrival) return;  // a change nobody told the arrival of (a poll, a restart): no evidence
        const Duration waited = due - *arrival;
        if (waited < kWaitWorthPulling) {
            waitingRun_ = 0;
            shortestWait_ = Duration::max();
            // The grid has stayed just after the drawing for a while: the pull before worked.
            if (pulled_ && ++settledRun_ >= kSettledRun) {
                runForPull_ = kFirstRunForPull;
                pulled_ = false;
            }
            return;
        }
        settledRun_ = 0;
        shortestWait_ = std::min(shortestWait_, waited);
        if (++waitingRun_ < runForPull_) return;
        // Each of the run's changes waited; a pull right before it that did not help asks a longer run.
        if (pulled_) runForPull_ = std::min(runForPull_ * 2, kLongestRunForPull);
        pulled_ = true;
        *nextGrab_ -= std::min(shortestWait_ - kPullMargin, interval_ / 2);
        waitingRun_ = 0;
        shortestWait_ = Duration::max();
    }
    // A tick ran at `now` and grabbed nothing because nothing had changed.
    void idle(Instant now) {
        lastTick_ = now;
        waitingRun_ = 0;  // the drawing paused: the grid starts again from the next change anyway
        shortestWait_ = Duration::max();
    }
    // A tick ran at `now` with a change waiting but could not grab it (no free buffer): the change waits
    // an interval.
    void blocked(Instant now) {
        lastTick_ = now;
        nextGrab_ = now + interval_;
    }

private:
    // A wait shorter than this is the wake-up's own delay, not the grid's place.
    static constexpr Duration kWaitWorthPulling = std::chrono::microseconds(1500);
    // The pulled slot stays this far after the drawing, for the drawing's own jitter.
    static constexpr Duration kPullMargin = std::chrono::microseconds(500);
    static constexpr int kFirstRunForPull = 30;
    static constexpr int kLongestRunForPull = 30 * 64;
    // Grabs in a row just after the drawing that show a pull worked.
    static constexpr int kSettledRun = 10;

    Duration interval_;
    std::optional<Instant> nextGrab_;  // none: at once
    std::optional<Instant> lastTick_;
    std::optional<Instant> arrival_;  // of the change waiting, when told
    int waitingRun_ = 0;  // grabs in a row whose change waited for its slot
    Duration shortestWait_ = Duration::max();
    int runForPull_ = kFirstRunForPull;
    bool pulled_ = false;  // the last run ended in a pull, not yet judged
    int settledRun_ = 0;  // grabs in a row since then whose change did not wait
};

}  // namespace velkora
