// The controller's shared rules, its bypass and fixed policies, the direction history, and the decision
// step with the operations around it (reset, route change, a tick without telemetry, reconfiguration).
#include "adaptive/AdaptiveStreamingController.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

constexpr double kControllerRasterTolerance = 1e-9;
constexpr int64_t kFixedPolicyBitrate = 18'000'000;

AdaptiveStreamingController::ChangeCost costOfDimension(AdaptiveStreamingController::Dimension dimension) {
    using Dimension = AdaptiveStreamingController::Dimension;
    using ChangeCost = AdaptiveStreamingController::ChangeCost;
    switch (dimension) {
        case Dimension::raster: return ChangeCost::captureRestart;
        case Dimension::bitrate: return ChangeCost::encoderReconfigure;
        case Dimension::fps: return ChangeCost::liveCaptureUpdate;
    }
    return ChangeCost::none;
}

}  // namespace

// The backoff is read from the configuration member, since the parameter has been moved from.
// Members are initialised in declaration order, so configuration must stay declared before
// oscillationBackoffSeconds.
AdaptiveStreamingController::AdaptiveStreamingController(Configuration configuration_, uint64_t generation_,
                                                         uint64_t routeEpoch_, NetworkCost::DataPolicy dataPolicy_)
    : configuration(std::move(configuration_)),
      generation(generation_),
      routeEpoch(routeEpoch_),
      oscillationBackoffSeconds(configuration.thresholds.oscillationBackoffBaseSeconds),
      dataPolicy(dataPolicy_) {
    point = AdaptiveOperatingPoint{1.0, configuration.ladder.startBitrate, 60};
    point = initialPoint();
}

// Lists what differs, with a tolerance for the raster because it is a floating-point value. From
// 1.0 at 60 fps to 0.75 at 30 fps with the same bit rate gives raster and fps.
std::vector<AdaptiveStreamingController::Dimension> AdaptiveStreamingController::changedDimensions(
    const AdaptiveOperatingPoint& from, const AdaptiveOperatingPoint& to) {
    std::vector<Dimension> changed;
    if (std::fabs(from.rasterScale - to.rasterScale) > kControllerRasterTolerance) changed.push_back(Dimension::raster);
    if (from.bitrate != to.bitrate) changed.push_back(Dimension::bitrate);
    if (from.fps != to.fps) changed.push_back(Dimension::fps);
    return changed;
}

AdaptiveStreamingController::ChangeCost AdaptiveStreamingController::costOf(const std::vector<Dimension>& changed) {
    ChangeCost highest = ChangeCost::none;
    // std::max compares the enumerators by value, so ChangeCost must stay ordered from cheapest to
    // dearest.
    for (auto dimension : changed) highest = std::max(highest, costOfDimension(dimension));
    return highest;
}

AdaptiveStreamingDecision AdaptiveStreamingController::hold(Reason reason, Cause cause,
                                                            AdaptiveStreamingEvidence evidence) const {
    Decision decision;
    decision.action = Action::hold;
    decision.point = point;
    decision.previous = point;
    decision.cost = ChangeCost::none;
    decision.reason = reason;
    decision.cause = cause;
    decision.evidence = std::move(evidence);
    return decision;
}

// The streaks may have changed since the assessment was made, so the evidence gets the present
// counts before it goes into a decision.
AdaptiveStreamingEvidence AdaptiveStreamingController::withCurrentStreaks(const Assessment& assessment) const {
    auto evidence = assessment.evidence;
    evidence.badStreak = badStreak;
    evidence.healthyStreak = healthyStreak;
    return evidence;
}

void AdaptiveStreamingController::commitMove(const AdaptiveOperatingPoint& to, double now) {
    // The differences must be taken before point is overwritten, or the raster change that sets
    // lastRestartAt would be missed.
    const auto changed = changedDimensions(point, to);
    point = to;
    lastChangeAt = now;
    if (std::find(changed.begin(), changed.end(), Dimension::raster) != changed.end()) lastRestartAt = now;
}

