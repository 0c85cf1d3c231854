#pragma once
// The decision core of the sender's adaptive streaming. Once per statistics tick its owner hands it one
// measurement window of evidence (`AdaptiveStreamingSample`) and gets back one decision: keep the
// operating point, move one of raster, bit rate or frame rate a step down or up, revert a raise that did
// not hold, clamp the point under the data saver, heat, power or pane ceilings, start over, or stand
// aside for a stream it does not manage.
//
// A plain value: no clock, thread, lock or log. Every time is a number of seconds the caller passes in;
// every mutating operation changes this value and returns the decision of that call. One caller at a time
// uses it and stores the changed value back.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "adaptive/AdaptiveReceiverReports.h"
#include "adaptive/AdaptiveStreamingModel.h"
#include "adaptive/RefreshNegotiationResult.h"
#include "adaptive/StreamingMode.h"
#include "wire/CaptureMode.h"
#include "transport/policy/NetworkCost.h"

namespace velkora {

// One measurement window: the sender's own counts and the receiver's telemetry of that window.
struct AdaptiveStreamingSample {
    uint64_t generation = 0;
    uint64_t routeEpoch = 0;
    CaptureMode mode = CaptureMode::mirror;
    double windowStart = 0;
    double windowEnd = 0;  // the time of the tick
    std::optional<double> sourceUniqueFPS;
    std::optional<double> sentFPS;
    std::optional<double> deliveredFPS;
    std::optional<double> decodedFPS;
    std::optional<double> enqueuedFPS;
    std::optional<double> encodeQueueAgeMs;
    int64_t encoderDroppedFrames = 0;
    int64_t networkDroppedFrames = 0;
    std::optional<double> rttMs;
    std::optional<double> jitterMs;
    std::optional<double> sendBackpressure;  // share of frames held back by the send path
    std::optional<double> decodeTimeP95Ms;
    std::optional<double> presentationQueueAgeMs;
    std::optional<int64_t> stalls;
    std::optional<AdaptiveThermalLevel> hostThermal;
    std::optional<AdaptiveThermalLevel> receiverThermal;
    AdaptivePowerState power = AdaptivePowerState::normal;
    NetworkCost::DataPolicy dataPolicy = NetworkCost::DataPolicy::normal;
    int paneCount = 1;
    int extraPaneCount = 0;
};

struct AdaptiveStreamingController {
    using Decision = AdaptiveStreamingDecision;
    using Action = Decision::Action;
    using Cause = Decision::Cause;
    using Dimension = Decision::Dimension;
    using Reason = Decision::Reason;
    using ChangeCost = Decision::ChangeCost;

    // What the stream may do.
    struct Configuration {
        StreamingMode streamingMode = StreamingMode::automatic;
        CaptureMode mode = CaptureMode::mirror;
        // Read for the ceiling, the initial target, the allowed targets (ascending) and the legacy rate.
        RefreshNegotiation::Result negotiation;
        int64_t nativeEncodeWidth = 0;  // at raster 1.0
        int64_t nativeEncodeHeight = 0;
        std::optional<int64_t> maxEncodeWidth;
        std::optional<int64_t> maxEncodeHeight;
        std::optional<AdaptiveReceiverDisplay> receiver;
        bool receiverTelemetryAvailable = false;
        std::optional<AdaptiveOperatingPoint> explicitOverride;  // a point the user forced
        AdaptiveStreamingLadder ladder;
        AdaptiveStreamingThresholds thresholds;
        bool operator==(const Configuration&) const = default;
    };

    enum class Direction { up, down };

    // A raise being confirmed: the dimension raised, the point before it, the healthy windows still needed.
    struct Probe {
        Dimension dimension = Dimension::raster;
        AdaptiveOperatingPoint previous;
        int64_t remaining = 0;
        bool operator==(const Probe&) const = default;
    };

    // A proposed one-dimension move; a chooser without one gives only the reason.
    struct Step {
        AdaptiveOperatingPoint point;
        Dimension dimension = Dimension::raster;
        Reason reason = Reason::noHeadroom;
    };
    struct StepChoice {
        std::optional<Step> step;
        Reason reason = Reason::noHeadroom;
    };

    // The ceilings of the point, each with the policy that set it, and the frame rates allowed under them.
    struct Tops {
        double raster = 1.0;
        Reason rasterReason = Reason::ceilingClamp;
        int64_t bitrate = 0;
        Reason bitrateReason = Reason::ceilingClamp;
        int fps = 0;
        Reason fpsReason = Reason::ceilingClamp;
        std::vector<int> allowedFPS;  // ascending
        bool operator==(const Tops&) const = default;
    };

