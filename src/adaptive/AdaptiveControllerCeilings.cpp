// Where the operating point may live: the raster floor the receiver's screen needs, the ceilings of the
// ladder, the data saver, heat, power and panes, the encode size of a raster, the initial point, and the
// clamp that moves the point under the ceilings.
#include <algorithm>
#include <cmath>

#include "adaptive/AdaptiveStreamingController.h"

namespace velkora {

namespace {

// Raster scales are computed doubles, so a step that equals a limit except for rounding must still
// count as reaching it.
constexpr double kCeilingRasterTolerance = 1e-9;

// The largest ladder value at most `limit`; the first when every value is larger; `limit` itself on an
// empty ladder.
template <class T>
T largestStepAtMost(const std::vector<T>& steps, T limit) {
    if (steps.empty()) return limit;
    std::optional<T> found;
    // The last match is kept, so the result is the largest only while the steps are in ascending
    // order.
    for (T step : steps)
        if (step <= limit) found = step;
    return found.value_or(steps.front());
}

}  // namespace

// Turns the pixels the receiver can show into a share of the native width, then picks the first
// ladder step that reaches it. The result bounds the policy ceilings in tops() and splits the
// raster downshifts into normal and last resort.
double AdaptiveStreamingController::rasterFloor() const {
    const auto& thresholds = configuration.thresholds;
    const auto width = configuration.nativeEncodeWidth;
    const auto height = configuration.nativeEncodeHeight;
    // Stays in force when the receiver or the native size is unknown or not positive, which also
    // keeps the divisions below away from zero.
    double target = thresholds.unknownReceiverRasterFloor - kCeilingRasterTolerance;
    if (const auto& receiver = configuration.receiver;
        receiver && receiver->pointsWide > 0 && receiver->pointsHigh > 0 && width > 0 && height > 0) {
        double pixelsPerPoint = thresholds.desktopPixelsPerPoint;
        if (receiver->sizeClass == AdaptiveReceiverDisplay::SizeClass::phone) pixelsPerPoint = thresholds.phonePixelsPerPoint;
        if (receiver->sizeClass == AdaptiveReceiverDisplay::SizeClass::tablet) pixelsPerPoint = thresholds.tabletPixelsPerPoint;
        // A scale under 1 counts as 1, and a dense screen is capped: scale 3 with a limit of 2
        // gives 2.
        const double density = std::min(std::max(receiver->scale, 1.0), pixelsPerPoint);
        // The picture is fitted into the screen with its aspect kept. Native 1920x1080 on 1000x500
        // points is limited by height to about 889 points wide; at density 2 that is 1778 pixels,
        // a target of about 0.926.
        const double shownWidth =
            std::min(double(receiver->pointsHigh) * double(width) / double(height), double(receiver->pointsWide));
        target = shownWidth * density / double(width) - kCeilingRasterTolerance;
    }
    const auto& steps = configuration.ladder.rasterSteps;
    if (steps.empty()) return 1.0;
    // With steps 0.5, 0.75 and 1.0 a target of 0.926 yields 1.0. A target above every step yields
    // the last one.
    for (double step : steps)
        if (step >= target) return step;
    return steps.back();
}

std::pair<int64_t, int64_t> AdaptiveStreamingController::encodeSize(double rasterScale) const {
    const auto [w, h] = evenScaledSize(configuration.nativeEncodeWidth, configuration.nativeEncodeHeight, rasterScale);
    const auto& maxWidth = configuration.maxEncodeWidth;
    const auto& maxHeight = configuration.maxEncodeHeight;
    // The limits work only as a pair: if either is missing or not positive, the scaled size is
    // returned unchanged.
    if (!maxWidth || !maxHeight || *maxWidth <= 0 || *maxHeight <= 0 || w <= 0 || h <= 0 ||
        (w <= *maxWidth && h <= *maxHeight))
        return {w, h};
    // One factor for both sides keeps the aspect. 3840x2160 under 1920x1200 has factors 0.5 and
    // 0.556, so 0.5 applies and gives 1920x1080.
    const double f = std::min(double(*maxHeight) / double(h), double(*maxWidth) / double(w));
    auto fit = [f](int64_t side, int64_t maximum) {
        // The minimum guards against rounding past the limit, and clearing the lowest bit rounds
        // down to an even side: 1081 becomes 1080. A side never falls under 2.
        const int64_t even = int64_t(std::min(double(side) * f, double(maximum))) & ~int64_t{1};
        return even < 3 ? int64_t{2} : even;
    };
    return {fit(w, *maxWidth), fit(h, *maxHeight)};
}

// Starts from the ends of the ladder and the capability ceiling, then lets each policy only lower
// them. A reason is replaced only by a stricter limit, so it names the policy that made the final
// cut; on a tie the earlier one stays.
AdaptiveStreamingController::Tops AdaptiveStreamingController::tops() const {
    const auto& ladder = configuration.ladder;
    const auto& thresholds = configuration.thresholds;
    Tops tops;
    tops.raster = ladder.rasterSteps.empty() ? 1.0 : ladder.rasterSteps.back();
    tops.bitrate = ladder.bitrateSteps.empty() ? ladder.startBitrate : ladder.bitrateSteps.back();
    tops.fps = configuration.negotiation.capabilityCeilingFPS;
    const double floor = rasterFloor();

    auto lowerRaster = [&](double top, Reason reason) {
        // No policy pushes the raster ceiling under the floor: a top of 0.5 with a floor of 0.75
        // gives 0.75.
        const double limit = std::max(top, floor);
        if (tops.raster - kCeilingRasterTolerance > limit) {
            tops.raster = limit;
            tops.rasterReason = reason;
        }
    };
    auto lowerFPS = [&](int top, Reason reason) {
        if (top < tops.fps) {
            tops.fps = top;
            tops.fpsReason = reason;
        }
    };

    if (dataPolicy == NetworkCost::DataPolicy::saver) {
        lowerRaster(ladder.saverRasterTop, Reason::dataSaverClamp);
        if (ladder.saverBitrateTop < tops.bitrate) {
            tops.bitrate = ladder.saverBitrateTop;
            tops.bitrateReason = Reason::dataSaverClamp;
        }
        lowerFPS(ladder.saverFPSTop, Reason::dataSaverClamp);
    }
    // Reads the level stored in the controller. Serious heat limits the frame rate alone; critical
    // heat limits the raster too.
    if (thermal >= AdaptiveThermalLevel::serious) {
        const bool critical = thermal == AdaptiveThermalLevel::critical;
        lowerFPS(critical ? thresholds.thermalCriticalFPSTop : thresholds.thermalSeriousFPSTop, Reason::thermalClamp);
        if (critical) lowerRaster(thresholds.thermalCriticalRasterTop, Reason::thermalClamp);
    }
    if (power == AdaptivePowerState::lowPower) lowerFPS(thresholds.lowPowerFPSTop, Reason::powerClamp);
    // Tested last, so panes become the reason only if the other policies still leave more than 60.
    if (configuration.mode == CaptureMode::window && visiblePanes > thresholds.windowMaxPanesForHighRefresh &&
        tops.fps >= 61)
        lowerFPS(60, Reason::paneClamp);

    const auto& targets = configuration.negotiation.allowedTargets;
    for (int fps : targets)
        if (fps <= tops.fps) tops.allowedFPS.push_back(fps);
    // Keeps one rate to run at when every target is above the ceiling: a ceiling of 30 with
    // targets 60 and 120 leaves 60.
    if (tops.allowedFPS.empty() && !targets.empty()) tops.allowedFPS.push_back(targets.front());
    return tops;
}

AdaptiveOperatingPoint AdaptiveStreamingController::initialPoint() const {
    const auto tops = this->tops();
    const auto& ladder = configuration.ladder;
    AdaptiveOperatingPoint initial;

    const int targetFPS = configuration.negotiation.initialTargetFPS;
    // With no allowed rates the negotiated target is used as it is.
    initial.fps = tops.allowedFPS.empty() ? targetFPS : largestStepAtMost(tops.allowedFPS, targetFPS);

    const double rasterTarget = std::min(tops.raster, ladder.startRaster);
    initial.rasterScale = ladder.rasterSteps.empty()
                              ? rasterTarget
                              : largestStepAtMost(ladder.rasterSteps, rasterTarget + kCeilingRasterTolerance);

    // When the wanted bitrate is under the whole ladder, the first step is used, which can be
    // above the start bitrate.
    initial.bitrate = largestStepAtMost(ladder.bitrateSteps, std::min(tops.bitrate, ladder.startBitrate));
    return initial;
}

// Evidence for decisions made without a sample: controller state only, with the stream readings
// left unset.
AdaptiveStreamingEvidence AdaptiveStreamingController::baselineEvidence() const {
    AdaptiveStreamingEvidence evidence;
    evidence.baselineRttMs = baselineRttMs;
    evidence.thermal = thermal;
    evidence.badStreak = badStreak;
    evidence.healthyStreak = healthyStreak;
    evidence.dataPolicy = dataPolicy;
    evidence.rasterFloor = rasterFloor();
    evidence.ceilingFPS = configuration.negotiation.capabilityCeilingFPS;
    return evidence;
}

// Recomputes the ceilings and moves the dimensions that exceed them in a single decision, without
// waiting for bad windows.
std::optional<AdaptiveStreamingDecision> AdaptiveStreamingController::applyPolicyClamp(double now) {
    const auto tops = this->tops();
    const auto& ladder = configuration.ladder;
    const auto old = point;
    auto clamped = point;
    std::vector<Reason> collected;

    const auto& allowed = tops.allowedFPS;
    // Tests membership, not just height, as a rate under the ceiling may not be allowed: 90 with
    // 60 and 120 allowed becomes 60. A rate below the whole list goes to its first entry.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), point.fps) == allowed.end()) {
        clamped.fps = allowed.front();
        for (int fps : allowed)
            if (fps < point.fps) clamped.fps = fps;
        collected.push_back(tops.fpsReason);
    }
    if (point.rasterScale > tops.raster + kCeilingRasterTolerance) {
        clamped.rasterScale = largestStepAtMost(ladder.rasterSteps, tops.raster + kCeilingRasterTolerance);
        if (ladder.rasterSteps.empty()) clamped.rasterScale = tops.raster;
        collected.push_back(tops.rasterReason);
    }
    if (point.bitrate > tops.bitrate) {
        clamped.bitrate = largestStepAtMost(ladder.bitrateSteps, tops.bitrate);
        collected.push_back(tops.bitrateReason);
    }
    // A point can already be on the lowest step while above its ceiling. The clamp then changes
    // nothing, and returning here avoids a decision that moves nowhere.
    if (clamped.rasterScale == old.rasterScale && clamped.bitrate == old.bitrate && clamped.fps == old.fps)
        return std::nullopt;

    Reason reason = Reason::ceilingClamp;
    // Several dimensions may be clamped for different reasons, but a decision carries one, so this
    // order picks it.
    for (auto preferred : {Reason::thermalClamp, Reason::dataSaverClamp, Reason::powerClamp, Reason::paneClamp}) {
        if (std::find(collected.begin(), collected.end(), preferred) != collected.end()) {
            reason = preferred;
            break;
        }
    }
    // An open probe must go, since its saved point may lie above the new ceilings and a revert
    // would undo the clamp. The streaks restart because they were measured at the old point.
    probe.reset();
    badCause.reset();
    badStreak = 0;
    healthyStreak = 0;
    Decision decision;
    decision.changed = changedDimensions(old, clamped);
    decision.cost = costOf(decision.changed);
    commitMove(clamped, now);
    noteDirection(Direction::down, now);
    decision.action = Action::policyClamp;
    decision.point = clamped;
    decision.previous = old;
    decision.reason = reason;
    decision.cause = thermal >= AdaptiveThermalLevel::serious ? Cause::thermal : Cause::none;
    decision.evidence = baselineEvidence();
    return decision;
}

}  // namespace velkora