void AdaptiveStreamingController::forgetStreaks() {
    badCause.reset();
    badStreak = 0;
    healthyStreak = 0;
    // A running probe is kept, but it has to collect its full number of confirming windows again.
    if (probe) probe->remaining = configuration.thresholds.probeConfirmWindows;
}

// None means the controller manages the stream. The order decides which reason is reported: custom
// mode wins over an explicit override, and that wins over missing telemetry. Custom mode names no
// operating point.
std::optional<AdaptiveStreamingDecision> AdaptiveStreamingController::bypassDecision() const {
    Decision decision;
    decision.cost = ChangeCost::none;
    decision.cause = Cause::none;
    if (configuration.streamingMode == StreamingMode::custom) {
        decision.action = Action::bypass;
        decision.reason = Reason::customModeBypass;
        return decision;
    }
    if (configuration.explicitOverride) {
        decision.action = Action::bypass;
        decision.point = configuration.explicitOverride;
        decision.reason = Reason::userOverride;
        return decision;
    }
    if (!configuration.receiverTelemetryAvailable) {
        decision.action = Action::fixedPolicy;
        decision.point = AdaptiveOperatingPoint{1.0, kFixedPolicyBitrate, configuration.negotiation.legacyFPS};
        decision.reason = Reason::legacyPeerFixedPolicy;
        return decision;
    }
    return std::nullopt;
}

// Counts reversals, not moves: up, up, down, up makes two flips. Too many flips inside the window
// start a pause.
void AdaptiveStreamingController::noteDirection(Direction direction, double now) {
    const auto& thresholds = configuration.thresholds;
    if (lastDirection && *lastDirection != direction) flipTimes.push_back(now);
    lastDirection = direction;
    std::erase_if(flipTimes, [&](double t) { return now - t > thresholds.flipWindowSeconds; });
    if (int64_t(flipTimes.size()) >= thresholds.maxFlipsInWindow) {
        // The pause uses the present length and then doubles it for next time, up to the maximum.
        // A base of 30 s with a maximum of 100 s would give 30, 60 and 100 s. Clearing the flips
        // means new ones are needed for the next pause.
        oscillationBackoffUntil = now + oscillationBackoffSeconds;
        oscillationBackoffSeconds = std::min(thresholds.oscillationBackoffMaxSeconds, 2 * oscillationBackoffSeconds);
        flipTimes.clear();
    }
}

