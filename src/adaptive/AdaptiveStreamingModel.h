#pragma once
// The values the sender's adaptive streaming passes around: the operating point a stream runs at, the
// ladder of points it may choose from, the tuning thresholds of the decision step, the evidence of one
// measurement window, the decision one step returns, and the receiver's screen as the decisions see it.
// Plain values: construction, equality, text and JSON forms only; the rules that use them live with the
// controller.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveReceiverReports.h"
#include "foundation/WireEnum.h"
#include "transport/policy/NetworkCost.h"

namespace velkora {

enum class AdaptivePowerState { normal, lowPower };
template <>
struct WireEnumTraits<AdaptivePowerState> {
    static constexpr std::array<std::string_view, 2> raw{"normal", "lowPower"};
};

struct AdaptiveOperatingPoint {
    double rasterScale = 1.0;  // of the native encode size
    int64_t bitrate = 0;       // bits per second
    int fps = 0;
    bool operator==(const AdaptiveOperatingPoint& other) const {
        return rasterScale == other.rasterScale && bitrate == other.bitrate && fps == other.fps;
    }

    // "0.875×/15.0Mbps/60fps"
    std::string text() const;
    nlohmann::ordered_json toJSON() const;
    // None unless all three keys are numbers of the right kind.
    static std::optional<AdaptiveOperatingPoint> fromJSON(const nlohmann::json& object);
};

struct AdaptiveStreamingLadder {
    std::vector<double> rasterSteps;   // ascending
    std::vector<int64_t> bitrateSteps;  // ascending, bits per second
    double startRaster = 1.0;
    int64_t startBitrate = 0;
    double saverRasterTop = 1.0;
    int64_t saverBitrateTop = 0;
    int saverFPSTop = 0;
    bool operator==(const AdaptiveStreamingLadder&) const = default;

    static const AdaptiveStreamingLadder& standard();
};

// Seconds are of the uptime clock; windows are measurement windows; frame intervals are multiples of one
// frame's time at the expected rate; ratios and fractions are plain numbers.
struct AdaptiveStreamingThresholds {
    double minWindowSeconds = 1.0;
    double maxWindowSeconds = 10.0;
    double staleAfterSeconds = 6.0;
    double dropoutResetSeconds = 15.0;
    int downshiftConfirmWindows = 2;
    int upshiftConfirmWindows = 5;
    int probeConfirmWindows = 3;
    double minDwellSeconds = 10.0;
    double minDwellSecondsWithoutPipelineEvidence = 20.0;
    double minRestartIntervalSeconds = 20.0;
    double protectiveRestartIntervalSeconds = 6.0;
    double routeChangeHoldSeconds = 4.0;
    double flipWindowSeconds = 120.0;
    int maxFlipsInWindow = 3;
    double oscillationBackoffBaseSeconds = 60.0;
    double oscillationBackoffMaxSeconds = 600.0;
    double probeBackoffBaseSeconds = 30.0;
    double probeBackoffMaxSeconds = 600.0;
    double healthyDeliveryRatio = 0.95;
    double sourceIdleRatio = 0.5;
    double backpressureDownshift = 0.15;
    double severeBackpressure = 0.5;
    double networkDropFraction = 0.05;
    double rttInflationFactor = 1.6;
    double rttInflationMinMs = 25.0;
    double jitterFrameIntervals = 1.0;
    double lateDeliveryRatio = 0.9;
    double encodeQueueAgeFrameIntervals = 2.0;
    double encoderDropFraction = 0.05;
    double encodedRatio = 0.9;
    double decodeBudgetFraction = 0.85;
    double decodedRatio = 0.9;
    double presentationQueueFrameIntervals = 3.0;
    double presentationQueueMinMs = 50.0;
    int severeStallsPerWindow = 2;
    double severeDeliveryRatio = 0.5;
    double headroomBackpressure = 0.02;
    double headroomRttFactor = 1.25;
    double headroomRttSlackMs = 10.0;
    double headroomJitterFrameIntervals = 0.5;
    double headroomPipelineFraction = 0.6;
    double highRefreshSourceRatio = 0.9;
    double minBitsPerPixel = 0.02;
    double phonePixelsPerPoint = 1.5;
    double tabletPixelsPerPoint = 1.25;
    double desktopPixelsPerPoint = 1.0;
    double unknownReceiverRasterFloor = 0.75;
    int windowMaxPanesForHighRefresh = 1;
    int thermalSeriousFPSTop = 60;
    int thermalCriticalFPSTop = 30;
    double thermalCriticalRasterTop = 0.75;
    int lowPowerFPSTop = 60;
    bool operator==(const AdaptiveStreamingThresholds&) const = default;

    static const AdaptiveStreamingThresholds& standard();
    // The coordinator's spacing of capture restarts and how long telemetry may be missing.
    static double restartSpacingSeconds() { return standard().minRestartIntervalSeconds; }
    static double telemetryLossLimitSeconds() { return 5 * standard().staleAfterSeconds; }
};

struct AdaptiveStreamingEvidence {
    std::optional<double> windowSeconds;
    std::optional<double> expectedFPS;
    std::optional<double> deliveredUniqueFPS;
    std::optional<double> sourceUniqueFPS;
    std::optional<double> rttMs;
    std::optional<double> baselineRttMs;
    std::optional<double> jitterMs;
    std::optional<double> sendBackpressure;
    std::optional<double> encodeQueueAgeMs;
    std::optional<double> decodeTimeP95Ms;
    std::optional<double> presentationQueueAgeMs;
    std::optional<double> networkDropFraction;
    std::optional<double> encoderDropFraction;
    std::optional<AdaptiveThermalLevel> thermal;
    int64_t badStreak = 0;
    int64_t healthyStreak = 0;
    std::optional<double> rasterFloor;
    std::optional<int> ceilingFPS;
    std::optional<NetworkCost::DataPolicy> dataPolicy;
    bool operator==(const AdaptiveStreamingEvidence&) const = default;

