#pragma once
// One per sender session: the bridge between the session and its adaptive controller. It gathers what
// the sender measures (frames captured and sent, bytes, drops, encode latency), what the receiver
// reports (its hello fields and the telemetry of its "stats") and the sender's own path cost; once per
// statistics tick it runs one controller step, turns the decision (or the data saver) into a plan,
// admits the plan so capture restarts and encoder rebuilds stay apart in time, logs every plan change
// and asks the session to carry it out. When the receiver's telemetry stops for long it falls back to
// the fixed policy.
//
// Everything runs on the session's queue except the plan reads (`plan`, `adaptiveFrameRate`,
// `captureNeedsRestart`), which any thread may make: the plan, sizing and capture notes are kept under
// the coordinator's lock. The usage monitor has a lock of its own, never taken while this one is held.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "adaptive/AdaptiveReceiverReports.h"
#include "adaptive/AdaptiveStreamingController.h"
#include "adaptive/AdaptiveStreamingMonitor.h"
#include "adaptive/AdaptiveStreamingPlan.h"
#include "adaptive/EncoderOverloadLadder.h"

namespace velkora {

class AdaptiveStreamingCoordinator final : public AdaptiveRasterPlan {
public:
    // What the coordinator reads of its session and asks of it; every call comes on the session's queue.
    class Host {
    public:
        virtual ~Host() = default;
        // The receiver's hello has arrived.
        virtual bool hasHello() const = 0;
        // The receiver's screen from its hello; none when it gave no usable size or kind.
        virtual std::optional<AdaptiveReceiverDisplay> receiverDisplay() const = 0;
        // The session's frame-rate negotiation for an encode of width x height.
        virtual RefreshNegotiation::Result negotiate(int64_t encodeWidth, int64_t encodeHeight,
                                                     std::optional<int> sourceRefreshHz,
                                                     std::optional<int> receiverEffectiveHz) const = 0;
        virtual AdaptiveThermalLevel thermalLevel() const = 0;
        virtual bool lowPowerMode() const = 0;
        // Carries out a plan change.
        virtual void applyAdaptivePlan(AdaptiveApplyPath path) = 0;
        virtual void log(std::string_view line) = 0;
        // Each decision a controller step made, for the session's diagnostics.
        virtual void noteDecision(const AdaptiveStreamingDecision& /*decision*/) {}
    };

    // One statistics window of the sender.
    struct Window {
        uint64_t generation = 0;
        std::optional<CaptureMode> captureMode;
        int64_t framesCaptured = 0;
        int64_t encoderDrops = 0;
        int64_t networkDrops = 0;
        double now = 0;
        double windowStart = 0;
        std::optional<double> encodeLatencyMs;  // the window's average, when measured
    };

    // `enabled`: adaptive streaming is switched on for the session; an absent mode counts as custom.
    AdaptiveStreamingCoordinator(bool enabled, std::optional<StreamingMode> streamingMode, CaptureMode displayMode);

    // The session hands itself over at the end of its construction and takes itself back when it ends;
    // without a host no tick manages anything and no plan is carried out.
    void attach(Host* host) { host_ = host; }
    void detach() { host_ = nullptr; }

    // Whether the session measures encode latency for the tick.
    bool managesStream() const;

    void evaluate(const Window& window);
    // What the encoder takes: an encode answered at `now` after `encodeMs`, of a stream configured for
    // `configuredFPS`, and a picture that found every encoder slot taken. In Automatic mode without the
    // controller, an encoder that cannot keep up steps the raster down the ladder (and back up once it
    // would keep up above); a plan change is carried out at once.
    void noteEncode(double now, double encodeMs, int configuredFPS);
    void noteEncoderBusy(double now);
    // A "stats" message of the receiver: its telemetry waits for the next tick.
    void noteTelemetry(const nlohmann::json& stats);
    void notePayloadSent(int64_t bytes, double now);
    // The receiver's hello, with the sender's own path report and route epoch at that time.
    void noteHello(const nlohmann::json& hello, const std::optional<NetworkCost::EndpointReport>& senderCost,
                   uint64_t routeEpoch, double now);
    // True when the epoch advanced.
    bool syncRouteEpoch(const std::optional<NetworkCost::EndpointReport>& senderCost, uint64_t routeEpoch, double now);
    void refreshDataPolicy(double now);
    void replan(double now);