// The order of checks matters: bypass, generation, route and window validity come before any
// telemetry is stored; then the policy clamp, the route hold, a running probe and last the
// assessed cause each get their turn.
AdaptiveStreamingDecision AdaptiveStreamingController::decide(const AdaptiveStreamingSample& sample) {
    if (auto bypass = bypassDecision()) return *bypass;
    const auto& thresholds = configuration.thresholds;

    if (sample.generation < generation) return hold(Reason::staleGeneration, Cause::stale, baselineEvidence());
    // A newer generation resets the controller and its sample is not assessed. Taking the larger
    // route epoch keeps the epoch from going backwards.
    if (sample.generation > generation)
        return reset(sample.generation, std::max(routeEpoch, sample.routeEpoch), sample.windowEnd);
    if (sample.routeEpoch < routeEpoch) return hold(Reason::staleRouteEpoch, Cause::stale, baselineEvidence());
    if (sample.routeEpoch > routeEpoch) {
        auto decision = routeChanged(sample.routeEpoch, sample.windowEnd);
        // routeChanged does not record the sample, so its end is stored here; a later sample must
        // end after it.
        lastSampleEnd = sample.windowEnd;
        return decision;
    }

    const double length = sample.windowEnd - sample.windowStart;
    const bool lengthUsable = length >= thresholds.minWindowSeconds && length <= thresholds.maxWindowSeconds;
    // A repeated or late window, even one with exactly the same end, is refused so that it cannot
    // count twice towards a streak.
    const bool afterLast = !lastSampleEnd || sample.windowEnd > *lastSampleEnd;
    if (sample.mode != configuration.mode || !lengthUsable || !afterLast)
        return hold(Reason::insufficientData, Cause::insufficientData, baselineEvidence());

    // Measures the silence from the last window's end to this one's start, so it must run before
    // lastSampleEnd is updated. Streaks do not carry across a long silence.
    if (lastSampleEnd && sample.windowStart - *lastSampleEnd >= thresholds.dropoutResetSeconds) forgetStreaks();
    lastSampleEnd = sample.windowEnd;

    // The hotter side counts: a nominal or missing host reading with a serious receiver gives
    // serious.
    thermal = sample.hostThermal.value_or(AdaptiveThermalLevel::nominal);
    if (sample.receiverThermal) thermal = std::max(thermal, *sample.receiverThermal);
    power = sample.power;
    dataPolicy = sample.dataPolicy;
    // Negative counts become zero, so -1 and 3 give 3. Widening before the addition avoids an int
    // overflow.
    visiblePanes = int64_t(std::max(0, sample.paneCount)) + int64_t(std::max(0, sample.extraPaneCount));

    // Placed before the route hold, so a clamp is returned even while a new route settles.
    if (auto clamp = applyPolicyClamp(sample.windowEnd)) return *clamp;

    // With a hold until 105 s, a window ending at 104 s is held and one ending at 105 s goes on to
    // be assessed.
    if (routeHoldUntil && *routeHoldUntil > sample.windowEnd)
        return hold(Reason::routeChangeSettling, Cause::stale, baselineEvidence());
    routeHoldUntil.reset();

    const auto assessment = assess(sample);
    updateBaselineRtt(sample.rttMs, assessment.cause);
    // A running probe gets the assessment first; if it yields a decision, the cause is not handled
    // below.
    if (auto probeDecision = evaluateProbe(assessment, sample.windowEnd)) return *probeDecision;

    switch (assessment.cause) {
        case Cause::none:
            badCause.reset();
            badStreak = 0;
            return hold(Reason::noHeadroom, Cause::none, withCurrentStreaks(assessment));
        // Too little data neither confirms nor clears a problem, so this case leaves the bad
        // streak alone, while the none and source-limited cases end it.
        case Cause::insufficientData:
        case Cause::stale: return hold(Reason::insufficientData, assessment.cause, withCurrentStreaks(assessment));
        case Cause::sourceLimited:
            badCause.reset();
            badStreak = 0;
            return hold(Reason::sourceLimited, Cause::sourceLimited, withCurrentStreaks(assessment));
        case Cause::healthy: return handleHealthy(assessment, sample, sample.windowEnd);
        case Cause::thermal:
        case Cause::encoder:
        case Cause::decoder:
        case Cause::network: return handleBad(assessment, sample.windowEnd);
    }
    return hold(Reason::insufficientData, Cause::insufficientData, withCurrentStreaks(assessment));
}

// Forgets the history of the old generation, including backoffs and flips. The last thermal,
// power, data policy and pane values stay. Without a new route epoch the present one is kept.
AdaptiveStreamingDecision AdaptiveStreamingController::reset(uint64_t newGeneration,
                                                             std::optional<uint64_t> newRouteEpoch, double now) {
    generation = newGeneration;
    if (newRouteEpoch) routeEpoch = *newRouteEpoch;
    lastChangeAt.reset();
    // The reset counts as a restart, so time since the last restart is measured from here.
    lastRestartAt = now;
    lastSampleEnd.reset();
    routeHoldUntil.reset();
    badCause.reset();
    baselineRttMs.reset();
    probe.reset();
    lastDirection.reset();
    oscillationBackoffUntil.reset();
    badStreak = 0;
    healthyStreak = 0;
    zeroRttStreak = 0;
    dimensionBackoffUntil.clear();
    dimensionBackoffSeconds.clear();
    flipTimes.clear();
    oscillationBackoffSeconds = configuration.thresholds.oscillationBackoffBaseSeconds;
    // Checked after the clearing, so a bypassed controller still takes on the new generation and
    // starts clean when it is managed again.
    if (auto bypass = bypassDecision()) return *bypass;

    const auto old = point;
    point = initialPoint();
    Decision decision;
    decision.action = Action::reset;
    decision.point = point;
    decision.previous = old;
    decision.changed = changedDimensions(old, point);
    // The changed dimensions are listed, but no cost is put on them here.
    decision.cost = ChangeCost::none;
    decision.reason = Reason::generationReset;
    decision.cause = Cause::none;
    decision.evidence = baselineEvidence();
    return decision;
}

