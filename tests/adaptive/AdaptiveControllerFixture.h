#pragma once
// A 1920 x 1080 stream at 60 fps on the default ladder and thresholds, a receiver that sends telemetry,
// and windows of one second: healthy ones, congested ones and ones where delivery falls a little short.
#include <utility>
#include <vector>

#include "adaptive/AdaptiveStreamingController.h"

namespace velkora::adaptivetest {

using Controller = AdaptiveStreamingController;
using Decision = AdaptiveStreamingDecision;
using Action = Decision::Action;
using Cause = Decision::Cause;
using Dimension = Decision::Dimension;
using Reason = Decision::Reason;
using ChangeCost = Decision::ChangeCost;
using Point = AdaptiveOperatingPoint;

inline RefreshNegotiation::Result negotiationAt(int ceiling, std::vector<int> allowed, int initial) {
    RefreshNegotiation::Result result;
    result.capabilityCeilingFPS = ceiling;
    result.initialTargetFPS = initial;
    result.allowedTargets = std::move(allowed);
    result.legacyFPS = 60;
    return result;
}

inline Controller::Configuration standardConfiguration() {
    Controller::Configuration configuration;
    configuration.streamingMode = StreamingMode::automatic;
    configuration.mode = CaptureMode::mirror;
    configuration.negotiation = negotiationAt(60, {30, 60}, 60);
    configuration.nativeEncodeWidth = 1920;
    configuration.nativeEncodeHeight = 1080;
    configuration.receiverTelemetryAvailable = true;
    configuration.ladder = AdaptiveStreamingLadder::standard();
    configuration.thresholds = AdaptiveStreamingThresholds::standard();
    return configuration;
}

// 120 Hz capable: 30, 60 and 120 allowed, starting at 120.
inline Controller::Configuration highRefreshConfiguration() {
    auto configuration = standardConfiguration();
    configuration.negotiation = negotiationAt(120, {30, 60, 120}, 120);
    return configuration;
}

inline Controller makeController(Controller::Configuration configuration = standardConfiguration()) {
    return Controller(std::move(configuration), 0, 0, NetworkCost::DataPolicy::normal);
}

// A one-second window ending at `end` in which every frame arrives on time.
inline AdaptiveStreamingSample healthyWindow(double end, int fps = 60) {
    AdaptiveStreamingSample sample;
    sample.windowStart = end - 1;
    sample.windowEnd = end;
    sample.sourceUniqueFPS = fps;
    sample.sentFPS = fps;
    sample.deliveredFPS = fps;
    sample.decodedFPS = fps;
    sample.enqueuedFPS = fps;
    sample.encodeQueueAgeMs = 3;
    sample.decodeTimeP95Ms = 3;
    sample.rttMs = 20;
    sample.jitterMs = 1;
    sample.sendBackpressure = 0;
    return sample;
}

// Congested, but not enough to act at once: a fifth of the frames held back by the send path.
inline AdaptiveStreamingSample congestedWindow(double end, int fps = 60) {
    auto sample = healthyWindow(end, fps);
    sample.sendBackpressure = 0.2;
    sample.enqueuedFPS = fps * 0.8;
    sample.rttMs = 90;
    return sample;
}

// Delivery a little short of healthy with no cause to blame.
inline AdaptiveStreamingSample shortfallWindow(double end, int fps = 60) {
    auto sample = healthyWindow(end, fps);
    sample.enqueuedFPS = fps * 0.92;
    return sample;
}

}  // namespace velkora::adaptivetest