    struct Assessment {
        Cause cause = Cause::none;
        bool severe = false;  // act on the first bad window
        AdaptiveStreamingEvidence evidence;
    };

    // Whether encoder and decoder would keep up with a raised point.
    enum class Headroom { shown, none, noEvidence };

    // Starts at the initial point of `configuration`.
    AdaptiveStreamingController(Configuration configuration, uint64_t generation, uint64_t routeEpoch,
                                NetworkCost::DataPolicy dataPolicy);

    // The lifecycle: one step per window, and the events around it.
    Decision decide(const AdaptiveStreamingSample& sample);
    // Starts over for a new generation; an absent route epoch keeps the current one.
    Decision reset(uint64_t newGeneration, std::optional<uint64_t> newRouteEpoch, double now);
    Decision routeChanged(uint64_t newRouteEpoch, double now);
    // A tick that brought no receiver telemetry.
    Decision tickWithoutSample(double now);
    Decision reconfigure(Configuration newConfiguration, double now);

    // The decision of a stream this controller does not manage (custom mode, a user override, a receiver
    // without telemetry); none when it decides.
    std::optional<Decision> bypassDecision() const;
    void noteDirection(Direction direction, double now);

    // Ceilings, floor and sizes.
    double rasterFloor() const;
    std::pair<int64_t, int64_t> encodeSize(double rasterScale) const;
    Tops tops() const;
    AdaptiveOperatingPoint initialPoint() const;
    // The evidence of decisions resting on this controller's own state alone.
    AdaptiveStreamingEvidence baselineEvidence() const;
    // Moves the point under the ceilings; none when it already is.
    std::optional<Decision> applyPolicyClamp(double now);

    // What limits the stream in a window, and the baseline round trip the network test compares against.
    Assessment assess(const AdaptiveStreamingSample& sample) const;
    void updateBaselineRtt(std::optional<double> rttMs, Cause cause);

    // Bad windows and the way down.
    Decision handleBad(const Assessment& assessment, double now);
    StepChoice downshiftStep(Cause cause, bool severe, double now) const;

    // Healthy windows, the way up and the probe that confirms or reverts each raise.
    Decision handleHealthy(const Assessment& assessment, const AdaptiveStreamingSample& sample, double now);
    StepChoice upshiftStep(const AdaptiveStreamingSample& sample, double now) const;
    Headroom pipelineHeadroom(int fps, double rasterScale, const AdaptiveStreamingSample& sample) const;
    std::optional<Decision> evaluateProbe(const Assessment& assessment, double now);
    void backOffDimension(Dimension dimension, double now);

    Configuration configuration;
    AdaptiveOperatingPoint point;
    uint64_t generation = 0;
    uint64_t routeEpoch = 0;
    std::optional<double> lastChangeAt;
    std::optional<double> lastRestartAt;  // a raster change or a reset restarted the capture
    std::optional<double> lastSampleEnd;  // end of the last accepted window
    std::optional<double> routeHoldUntil;
    std::optional<Cause> badCause;
    int64_t badStreak = 0;
    int64_t healthyStreak = 0;
    std::optional<double> baselineRttMs;
    int64_t zeroRttStreak = 0;
    std::optional<Probe> probe;
    std::map<Dimension, double> dimensionBackoffUntil;
    std::map<Dimension, double> dimensionBackoffSeconds;
    std::optional<Direction> lastDirection;
    std::vector<double> flipTimes;
    std::optional<double> oscillationBackoffUntil;
    double oscillationBackoffSeconds = 0;
    AdaptiveThermalLevel thermal = AdaptiveThermalLevel::nominal;
    AdaptivePowerState power = AdaptivePowerState::normal;
    NetworkCost::DataPolicy dataPolicy = NetworkCost::DataPolicy::normal;
    int64_t visiblePanes = 1;

    bool operator==(const AdaptiveStreamingController&) const = default;

    // The dimensions that differ from `from` to `to`, in the order raster, bit rate, frame rate.
    static std::vector<Dimension> changedDimensions(const AdaptiveOperatingPoint& from, const AdaptiveOperatingPoint& to);
    static ChangeCost costOf(const std::vector<Dimension>& changed);

private:
    Decision hold(Reason reason, Cause cause, AdaptiveStreamingEvidence evidence) const;
    // The assessment's evidence with the streaks as they stand now.
    AdaptiveStreamingEvidence withCurrentStreaks(const Assessment& assessment) const;
    // Makes `to` the point in force as of `now`.
    void commitMove(const AdaptiveOperatingPoint& to, double now);
    // A long gap in the windows: the streaks start again and an active probe counts anew.
    void forgetStreaks();
};

}  // namespace velkora