// Starts a settling period and drops what was measured on the old route: streaks and the
// round-trip baseline. Unlike reset, it keeps the backoffs and the direction history.
AdaptiveStreamingDecision AdaptiveStreamingController::routeChanged(uint64_t newRouteEpoch, double now) {
    if (auto bypass = bypassDecision()) return *bypass;
    if (newRouteEpoch <= routeEpoch) return hold(Reason::staleRouteEpoch, Cause::stale, baselineEvidence());
    routeEpoch = newRouteEpoch;
    routeHoldUntil = now + configuration.thresholds.routeChangeHoldSeconds;
    badCause.reset();
    badStreak = 0;
    healthyStreak = 0;
    baselineRttMs.reset();
    zeroRttStreak = 0;
    if (!probe) return hold(Reason::routeChangeSettling, Cause::stale, baselineEvidence());

    // A probe begun on the old route cannot be judged on the new one, so it is undone. The probe
    // and the current point are copied first, because the next lines overwrite both.
    const auto ended = *probe;
    probe.reset();
    const auto probed = point;
    commitMove(ended.previous, now);
    Decision decision;
    decision.action = Action::probeRevert;
    decision.point = ended.previous;
    decision.previous = probed;
    decision.changed = {ended.dimension};
    decision.cost = costOfDimension(ended.dimension);
    decision.reason = Reason::routeChangeSettling;
    decision.cause = Cause::stale;
    decision.evidence = baselineEvidence();
    return decision;
}

// Needs now on the same clock as the samples' windowEnd. It leaves lastSampleEnd alone, so the gap
// grows from tick to tick until a sample is accepted.
AdaptiveStreamingDecision AdaptiveStreamingController::tickWithoutSample(double now) {
    if (auto bypass = bypassDecision()) return *bypass;
    if (!lastSampleEnd) return hold(Reason::insufficientData, Cause::insufficientData, baselineEvidence());
    const double gap = now - *lastSampleEnd;
    if (gap >= configuration.thresholds.dropoutResetSeconds) forgetStreaks();
    if (gap >= configuration.thresholds.staleAfterSeconds)
        return hold(Reason::staleTelemetry, Cause::stale, baselineEvidence());
    // A short gap is reported without a cause; only from staleAfterSeconds on does it count as
    // stale.
    return hold(Reason::insufficientData, Cause::none, baselineEvidence());
}

AdaptiveStreamingDecision AdaptiveStreamingController::reconfigure(Configuration newConfiguration, double now) {
    // Must be read before the configuration is replaced, since bypassDecision looks at the present
    // one.
    const bool wasManaged = !bypassDecision();
    configuration = std::move(newConfiguration);
    if (auto bypass = bypassDecision()) return *bypass;
    // Coming out of a bypass starts afresh in the same generation and route epoch. A controller
    // that was already managed keeps its point and streaks unless the clamp steps in.
    if (!wasManaged) return reset(generation, std::nullopt, now);
    if (auto clamp = applyPolicyClamp(now)) return *clamp;
    return hold(Reason::healthy, Cause::none, baselineEvidence());
}

}  // namespace velkora
