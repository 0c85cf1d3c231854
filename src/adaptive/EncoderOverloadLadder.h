#pragma once
// The encoder's own brake on the raster, for a stream the adaptive controller does not manage: when the
// encoder cannot keep up with the pictures as they come (most encodes of a short window take longer than
// two pictures' time, or pictures find every encoder slot taken), the raster steps down the adaptive
// ladder instead of pictures waiting and being lost, by as many rungs as the encode times say the encoder
// needs to keep up (one window says so at a stream's start when none of its encodes kept up, two in a row
// later); it steps one rung back up only after a quiet period in which the encodes would still fit at the
// rung above, and a raise that brings the overload back doubles the quiet period asked for next time, so
// the raster does not swing.
//
// A plain value: no clock, thread, lock or log. Times are seconds the caller passes in, never going back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkora {

// When the brake acts.
struct EncoderOverloadRule {
    double windowSeconds = 0.5;
    // A slow encode: answered more than this many picture intervals after its picture was submitted. A
    // picture converts while the one before it encodes, so up to two are in the encoder's hands at once;
    // answers later than that mean pictures queue.
    double slowIntervals = 2.0;
    // An overloaded window: at least this share of its encodes were slow,
    double slowShare = 0.5;
    // or at least this share of its pictures found every encoder slot taken.
    double busyShare = 0.2;
    // Fewer encodes than this in a window say nothing (a still screen, a pause).
    int64_t minimumEncodes = 4;
    // Overloaded windows in a row before a step down (one for a stream's first window with evidence when
    // every encode of it was slow).
    int64_t overloadedWindows = 2;
    // A quiet window: no picture found the slots taken, and at least `fitShare` of its encodes, grown by
    // the pixels of the rung above, would take at most `raiseHeadroom` of what makes an encode slow.
    double fitShare = 0.9;
    double raiseHeadroom = 0.7;
    double quietSeconds = 10;
    double longestQuietSeconds = 80;
    // A step down this soon after a raise means the raise did not hold.
    double raiseTrialSeconds = 10;
    // Windows that begin this soon after a step are left out: the capture restarts at the new size.
    double settleSeconds = 0.5;
};

class EncoderOverloadLadder {
public:
    using Rule = EncoderOverloadRule;

    // `rasterSteps` ascending, the top one the stream as configured; an empty list is the top alone.
    explicit EncoderOverloadLadder(std::vector<double> rasterSteps, Rule rule = {});

    // An encode that took `encodeMs`, answered at `now`, of a stream configured for `configuredFPS`.
    void noteEncode(double now, double encodeMs, int configuredFPS);
    // A picture found every encoder slot taken.
    void noteEncoderBusy(double now);
    // Closes the windows ended by `now`; the new raster when it changed.
    std::optional<double> advance(double now);

    double raster() const { return steps_[rung_]; }
    // Starts over at the top (a new stream, another ladder).
    void reset(std::vector<double> rasterSteps);

private:
    enum class Verdict { overloaded, quiet, neither, noEvidence };
    struct Judgement {
        Verdict verdict;
        size_t fittingRung = 0;        // overloaded: the rung a step down goes to
        bool everyEncodeSlow = false;  // overloaded: no encode of the window kept up
    };
    Judgement judge() const;
    size_t rungToFit(double slowMs) const;
    void closeUpTo(double now);
    void closeWindow(double end);
    void stepTo(size_t rung, double now);

    Rule rule_;
    std::vector<double> steps_;
    size_t rung_ = 0;
    std::optional<double> windowStart_;
    std::vector<double> encodesMs_;
    int64_t busy_ = 0;
    int configuredFPS_ = 0;
    int64_t overloadedStreak_ = 0;
    double quietFor_ = 0;
    double quietNeeded_ = 0;
    std::optional<double> lastStepAt_;
    std::optional<double> lastRaiseAt_;
    bool judgedAny_ = false;  // a window since the start gave evidence
    std::optional<double> pending_;  // a change not yet handed out by `advance`
};

}  // namespace velkora
