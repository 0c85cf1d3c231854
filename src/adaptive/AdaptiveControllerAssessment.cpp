// What limits the stream in one window (heat, the encoder, the receiver's decoder and display path, the
// network, a source with few new frames) or whether it is healthy, and the baseline round trip that the
// network test compares each reading with.
#include <algorithm>
#include <cmath>

#include "adaptive/AdaptiveStreamingController.h"

namespace velkora {

// Tests run in a fixed order and the first match decides the cause. The evidence is filled before
// the first return, so each verdict carries its readings.
AdaptiveStreamingController::Assessment AdaptiveStreamingController::assess(const AdaptiveStreamingSample& sample) const {
    const auto& t = configuration.thresholds;
    const double target = double(point.fps);
    // A slow source lowers the goal: 24 new frames a second at a target of 60 give 24, so
    // delivering 24 scores 1.0 and not 0.4.
    const double expected = std::min(sample.sourceUniqueFPS.value_or(target), target);
    // The first figure present wins, and a zero counts as present.
    std::optional<double> delivery = sample.enqueuedFPS;
    if (!delivery) delivery = sample.decodedFPS;
    if (!delivery) delivery = sample.deliveredFPS;
    const double window = sample.windowEnd - sample.windowStart;
    // The minimum of 1 keeps the divisions finite for an empty window or an idle source. At 60 fps
    // over 2 s, 6 drops of 120 are 0.05.
    const double expectedFrames = std::max(1.0, expected * window);
    const double networkDrops = double(sample.networkDroppedFrames) / expectedFrames;
    const double encoderDrops = double(sample.encoderDroppedFrames) / expectedFrames;
    // The hotter end decides; a missing reading never raises the level.
    auto level = sample.hostThermal.value_or(AdaptiveThermalLevel::nominal);
    if (sample.receiverThermal) level = std::max(level, *sample.receiverThermal);
    const bool enoughFrames = expected >= 10;
    // Below 10 expected frames a second the ratio is too coarse to judge and stays 1.0, so such a
    // window is never late.
    const double deliveryRatio = enoughFrames && delivery ? *delivery / expected : 1.0;
    const double frameInterval = 1000.0 / std::max(1.0, target);
    const double backpressure = sample.sendBackpressure.value_or(0);
    const bool late = enoughFrames && deliveryRatio < t.lateDeliveryRatio;

    Assessment assessment;
    auto& evidence = assessment.evidence;
    evidence.windowSeconds = window;
    evidence.expectedFPS = expected;
    if (delivery) evidence.deliveredUniqueFPS = std::min(expected, *delivery);
    evidence.sourceUniqueFPS = sample.sourceUniqueFPS;
    evidence.rttMs = sample.rttMs;
    evidence.jitterMs = sample.jitterMs;
    evidence.sendBackpressure = sample.sendBackpressure;
    evidence.encodeQueueAgeMs = sample.encodeQueueAgeMs;
    evidence.decodeTimeP95Ms = sample.decodeTimeP95Ms;
    evidence.presentationQueueAgeMs = sample.presentationQueueAgeMs;
    evidence.baselineRttMs = baselineRttMs;
    evidence.networkDropFraction = networkDrops;
    evidence.encoderDropFraction = encoderDrops;
    evidence.thermal = level;
    evidence.badStreak = badStreak;
    evidence.healthyStreak = healthyStreak;
    evidence.rasterFloor = rasterFloor();
    evidence.ceilingFPS = configuration.negotiation.capabilityCeilingFPS;
    evidence.dataPolicy = dataPolicy;

    // Comes before the heat test, so a hot window without a delivery figure still reports
    // insufficientData.
    if (!delivery) {
        assessment.cause = Cause::insufficientData;
        return assessment;
    }
    // Heat goes ahead of the load tests, so a slow encoder on a hot device counts as thermal.
    if (level >= AdaptiveThermalLevel::serious) {
        assessment.cause = Cause::thermal;
        assessment.severe = level == AdaptiveThermalLevel::critical;
        return assessment;
    }
    // Reported only with an encoder, decoder or network cause; stalls alone make no window bad.
    const bool severe = backpressure >= t.severeBackpressure || sample.stalls.value_or(0) >= t.severeStallsPerWindow ||
                        (enoughFrames && deliveryRatio < t.severeDeliveryRatio);

    // The sent rate counts only under low backpressure, because a congested network also holds
    // back sending.
    const bool encoderBehind =
        (sample.encodeQueueAgeMs && *sample.encodeQueueAgeMs > t.encodeQueueAgeFrameIntervals * frameInterval) ||
        encoderDrops >= t.encoderDropFraction ||
        (enoughFrames && backpressure < t.backpressureDownshift && sample.sentFPS &&
         *sample.sentFPS / expected < t.encodedRatio);
    // The presentation limit has a minimum in milliseconds, so a short frame interval at a high
    // rate can't make it too strict.
    const bool decoderBehind =
        (enoughFrames && sample.decodedFPS && sample.deliveredFPS && *sample.deliveredFPS > 0 &&
         *sample.decodedFPS / *sample.deliveredFPS < t.decodedRatio) ||
        (sample.decodeTimeP95Ms && *sample.decodeTimeP95Ms > t.decodeBudgetFraction * frameInterval) ||
        (sample.presentationQueueAgeMs &&
         *sample.presentationQueueAgeMs >
             std::max(t.presentationQueueFrameIntervals * frameInterval, t.presentationQueueMinMs));
    // Both the ratio and the difference must be exceeded: 2 ms rising to 6 ms is triple, yet only
    // 4 ms more. Frames must also be late.
    const bool rttInflated = late && sample.rttMs && baselineRttMs && *sample.rttMs > t.rttInflationFactor * *baselineRttMs &&
                             *sample.rttMs - *baselineRttMs > t.rttInflationMinMs;
    const bool jittery = late && sample.jitterMs && *sample.jitterMs > t.jitterFrameIntervals * frameInterval;
    const bool networkBehind =
        networkDrops >= t.networkDropFraction || backpressure >= t.backpressureDownshift || rttInflated || jittery;

    if (encoderBehind || decoderBehind || networkBehind) {
        assessment.cause = encoderBehind ? Cause::encoder : decoderBehind ? Cause::decoder : Cause::network;
        assessment.severe = severe;
        return assessment;
    }
    // Compared with the target, as the expected rate already follows the source.
    if (sample.sourceUniqueFPS && *sample.sourceUniqueFPS < t.sourceIdleRatio * target)
        assessment.cause = Cause::sourceLimited;
    else
        assessment.cause = deliveryRatio >= t.healthyDeliveryRatio ? Cause::healthy : Cause::none;
    return assessment;
}

// The baseline drops to a lower reading at once but climbs slowly.
void AdaptiveStreamingController::updateBaselineRtt(std::optional<double> rttMs, Cause cause) {
    if (!rttMs || !std::isfinite(*rttMs) || *rttMs < 0) return;
    const double reading = *rttMs;
    if (reading == 0) {
        zeroRttStreak += 1;
        // Two zeros in a row are ignored; a third is accepted as a reading.
        if (zeroRttStreak <= 2) return;
    } else {
        zeroRttStreak = 0;
    }
    if (!baselineRttMs) {
        // A first reading taken under congestion would set the baseline too high and hide later
        // inflation.
        if (cause != Cause::network) baselineRttMs = reading;
        return;
    }
    // A baseline of 20 ms and a reading of 40 give 21. Under other causes a higher reading changes
    // nothing, so congestion can't become the norm.
    if (reading < *baselineRttMs)
        baselineRttMs = reading;
    else if (cause == Cause::sourceLimited || cause == Cause::healthy)
        baselineRttMs = *baselineRttMs + 0.05 * (reading - *baselineRttMs);
}

}  // namespace velkora