    // Absent values are left out; "badStreak" and "healthyStreak" always written. Non-finite reals are
    // left out too, as JSON has no form for them.
    nlohmann::ordered_json toJSON() const;
    // None without both streaks or with a present key of the wrong kind.
    static std::optional<AdaptiveStreamingEvidence> fromJSON(const nlohmann::json& object);
};

struct AdaptiveStreamingDecision {
    enum class Action { initial, hold, downshift, upshift, probeRevert, policyClamp, reset, bypass, fixedPolicy };
    enum class Cause { none, insufficientData, stale, thermal, encoder, decoder, network, sourceLimited, healthy };
    enum class Dimension { raster, bitrate, fps };
    enum class ChangeCost { none = 0, encoderReconfigure = 1, liveCaptureUpdate = 2, captureRestart = 3 };
    enum class Reason {
        customModeBypass,
        userOverride,
        legacyPeerFixedPolicy,
        initialPoint,
        generationReset,
        insufficientData,
        staleTelemetry,
        staleGeneration,
        staleRouteEpoch,
        routeChangeSettling,
        confirmingDownshift,
        probeConfirming,
        probeConfirmed,
        probeFailedRevert,
        dwell,
        oscillationBackoff,
        noHeadroom,
        atTop,
        sourceLimited,
        healthy,
        noLowerOption,
        restartRateLimited,
        networkBitrateDown,
        networkFPSDown,
        networkRasterDown,
        overloadFPSDown,
        overloadRasterDown,
        thermalFPSDown,
        thermalRasterDown,
        lastResortRasterBelowFloor,
        upshiftRaster,
        upshiftFPS,
        upshiftBitrate,
        upshiftHighRefresh,
        dataSaverClamp,
        thermalClamp,
        powerClamp,
        paneClamp,
        ceilingClamp
    };

    Action action = Action::hold;
    std::optional<AdaptiveOperatingPoint> point;
    std::optional<AdaptiveOperatingPoint> previous;
    std::vector<Dimension> changed;
    ChangeCost cost = ChangeCost::none;
    Reason reason = Reason::insufficientData;
    Cause cause = Cause::none;
    AdaptiveStreamingEvidence evidence;
    bool operator==(const AdaptiveStreamingDecision&) const = default;
};

template <>
struct WireEnumTraits<AdaptiveStreamingDecision::Action> {
    static constexpr std::array<std::string_view, 9> raw{"initial",     "hold",   "downshift", "upshift",    "probeRevert",
                                                         "policyClamp", "reset", "bypass",    "fixedPolicy"};
};
template <>
struct WireEnumTraits<AdaptiveStreamingDecision::Cause> {
    static constexpr std::array<std::string_view, 9> raw{"none",    "insufficientData", "stale",   "thermal",      "encoder",
                                                         "decoder", "network",          "sourceLimited", "healthy"};
};
template <>
struct WireEnumTraits<AdaptiveStreamingDecision::Dimension> {
    static constexpr std::array<std::string_view, 3> raw{"raster", "bitrate", "fps"};
};
template <>
struct WireEnumTraits<AdaptiveStreamingDecision::Reason> {
    static constexpr std::array<std::string_view, 39> raw{
        "customModeBypass",   "userOverride",       "legacyPeerFixedPolicy", "initialPoint",
        "generationReset",    "insufficientData",   "staleTelemetry",        "staleGeneration",
        "staleRouteEpoch",    "routeChangeSettling", "confirmingDownshift",  "probeConfirming",
        "probeConfirmed",     "probeFailedRevert",  "dwell",                 "oscillationBackoff",
        "noHeadroom",         "atTop",              "sourceLimited",         "healthy",
        "noLowerOption",      "restartRateLimited", "networkBitrateDown",    "networkFPSDown",
        "networkRasterDown",  "overloadFPSDown",    "overloadRasterDown",    "thermalFPSDown",
        "thermalRasterDown",  "lastResortRasterBelowFloor", "upshiftRaster", "upshiftFPS",
        "upshiftBitrate",     "upshiftHighRefresh", "dataSaverClamp",        "thermalClamp",
        "powerClamp",         "paneClamp",          "ceilingClamp"};
};

// "downshift/networkBitrateDown cause=network"
std::string decisionSummary(const AdaptiveStreamingDecision& decision);

// width and height times `scale`, each truncated, rounded down to even and at least 2 when below 3.
// Callers pass positive sizes and scales of at most 1.
std::pair<int64_t, int64_t> evenScaledSize(int64_t width, int64_t height, double scale);

struct AdaptiveReceiverDisplay {
    enum class SizeClass { phone, tablet, desktop };
    int64_t pointsWide = 0;
    int64_t pointsHigh = 0;
    double scale = 1.0;
    SizeClass sizeClass = SizeClass::desktop;
    bool operator==(const AdaptiveReceiverDisplay&) const = default;

    nlohmann::ordered_json toJSON() const;
    static std::optional<AdaptiveReceiverDisplay> fromJSON(const nlohmann::json& object);
    // From a hello's pixel size, scale and device kind; none when a value is out of range or the kind
    // unknown.
    static std::optional<AdaptiveReceiverDisplay> fromHello(int64_t pixelsWide, int64_t pixelsHigh, double scale,
                                                            const std::string& deviceKind);
};
template <>
struct WireEnumTraits<AdaptiveReceiverDisplay::SizeClass> {
    static constexpr std::array<std::string_view, 3> raw{"phone", "tablet", "desktop"};
};

}  // namespace velkora