    // Capture set-up (any thread).
    std::optional<AdaptiveStreamingPlan> plan() const;
    // The rate to capture at when the sender would use `fps`: the plan's cap and, in Automatic mode, the
    // source's refresh bound it.
    int adaptiveFrameRate(int fps) const;
    void setSourceRefresh(std::optional<int> refreshHz);
    // A display capture (Mirror, Extend) started at width x height with `sizing`.
    void noteDisplayCaptureStarted(const AdaptiveCaptureSizing& sizing, int64_t width, int64_t height);
    // A capture without display sizing (the Window-mode canvas) started at width x height and `scale`.
    void noteCaptureStarted(int64_t width, int64_t height, double scale);
    bool captureNeedsRestart(double qualityScale) override;
    void noteCaptureRestart(double now) override;

    bool isIdle() const;
    // Read by the settings window.
    const AdaptiveStreamingMonitor& monitor() const { return monitor_; }

    struct WorkCounters {
        int64_t activeTicks = 0;
        int64_t inputsBuilt = 0;
        int64_t samplesBuilt = 0;
        int64_t replans = 0;
        int64_t telemetryParsed = 0;
        bool operator==(const WorkCounters&) const = default;
    };

private:
    using Decision = AdaptiveStreamingDecision;
    using Plan = AdaptiveStreamingPlan;

    bool automatic() const { return enabled_ && streamingMode_ == StreamingMode::automatic; }
    // The encoder's own brake holds where the controller does not decide and the user set nothing.
    bool brakesOnOverload() const { return !enabled_ && streamingMode_ == StreamingMode::automatic; }
    // The brake's ladder follows the rungs of distinct capture sizes of the capture running now.
    void syncOverloadLadder(double now);
    void followOverloadLadder(std::optional<double> raster, double now);
    void recordDecision(const Decision& decision);
    std::optional<AdaptiveStreamingController::Configuration> buildConfiguration();
    AdaptiveStreamingSample buildSample(const Window& window, const AdaptiveReceiverTelemetry& telemetry) const;
    void stepController(const Window& window, std::optional<double> previousTick);
    void switchDataPolicy(const NetworkCost::PolicyDecision& decision, double now);
    bool saverMayEnd(double now) const;
    void applyDataPolicy(NetworkCost::DataPolicy policy, double now);
    // The last decision, unless there is no controller or the telemetry was lost.
    std::optional<Decision> usableDecision() const;
    std::optional<Plan> desiredPlanNow() const;
    std::optional<Plan> admitPlan(const std::optional<Plan>& from, const std::optional<Plan>& desired, double now) const;
    AdaptiveApplyPath applyPath(const std::optional<Plan>& from, const std::optional<Plan>& to) const;
    void logPlanChange(const std::optional<Plan>& from, const std::optional<Plan>& to, AdaptiveApplyPath path,
                       const std::optional<Plan>& desired);
    void log(std::string_view line) {
        if (host_) host_->log(line);
    }

    const bool enabled_;
    const StreamingMode streamingMode_;
    CaptureMode displayMode_;
    AdaptiveStreamingMonitor monitor_;
    Host* host_ = nullptr;

    mutable std::mutex lock_;
    std::optional<Plan> planValue_;
    std::optional<int> sourceRefreshValue_;
    std::optional<AdaptiveCaptureSizing> sizing_;
    std::optional<AdaptivePixelSize> startedSize_;
    std::optional<double> startedScale_;
    bool rasterManaged_ = false;
    int64_t unmatchedStarts_ = 0;

    std::optional<AdaptiveHelloFields> hello_;
    NetworkCost::PolicyDecision dataPolicy_;
    NetworkCost::DataPolicy appliedDataPolicy_ = NetworkCost::DataPolicy::normal;
    std::optional<double> saverInEffectSince_;
    double saverDwellSeconds_;
    std::optional<Plan> desiredPlan_;
    std::optional<double> lastRestartAt_;
    std::optional<double> lastTelemetryAt_;
    bool telemetryLost_ = false;
    std::optional<double> lastTickAt_;
    std::optional<double> lastEncoderRebuildAt_;
    uint64_t routeEpoch_ = 0;
    uint64_t generation_ = 0;
    std::optional<Decision> lastDecision_;
    WorkCounters work_;
    std::optional<NetworkCost::EndpointReport> senderCost_;
    std::optional<AdaptiveStreamingController> controller_;
    std::optional<AdaptiveReceiverTelemetry> pendingTelemetry_;
    int64_t sentFrames_ = 0;
    int64_t sentBytes_ = 0;
    int64_t unpublishedPayload_ = 0;
    std::optional<double> firstPayloadAt_;
    std::optional<AdaptiveStreamingDecision::Reason> lastRecordedReason_;
    EncoderOverloadLadder overload_{{}};
    std::optional<AdaptiveCaptureSizing> overloadSizing_;
};

}  // namespace velkora
