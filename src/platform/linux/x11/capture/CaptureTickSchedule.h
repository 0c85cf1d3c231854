#pragma once
// When the X11 capture grabs the screen: once per frame interval at most on average, on a grid of intervals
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
// one grab comes early, the drawing lands in the middle of the quarter interval before each slot (see
// below) and stays there. A screen drawn faster than the stream's rate always has a change waiting;
// bringing the grid forward gains it nothing, so a pull that did not bring the waits down doubles the run
// asked for before the next one, and the grabs stay within one an interval but for one in that many.
//
// A change that comes a little before its slot (up to a quarter of an interval) is grabbed at once: a
// screen drawn at the stream's rate, whose drawing jitters around the grid, then waits for no slot at
// all. The grid itself stays where it was, so grabbing early gains no frames: the next slot is still an
// interval after this one, and no two grabs come closer than half an interval.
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

    // When the next tick is due, `now` at the earliest: for a change waiting, the next grab's slot (a
    // quarter interval early at most); for nothing but a poll (a drawn-in cursor, whose moves bring no
    // damage), an interval after the last tick. None: no tick is needed.
    std::optional<Instant> due(Instant now, bool changePending, bool polling) const {
        if (changePending) return std::max(now, earliestGrab().value_or(now));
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
        lastGrab_ = now;
        // A grab let through before its slot takes that slot; one at or after it starts the next interval
        // from where it was due.
        const Instant slot = std::max(due, nextGrab_.value_or(due));
        nextGrab_ = (now - due > interval_ ? now : slot) + interval_;
        const std::optional<Instant> arrival = std::exchange(arrival_, std::nullopt);
        if (!arrival) return;  // a change nobody told the arrival of (a poll, a restart): no evidence
        const Duration waited = due - *arrival;
        if (waited < kWaitWorthPulling) {
            waitingRun_ = 0;
            shortestWait_ = Duration::max();
            // The drawing has stayed just before the slots for a while: the pull before worked.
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
        *nextGrab_ -= std::min(shortestWait_ + interval_ / (2 * kEarlyShare), interval_ / 2);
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
    std::optional<Instant> earliestGrab() const {
        if (!nextGrab_) return std::nullopt;
        const Instant early = *nextGrab_ - interval_ / kEarlyShare;
        return lastGrab_ ? std::max(early, *lastGrab_ + interval_ / 2) : early;
    }

    // A change this share of an interval before its slot is grabbed at once (one in four).
    static constexpr int kEarlyShare = 4;
    // A wait shorter than this is not worth moving the grid for.
    static constexpr Duration kWaitWorthPulling = std::chrono::microseconds(250);
    static constexpr int kFirstRunForPull = 30;
    static constexpr int kLongestRunForPull = 30 * 64;
    // Grabs in a row that waited for no slot, showing a pull worked.
    static constexpr int kSettledRun = 10;

    Duration interval_;
    std::optional<Instant> nextGrab_;  // none: at once
    std::optional<Instant> lastTick_;
    std::optional<Instant> lastGrab_;
    std::optional<Instant> arrival_;  // of the change waiting, when told
    int waitingRun_ = 0;  // grabs in a row whose change waited for its slot
    Duration shortestWait_ = Duration::max();
    int runForPull_ = kFirstRunForPull;
    bool pulled_ = false;  // the last run ended in a pull, not yet judged
    int settledRun_ = 0;  // grabs in a row since then whose change did not wait
};

}  // namespace velkora
