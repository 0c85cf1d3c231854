// Moving the operating point: bad windows confirmed and answered with one step down (the options tried in
// an order per cause, capture restarts spaced out); healthy windows answered with one step up where the
// network and the pipeline show headroom; every raise watched as a probe that is confirmed or reverted,
// a reverted dimension backing off for a growing time.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "adaptive/AdaptiveStreamingController.h"

namespace velkora {

namespace {

// Added or subtracted when looking for a neighbouring raster step, so that rounding can't make the
// current step its own neighbour.
constexpr double kShiftRasterTolerance = 1e-9;

// The ways down one cause may take, in the order they are tried.
enum class DownshiftCandidate {
    // Gives up refresh above 60 first, such as 120 to 60, but doesn't touch a rate of 60 or less.
    fpsDownWithinHighRefresh,
    fpsDownAnyAllowed,
    // Takes the next raster step only if it still meets the floor.
    rasterDownToFloor,
    // Takes the next raster step only if it is under the floor.
    rasterBelowFloor,
    // Takes the next bitrate step only if each pixel keeps enough bits.
    bitrateDownWithinBitsPerPixel,
    bitrateDownUnchecked
};

// The reason travels with the candidate because the same move is reported differently for each
// cause.
struct DownshiftOption {
    DownshiftCandidate candidate;
    AdaptiveStreamingDecision::Reason reason;
};

// The position in a list is its priority: downshiftStep takes the first option that can be carried
// out. Other causes get an empty list, which ends as noLowerOption.
std::vector<DownshiftOption> downshiftOptionsFor(AdaptiveStreamingDecision::Cause cause) {
    using C = DownshiftCandidate;
    using R = AdaptiveStreamingDecision::Reason;
    switch (cause) {
        case AdaptiveStreamingDecision::Cause::thermal:
            // Heat changes only frame rate and raster; it never lowers the bitrate or takes the
            // raster under the floor.
            return {{C::fpsDownWithinHighRefresh, R::thermalFPSDown},
                    {C::rasterDownToFloor, R::thermalRasterDown},
                    {C::fpsDownAnyAllowed, R::thermalFPSDown}};
        case AdaptiveStreamingDecision::Cause::encoder:
        case AdaptiveStreamingDecision::Cause::decoder:
            // The same order as for heat, with a raster under the floor added once no lower frame
            // rate is left.
            return {{C::fpsDownWithinHighRefresh, R::overloadFPSDown},
                    {C::rasterDownToFloor, R::overloadRasterDown},
                    {C::fpsDownAnyAllowed, R::overloadFPSDown},
                    {C::rasterBelowFloor, R::lastResortRasterBelowFloor}};
        case AdaptiveStreamingDecision::Cause::network:
            // A lower bitrate comes first, as long as the picture can bear it. The unchecked
            // bitrate step waits until rate and floor-respecting raster steps are used up, and
            // raster under the floor is the very last.
            return {{C::bitrateDownWithinBitsPerPixel, R::networkBitrateDown},
                    {C::fpsDownWithinHighRefresh, R::networkFPSDown},
                    {C::rasterDownToFloor, R::networkRasterDown},
                    {C::fpsDownAnyAllowed, R::networkFPSDown},
                    {C::bitrateDownUnchecked, R::networkBitrateDown},
                    {C::rasterBelowFloor, R::lastResortRasterBelowFloor}};
        default: return {};
    }
}

// Strictly below, so the current value never matches. Values must ascend, because the last match
// is kept.
template <class T>
std::optional<T> largestBelow(const std::vector<T>& values, T limit) {
    std::optional<T> found;
    for (T value : values)
        if (value < limit) found = value;
    return found;
}

// Strictly above, and likewise dependent on ascending values, because the first match is returned.
template <class T>
std::optional<T> firstAbove(const std::vector<T>& values, T limit) {
    for (T value : values)
        if (value > limit) return value;
    return std::nullopt;
}

}  // namespace

// Counts windows with the same cause, waits for enough of them unless the window is severe, then
// commits one step from downshiftStep.
AdaptiveStreamingDecision AdaptiveStreamingController::handleBad(const Assessment& assessment, double now) {
    healthyStreak = 0;
    // A change of cause restarts the count: encoder, encoder, network leaves a streak of 1, so
    // mixed trouble takes longer to confirm.
    if (badCause && *badCause == assessment.cause) {
        badStreak += 1;
    } else {
        badCause = assessment.cause;
        badStreak = 1;
    }
    auto holdEvidence = assessment.evidence;
    holdEvidence.badStreak = badStreak;
    holdEvidence.healthyStreak = 0;
    // With a confirmation count of 3, two windows hold and the third acts. A severe window acts at
    // once.
    if (!assessment.severe && badStreak < configuration.thresholds.downshiftConfirmWindows)
        return hold(Reason::confirmingDownshift, assessment.cause, holdEvidence);

    const auto choice = downshiftStep(assessment.cause, assessment.severe, now);
    // The streak is kept when no step can be taken, so the next window with this cause tries again
    // without a new confirmation.
    if (!choice.step) return hold(choice.reason, assessment.cause, holdEvidence);

    const auto step = *choice.step;
    Decision decision;
    decision.evidence = assessment.evidence;
    // Recorded before the reset below, so the decision shows the streak that led to it. After the
    // step a new streak has to build up at the new point.
    decision.evidence.badStreak = badStreak;
    badStreak = 0;
    badCause.reset();
    decision.previous = point;
    commitMove(step.point, now);
    noteDirection(Direction::down, now);
    decision.action = Action::downshift;
    decision.point = step.point;
    decision.changed = {step.dimension};
    decision.cost = costOf(decision.changed);
    decision.reason = step.reason;
    decision.cause = assessment.cause;
    return decision;
}

// Finds the next lower value of each dimension once, then walks the options for the cause. It
// changes no state; handleBad commits the result.
AdaptiveStreamingController::StepChoice AdaptiveStreamingController::downshiftStep(Cause cause, bool severe,
                                                                                  double now) const {
    const auto& thresholds = configuration.thresholds;
    const auto& ladder = configuration.ladder;
    const auto tops = this->tops();
    const double floor = rasterFloor();
    const auto& allowed = tops.allowedFPS;
    const auto p = point;
    // Raster steps are spaced by the time since the last restart, and a severe window uses its own
    // interval.
    const double restartInterval =
        severe ? thresholds.protectiveRestartIntervalSeconds : thresholds.minRestartIntervalSeconds;
    const bool restartTooSoon = lastRestartAt && now - *lastRestartAt < restartInterval;
    const auto lowerRaster = largestBelow(ladder.rasterSteps, p.rasterScale - kShiftRasterTolerance);
    const auto lowerBitrate = largestBelow(ladder.bitrateSteps, p.bitrate);
    const auto lowerFPS = largestBelow(allowed, p.fps);

    for (const auto& option : downshiftOptionsFor(cause)) {
        std::optional<AdaptiveOperatingPoint> to;
        Dimension dimension = Dimension::fps;
        bool blockedByRestart = false;
        switch (option.candidate) {
            case DownshiftCandidate::fpsDownWithinHighRefresh: {
                const bool sixtyAllowed = std::find(allowed.begin(), allowed.end(), 60) != allowed.end();
                // A drop from high refresh to under 60 is taken here only if 60 isn't allowed:
                // with 30 and 120 allowed, 120 goes to 30; with 60 in the list it goes to 60.
                if (p.fps >= 61 && lowerFPS && !(*lowerFPS < 60 && sixtyAllowed))
                    to = AdaptiveOperatingPoint{p.rasterScale, p.bitrate, *lowerFPS};
                break;
            }
            case DownshiftCandidate::fpsDownAnyAllowed:
                if (lowerFPS) to = AdaptiveOperatingPoint{p.rasterScale, p.bitrate, *lowerFPS};
                break;
            case DownshiftCandidate::rasterDownToFloor:
            case DownshiftCandidate::rasterBelowFloor: {
                dimension = Dimension::raster;
                if (!lowerRaster) break;
                const bool atOrAboveFloor = *lowerRaster >= floor - kShiftRasterTolerance;
                // The two raster options share this code and exclude each other: a given next step
                // suits exactly one of them.
                const bool wanted =
                    option.candidate == DownshiftCandidate::rasterDownToFloor ? atOrAboveFloor : !atOrAboveFloor;
                if (!wanted) break;
                if (restartTooSoon)
                    blockedByRestart = true;
                else
                    to = AdaptiveOperatingPoint{*lowerRaster, p.bitrate, p.fps};
                break;
            }
            case DownshiftCandidate::bitrateDownWithinBitsPerPixel: {
                dimension = Dimension::bitrate;
                if (!lowerBitrate) break;
                // Uses the size really encoded, after the maximum is applied. 6,000,000 bits a
                // second at 60 fps and 1920x1080 is 100,000 bits over 2,073,600 pixels, about
                // 0.048 bits per pixel.
                const auto [width, height] = encodeSize(p.rasterScale);
                const double bitsPerPixel =
                    double(*lowerBitrate) / std::max(1.0, double(p.fps)) / (double(width) * double(height));
                if (bitsPerPixel >= thresholds.minBitsPerPixel)
                    to = AdaptiveOperatingPoint{p.rasterScale, *lowerBitrate, p.fps};
                break;
            }
            case DownshiftCandidate::bitrateDownUnchecked:
                dimension = Dimension::bitrate;
                if (lowerBitrate) to = AdaptiveOperatingPoint{p.rasterScale, *lowerBitrate, p.fps};
                break;
        }
        if (to) return StepChoice{Step{*to, dimension, option.reason}, option.reason};
        // Waiting for the restart interval ends the search. Going on would spend a later, harsher
        // option, such as a rate under 60, when the raster step will soon be possible.
        if (blockedByRestart) return StepChoice{std::nullopt, Reason::restartRateLimited};
    }
    return StepChoice{std::nullopt, Reason::noLowerOption};
}

// A raise must pass the streak, the dwell since the last change and the oscillation backoff before
// upshiftStep is asked. Holding doesn't clear the streak, so the raise can follow in the first
// healthy window after the waits end.
AdaptiveStreamingDecision AdaptiveStreamingController::handleHealthy(const Assessment& assessment,
                                                                     const AdaptiveStreamingSample& sample, double now) {
    const auto& thresholds = configuration.thresholds;
    badCause.reset();
    badStreak = 0;
    healthyStreak += 1;
    // Copied because the streak is set to zero before the evidence of the decision is filled in.
    const int64_t count = healthyStreak;
    auto holdEvidence = assessment.evidence;
    holdEvidence.healthyStreak = count;
    holdEvidence.badStreak = 0;

    if (healthyStreak < thresholds.upshiftConfirmWindows) return hold(Reason::healthy, Cause::healthy, holdEvidence);
    if (lastChangeAt && now - *lastChangeAt < thresholds.minDwellSeconds)
        return hold(Reason::dwell, Cause::healthy, holdEvidence);
    if (oscillationBackoffUntil && now < *oscillationBackoffUntil)
        return hold(Reason::oscillationBackoff, Cause::healthy, holdEvidence);
    const auto choice = upshiftStep(sample, now);
    if (!choice.step) return hold(choice.reason, Cause::healthy, holdEvidence);

    const auto step = *choice.step;
    healthyStreak = 0;
    Decision decision;
    decision.previous = point;
    commitMove(step.point, now);
    noteDirection(Direction::up, now);
    // Remembers the point just left, so that evaluateProbe can return to it, and the number of
    // healthy windows needed to keep the raise.
    probe = Probe{step.dimension, *decision.previous, thresholds.probeConfirmWindows};
    decision.action = Action::upshift;
    decision.point = step.point;
    decision.changed = {step.dimension};
    decision.cost = costOf(decision.changed);
    decision.reason = step.reason;
    decision.cause = Cause::healthy;
    decision.evidence = assessment.evidence;
    decision.evidence.healthyStreak = count;
    return decision;
}

// Predicts whether the encode queue and decode time would still fit at another rate and raster, by
// scaling the measured times with the pixel count.
AdaptiveStreamingController::Headroom AdaptiveStreamingController::pipelineHeadroom(
    int fps, double rasterScale, const AdaptiveStreamingSample& sample) const {
    const auto& t = configuration.thresholds;
    const auto [width, height] = encodeSize(rasterScale);
    const auto [currentWidth, currentHeight] = encodeSize(point.rasterScale);
    // From 1280x720 to 1920x1080 the factor is 2.25, so a decode time of 4 ms is judged as 9 ms.
    // For a pure rate change it is 1 and only the budget shrinks, to 8.3 ms at 120 fps.
    const double scale = double(width) * double(height) / std::max(1.0, double(currentWidth) * double(currentHeight));
    const double budget = 1000.0 / std::max(1.0, double(fps));
    // Checked before the missing decode time, so a queue that is too old rules out the raise even
    // without decoder figures.
    if (sample.encodeQueueAgeMs &&
        *sample.encodeQueueAgeMs * scale > t.headroomPipelineFraction * t.encodeQueueAgeFrameIntervals * budget)
        return Headroom::none;
    if (!sample.decodeTimeP95Ms) return Headroom::noEvidence;
    if (*sample.decodeTimeP95Ms * scale > t.headroomPipelineFraction * budget) return Headroom::none;
    // Headroom is shown only when both figures exist and both fit; one alone isn't proof.
    return sample.encodeQueueAgeMs ? Headroom::shown : Headroom::noEvidence;
}

// Tries raster under the floor, rates up to 60, further raster, bitrate and finally high refresh.
// One dimension changes at a time, so a failed probe points at the raise that caused it.
AdaptiveStreamingController::StepChoice AdaptiveStreamingController::upshiftStep(const AdaptiveStreamingSample& sample,
                                                                                double now) const {
    const auto& t = configuration.thresholds;
    const auto& ladder = configuration.ladder;
    const auto tops = this->tops();
    const double floor = rasterFloor();
    const auto p = point;
    const auto nextRaster = firstAbove(ladder.rasterSteps, p.rasterScale + kShiftRasterTolerance);
    const auto nextFPS = firstAbove(tops.allowedFPS, p.fps);
    const auto nextBitrate = firstAbove(ladder.bitrateSteps, p.bitrate);

    // Backpressure, round trip and baseline must all be known; a missing one counts as no
    // headroom.
    const bool networkHeadroom = sample.sendBackpressure && *sample.sendBackpressure <= t.headroomBackpressure &&
                                 sample.rttMs && baselineRttMs &&
                                 *sample.rttMs <= *baselineRttMs * t.headroomRttFactor + t.headroomRttSlackMs;
    // Judged at the wanted rate, whose shorter frame interval tolerates less jitter. A missing
    // jitter reading passes.
    auto jitterFits = [&](int fps) {
        return !sample.jitterMs || *sample.jitterMs <= t.headroomJitterFrameIntervals * 1000.0 / std::max(1, fps);
    };
    // An unknown source rate passes here, but not in the high refresh test at the end.
    const bool sourceKeepsUp = !sample.sourceUniqueFPS || *sample.sourceUniqueFPS >= p.fps * t.highRefreshSourceRatio;
    const bool restartLimited = lastRestartAt && now - *lastRestartAt < t.minRestartIntervalSeconds;
    const bool dwellWithoutEvidence = lastChangeAt && now - *lastChangeAt < t.minDwellSecondsWithoutPipelineEvidence;
    // Entries stay in the map after they expire, so the time has to be compared, not just the key.
    auto backedOff = [&](Dimension dimension) {
        auto found = dimensionBackoffUntil.find(dimension);
        return found != dimensionBackoffUntil.end() && found->second > now;
    };
    // Turns pipeline headroom into a step or a reason to hold. The bitrate is carried over
    // unchanged.
    auto judge = [&](int fps, double raster, Dimension dimension, Reason reason) -> StepChoice {
        const Step step{AdaptiveOperatingPoint{raster, p.bitrate, fps}, dimension, reason};
        switch (pipelineHeadroom(fps, raster, sample)) {
            case Headroom::shown: return {step, reason};
            case Headroom::none: return {std::nullopt, Reason::noHeadroom};
            case Headroom::noEvidence:
                // Without full pipeline figures a raise is more of a guess, so it waits for a
                // longer dwell and then needs network headroom instead.
                if (dwellWithoutEvidence) return {std::nullopt, Reason::dwell};
                if (networkHeadroom && jitterFits(fps)) return {step, reason};
                return {std::nullopt, Reason::noHeadroom};
        }
        return {std::nullopt, Reason::noHeadroom};
    };
    const bool rasterRoom = !backedOff(Dimension::raster) && nextRaster && *nextRaster <= tops.raster + kShiftRasterTolerance;
    // The reason to report if no later option yields a step. A blocked raise doesn't stop the
    // cheaper or less urgent ones after it from being tried.
    std::optional<Reason> pending;

    const bool belowFloor = rasterRoom && p.rasterScale < floor - kShiftRasterTolerance;
    // A picture under the receiver's floor is mended before frame rate is raised.
    if (belowFloor) {
        if (restartLimited) {
            pending = Reason::restartRateLimited;
        } else if (networkHeadroom && jitterFits(p.fps)) {
            auto judged = judge(p.fps, *nextRaster, Dimension::raster, Reason::upshiftRaster);
            if (judged.step) return judged;
            pending = judged.reason;
        } else {
            pending = Reason::noHeadroom;
        }
    }

    // Rates above 60 are left for the end, after raster and bitrate. A source that doesn't fill
    // the current rate gains nothing from a higher one.
    if (!backedOff(Dimension::fps) && nextFPS && *nextFPS <= 60) {
        auto judged = sourceKeepsUp ? judge(*nextFPS, p.rasterScale, Dimension::fps, Reason::upshiftFPS)
                                    : StepChoice{std::nullopt, Reason::noHeadroom};
        if (judged.step) return judged;
        // Under the floor, the reason from the raster attempt is kept, since that is the raise
        // most wanted.
        if (!belowFloor) pending = judged.reason;
    }

    // For a point under the floor this repeats the result from above, so the pending reason
    // stands.
    if (rasterRoom) {
        StepChoice judged{std::nullopt, Reason::restartRateLimited};
        if (!restartLimited)
            judged = networkHeadroom && jitterFits(p.fps)
                         ? judge(p.fps, *nextRaster, Dimension::raster, Reason::upshiftRaster)
                         : StepChoice{std::nullopt, Reason::noHeadroom};
        if (judged.step) return judged;
        if (!pending) pending = judged.reason;
    }

    if (!backedOff(Dimension::bitrate) && nextBitrate && *nextBitrate <= tops.bitrate) {
        // Pixels and frame rate stay the same, so only the network is asked and judge isn't
        // needed.
        if (networkHeadroom && jitterFits(p.fps)) {
            const Step step{AdaptiveOperatingPoint{p.rasterScale, *nextBitrate, p.fps}, Dimension::bitrate,
                            Reason::upshiftBitrate};
            return {step, Reason::upshiftBitrate};
        }
        // Returning here keeps high refresh out of reach while a bitrate step is still open:
        // bitrate has to be at its top or backed off first.
        return {std::nullopt, pending.value_or(Reason::noHeadroom)};
    }

    if (pending) return {std::nullopt, *pending};

    // A frame rate that is backed off is also reported as atTop, because no other raise is open at
    // this point.
    if (backedOff(Dimension::fps) || !nextFPS || *nextFPS > tops.fps) return {std::nullopt, Reason::atTop};
    // High refresh needs a measured source rate, not an assumed one. With a ratio of 0.9, leaving
    // 60 takes at least 54 new frames a second, and jitter must fit the higher rate.
    const bool fpsRoom = *nextFPS >= 61 ? sample.sourceUniqueFPS &&
                                              *sample.sourceUniqueFPS >= p.fps * t.highRefreshSourceRatio &&
                                              networkHeadroom && jitterFits(*nextFPS)
                                        : sourceKeepsUp;
    if (!fpsRoom) return {std::nullopt, Reason::noHeadroom};
    return judge(*nextFPS, p.rasterScale, Dimension::fps, Reason::upshiftHighRefresh);
}

// Decides the fate of the last raise. It returns nothing when no probe is open, and otherwise a
// decision to hold or revert.
std::optional<AdaptiveStreamingDecision> AdaptiveStreamingController::evaluateProbe(const Assessment& assessment,
                                                                                   double now) {
    if (!probe) return std::nullopt;
    switch (assessment.cause) {
        // Even a window with no clear culprit fails the probe: delivery fell short of healthy
        // right after a raise, and that is enough to take it back.
        case Cause::none:
        case Cause::thermal:
        case Cause::encoder:
        case Cause::decoder:
        case Cause::network: {
            // Copied first, because the reset on the next line destroys the probe while its
            // dimension and saved point are still needed.
            const auto failed = *probe;
            probe.reset();
            badCause.reset();
            badStreak = 0;
            healthyStreak = 0;
            backOffDimension(failed.dimension, now);
            Decision decision;
            decision.previous = point;
            // Compared before commitMove, while the point is still the raised one.
            decision.changed = changedDimensions(point, failed.previous);
            decision.cost = costOf(decision.changed);
            commitMove(failed.previous, now);
            noteDirection(Direction::down, now);
            decision.action = Action::probeRevert;
            decision.point = failed.previous;
            decision.reason = Reason::probeFailedRevert;
            decision.cause = assessment.cause;
            decision.evidence = assessment.evidence;
            return decision;
        }
        case Cause::insufficientData:
        case Cause::stale:
        // These windows say nothing about whether the raise works, so the probe stays open and its
        // remaining count doesn't move.
        case Cause::sourceLimited: return hold(Reason::probeConfirming, assessment.cause, withCurrentStreaks(assessment));
        case Cause::healthy:
            // With 2 remaining, the first healthy window leaves 1 and the second confirms.
            // Confirming forgets the backoff length, so a later failure in this dimension starts
            // again from the base.
            if (probe->remaining <= 1) {
                dimensionBackoffSeconds.erase(probe->dimension);
                probe.reset();
                return hold(Reason::probeConfirmed, Cause::healthy, withCurrentStreaks(assessment));
            }
            probe->remaining -= 1;
            return hold(Reason::probeConfirming, Cause::healthy, withCurrentStreaks(assessment));
    }
    return std::nullopt;
}

// The last length is remembered after the wait is over, so repeated failures double it up to the
// maximum: a base of 30 s and a maximum of 100 s give 30, 60, 100, 100. Only a confirmed probe in
// evaluateProbe clears it.
void AdaptiveStreamingController::backOffDimension(Dimension dimension, double now) {
    const auto& t = configuration.thresholds;
    double length = t.probeBackoffBaseSeconds;
    if (auto found = dimensionBackoffSeconds.find(dimension); found != dimensionBackoffSeconds.end())
        length = std::min(t.probeBackoffMaxSeconds, 2 * found->second);
    dimensionBackoffSeconds[dimension] = length;
    dimensionBackoffUntil[dimension] = now + length;
}

}  // namespace velkora
