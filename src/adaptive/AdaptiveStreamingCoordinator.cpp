// The coordinator's intake and its evaluation tick: payload counts, receiver telemetry and hello, the
// controller's configuration and sample, the fallback when telemetry stops, and the capture notes.
#include "adaptive/AdaptiveStreamingCoordinator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace velkora {

// An absent mode counts as custom, which turns off both the controller and the encoder's own
// brake, since each needs automatic mode. Both values are const, so a session stays on the path
// chosen here.
AdaptiveStreamingCoordinator::AdaptiveStreamingCoordinator(bool enabled, std::optional<StreamingMode> streamingMode,
                                                           CaptureMode displayMode)
    : enabled_(enabled),
      streamingMode_(streamingMode.value_or(StreamingMode::custom)),
      displayMode_(displayMode),
      saverDwellSeconds_(AdaptiveStreamingThresholds::restartSpacingSeconds()) {}

bool AdaptiveStreamingCoordinator::managesStream() const { return automatic(); }

// Takes lock_ for the plan, so a caller must not already hold it: the mutex is not recursive. The
// other three values belong to the session's queue and are read without it.
bool AdaptiveStreamingCoordinator::isIdle() const {
    if (automatic() || appliedDataPolicy_ != NetworkCost::DataPolicy::normal || desiredPlan_) return false;
    std::lock_guard guard(lock_);
    return !planValue_;
}

// Each call counts as one sent frame. Payload for the usage monitor adds up in every mode, while
// the frame and byte counts of the window are kept just for the controller. A negative size counts
// as zero bytes but still as a frame.
void AdaptiveStreamingCoordinator::notePayloadSent(int64_t bytes, double now) {
    bytes = std::max<int64_t>(bytes, 0);
    if (!firstPayloadAt_) firstPayloadAt_ = now;
    unpublishedPayload_ += bytes;
    if (!automatic()) return;
    sentFrames_ += 1;
    sentBytes_ += bytes;
}

// The ladder is matched to the running capture before the measurement goes in; otherwise an encode
// time of the new capture would be weighed on the rungs of the old one.
void AdaptiveStreamingCoordinator::noteEncode(double now, double encodeMs, int configuredFPS) {
    if (!brakesOnOverload()) return;
    syncOverloadLadder(now);
    overload_.noteEncode(now, encodeMs, configuredFPS);
    followOverloadLadder(overload_.advance(now), now);
}

void AdaptiveStreamingCoordinator::noteEncoderBusy(double now) {
    if (!brakesOnOverload()) return;
    syncOverloadLadder(now);
    overload_.noteEncoderBusy(now);
    followOverloadLadder(overload_.advance(now), now);
}

void AdaptiveStreamingCoordinator::syncOverloadLadder(double now) {
    std::optional<AdaptiveCaptureSizing> sizing;
    {
        std::lock_guard guard(lock_);
        sizing = sizing_;
    }
    // This runs for every encode, so an unchanged sizing must leave the ladder alone; a reset each
    // time would keep it from ever gathering evidence.
    if (sizing == overloadSizing_) return;
    overloadSizing_ = sizing;
    // Window mode composes its picture at its own size: its raster stays.
    std::vector<double> steps{AdaptiveStreamingPlan::kTodayRaster};
    // Without a sizing the ladder has the single rung of today's raster, so the brake has nowhere
    // to step until a display capture has been noted.
    if (sizing && displayMode_ != CaptureMode::window)
        steps = effectiveRasterSteps(AdaptiveStreamingLadder::standard().rasterSteps, *sizing);
    const double before = overload_.raster();
    overload_.reset(std::move(steps));
    // New rungs can put the ladder on another raster without any overload step, and the plan has
    // to follow that at once.
    if (overload_.raster() != before) replan(now);
}

void AdaptiveStreamingCoordinator::followOverloadLadder(std::optional<double> raster, double now) {
    if (!raster) return;
    // The direction in the log line is judged against the plan still in force, so it must be read
    // before the replan below replaces it. No plan counts as today's raster.
    const auto current = plan();
    const bool down = *raster < (current ? current->rasterScale : AdaptiveStreamingPlan::kTodayRaster);
    char line[120];
    std::snprintf(line, sizeof line, "adaptive: the encoder %s \u2014 raster %.3f",
                  down ? "cannot keep up" : "keeps up with room", *raster);
    log(line);
    replan(now);
}

void AdaptiveStreamingCoordinator::noteTelemetry(const nlohmann::json& stats) {
    if (!automatic()) return;
    work_.telemetryParsed += 1;
    // A newer report replaces one still waiting, so a tick sees the latest. A message that does
    // not decode leaves the waiting report in place.
    if (auto telemetry = AdaptiveReceiverTelemetry::decode(stats)) pendingTelemetry_ = telemetry;
}

void AdaptiveStreamingCoordinator::noteHello(const nlohmann::json& hello,
                                             const std::optional<NetworkCost::EndpointReport>& senderCost,
                                             uint64_t routeEpoch, double now) {
    // The route goes first, so that the data policy below is worked out with the path cost of the
    // current epoch and the new hello together.
    syncRouteEpoch(senderCost, routeEpoch, now);
    hello_ = AdaptiveHelloFields::decode(hello);
    refreshDataPolicy(now);
    if (!isIdle()) replan(now);
}

bool AdaptiveStreamingCoordinator::syncRouteEpoch(const std::optional<NetworkCost::EndpointReport>& senderCost,
                                                  uint64_t routeEpoch, double now) {
    // Epochs move forward only: at epoch 3, a report for 3 or 2 is ignored together with its path
    // cost, and 4 is taken.
    if (routeEpoch <= routeEpoch_) return false;
    routeEpoch_ = routeEpoch;
    senderCost_ = senderCost;
    if (controller_) recordDecision(controller_->routeChanged(routeEpoch_, now));
    refreshDataPolicy(now);
    if (!isIdle()) replan(now);
    return true;
}

void AdaptiveStreamingCoordinator::recordDecision(const Decision& decision) {
    // The last decision feeds planning and the log; every one goes to the session's diagnostics.
    lastDecision_ = decision;
    lastRecordedReason_ = decision.reason;
    if (host_) host_->noteDecision(decision);
}

// Runs one tick in a fixed order: publish payload, take over a new generation, settle the data
// policy, create or reconfigure the controller, step it, then replan from the result. An idle
// session does just the payload, the tick time and the clearing of the window's counts.
void AdaptiveStreamingCoordinator::evaluate(const Window& window) {
    const double now = window.now;
    if (unpublishedPayload_ > 0 && firstPayloadAt_) {
        monitor_.addPayload(unpublishedPayload_, *firstPayloadAt_);
        unpublishedPayload_ = 0;
    }
    if (window.captureMode) displayMode_ = *window.captureMode;
    const auto previousTick = std::exchange(lastTickAt_, now);

    if (!isIdle()) {
        work_.activeTicks += 1;
        // Telemetry of the old generation says nothing about the new one, so the waiting report is
        // dropped. Clearing the last telemetry time also keeps the silence before the switch from
        // counting as a loss.
        if (window.generation != generation_) {
            generation_ = window.generation;
            pendingTelemetry_.reset();
            lastTelemetryAt_.reset();
            telemetryLost_ = false;
            if (controller_) recordDecision(controller_->reset(generation_, routeEpoch_, now));
        }
        // Must come before the controller is created and the sample is built, because both take
        // appliedDataPolicy_ as it stands then.
        switchDataPolicy(dataPolicy_, now);
        if (automatic()) {
            work_.inputsBuilt += 1;
            if (host_ && host_->hasHello()) {
                // No configuration means the capture size is not known yet: a missing controller
                // stays missing, and an existing one keeps its last configuration.
                if (auto configuration = buildConfiguration()) {
                    if (!controller_) {
                        controller_.emplace(std::move(*configuration), generation_, routeEpoch_, appliedDataPolicy_);
                        // Creating the controller returns no decision, so one is recorded here:
                        // the bypass, or a hand-built initial one. The same tick still goes on to
                        // step the controller, which records a second.
                        if (auto bypass = controller_->bypassDecision()) {
                            recordDecision(*bypass);
                        } else {
                            Decision initial;
                            initial.action = Decision::Action::initial;
                            initial.point = controller_->point;
                            initial.cost = Decision::ChangeCost::none;
                            initial.reason = Decision::Reason::initialPoint;
                            initial.cause = Decision::Cause::none;
                            initial.evidence = controller_->baselineEvidence();
                            recordDecision(initial);
                        }
                    } else if (!(controller_->configuration == *configuration)) {
                        recordDecision(controller_->reconfigure(std::move(*configuration), now));
                    }
                }
            }
        }
        if (controller_) stepController(window, previousTick);
        replan(now);
    }
    // Cleared after the step, which reads the counts for the sent rate, the backpressure and the
    // silence test. Idle ticks clear them too, so a window never inherits older frames.
    sentFrames_ = 0;
    sentBytes_ = 0;
}

void AdaptiveStreamingCoordinator::stepController(const Window& window, std::optional<double> previousTick) {
    const double now = window.now;
    if (!pendingTelemetry_) {
        auto decision = controller_->tickWithoutSample(now);
        // A window in which nothing was sent does not count as silence: the last telemetry time
        // moves on by the length of the tick. With telemetry at 10, the previous tick at 12 and
        // now 14, it becomes 12, and the silence stays 2 s.
        if (sentFrames_ == 0 && lastTelemetryAt_ && previousTick && *previousTick < now)
            lastTelemetryAt_ = std::min(now, *lastTelemetryAt_ + (now - *previousTick));
        // Loss can be declared only after telemetry has arrived in this generation. The flag makes
        // the fallback happen, and be logged, once per loss.
        if (!telemetryLost_ && lastTelemetryAt_) {
            const double silence = now - *lastTelemetryAt_;
            if (silence >= AdaptiveStreamingThresholds::telemetryLossLimitSeconds()) {
                telemetryLost_ = true;
                log("adaptive: no receiver telemetry for " + std::to_string(int64_t(silence)) +
                    " s \u2014 back to the fixed policy");
            }
        }
        recordDecision(decision);
        return;
    }
    if (telemetryLost_) {
        telemetryLost_ = false;
        // The reset comes before decide, so the first report after the gap is judged from the
        // initial point and not from streaks gathered before the loss.
        recordDecision(controller_->reset(generation_, routeEpoch_, now));
        log("adaptive: receiver telemetry is back \u2014 managing again from the initial point");
    }
    lastTelemetryAt_ = now;
    work_.samplesBuilt += 1;
    // The sample is built from a reference into the waiting report, so the report is cleared
    // afterwards. Clearing it makes each report serve a single tick.
    const auto sample = buildSample(window, *pendingTelemetry_);
    pendingTelemetry_.reset();
    recordDecision(controller_->decide(sample));
}

// Needs an attached host, which evaluate checks before calling. Returns none until a capture has
// been noted and its sizing yields a usable size.
std::optional<AdaptiveStreamingController::Configuration> AdaptiveStreamingCoordinator::buildConfiguration() {
    std::optional<AdaptiveCaptureSizing> sizing;
    std::optional<int> sourceRefresh;
    {
        // Both values are copied under the lock and used after it is released, so the host's
        // negotiation below runs without the lock held.
        std::lock_guard guard(lock_);
        sizing = sizing_;
        sourceRefresh = sourceRefreshValue_;
    }
    if (!sizing) return std::nullopt;
    const auto raw = sizing->rawSize(sizing->todayScale);
    const auto capture = sizing->captureSize(sizing->todayScale);
    if (!raw || raw->width == 0 || raw->height == 0 || !capture) return std::nullopt;

    AdaptiveStreamingController::Configuration configuration;
    configuration.streamingMode = streamingMode_;
    configuration.mode = displayMode_;
    configuration.negotiation = host_->negotiate(capture->width, capture->height, sourceRefresh,
                                                 hello_ ? hello_->effectiveRefreshHz : std::nullopt);
    configuration.nativeEncodeWidth = raw->width;
    configuration.nativeEncodeHeight = raw->height;
    configuration.maxEncodeWidth = sizing->maxWide;
    configuration.maxEncodeHeight = sizing->maxHigh;
    configuration.receiver = host_->receiverDisplay();
    configuration.receiverTelemetryAvailable = hello_ && hello_->telemetry;
    configuration.thresholds = AdaptiveStreamingThresholds::standard();
    configuration.ladder = AdaptiveStreamingLadder::standard();
    // Window mode keeps its raster, so the ladder gets one rung and the data saver's raster top is
    // lifted to the same 1.0.
    if (displayMode_ == CaptureMode::window) {
        configuration.ladder.rasterSteps = {1.0};
        configuration.ladder.saverRasterTop = 1.0;
    } else {
        configuration.ladder.rasterSteps = effectiveRasterSteps(configuration.ladder.rasterSteps, *sizing);
    }
    return configuration;
}

AdaptiveStreamingSample AdaptiveStreamingCoordinator::buildSample(const Window& window,
                                                                   const AdaptiveReceiverTelemetry& telemetry) const {
    // The floor of one millisecond keeps the rates finite when a window has zero or negative
    // length. Normally 60 captured frames over 2 s give 30 per second.
    const double dt = std::max(0.001, window.now - window.windowStart);
    AdaptiveStreamingSample sample;
    sample.generation = generation_;
    sample.routeEpoch = routeEpoch_;
    // Taken from the controller's configuration and not from displayMode_, which may already have
    // changed in a tick that could not build a new configuration.
    sample.mode = controller_->configuration.mode;
    sample.windowStart = window.windowStart;
    sample.windowEnd = window.now;
    sample.sourceUniqueFPS = double(window.framesCaptured) / dt;
    sample.sentFPS = double(sentFrames_) / dt;
    sample.deliveredFPS = telemetry.deliveredFPS;
    sample.decodedFPS = telemetry.decodedFPS;
    sample.enqueuedFPS = telemetry.enqueuedFPS;
    sample.decodeTimeP95Ms = telemetry.decodeP95Ms;
    sample.presentationQueueAgeMs = telemetry.presentationAgeMs;
    sample.rttMs = telemetry.rttMs;
    sample.jitterMs = telemetry.jitterMs;
    sample.encodeQueueAgeMs = window.encodeLatencyMs;
    sample.encoderDroppedFrames = window.encoderDrops;
    sample.networkDroppedFrames = window.networkDrops;
    // With 5 drops and 45 sent frames the share is 0.1. The lower bound of 1 turns an empty window
    // into 0 instead of dividing zero by zero.
    sample.sendBackpressure =
        double(window.networkDrops) / std::max(1.0, double(window.networkDrops) + double(sentFrames_));
    sample.hostThermal = host_->thermalLevel();
    sample.receiverThermal = telemetry.thermal;
    // Low power on either side is enough; a receiver that does not report it counts as normal.
    const bool lowPower = host_->lowPowerMode() || telemetry.lowPower.value_or(false);
    sample.power = lowPower ? AdaptivePowerState::lowPower : AdaptivePowerState::normal;
    sample.dataPolicy = appliedDataPolicy_;
    sample.paneCount = 1;
    sample.extraPaneCount = 0;
    return sample;
}

std::optional<AdaptiveStreamingPlan> AdaptiveStreamingCoordinator::plan() const {
    std::lock_guard guard(lock_);
    return planValue_;
}

// The lowest of the three rates wins: 120 asked, a plan cap of 60 and a 50 Hz source give 50. A
// cap or refresh that is absent or not positive sets no bound.
int AdaptiveStreamingCoordinator::adaptiveFrameRate(int fps) const {
    std::optional<int> cap;
    std::optional<int> refresh;
    {
        std::lock_guard guard(lock_);
        if (planValue_) cap = planValue_->fpsCap;
        // In Automatic mode, with adaptive streaming on or off, the stream goes no faster than the display
        // it captures: an encoder configured for more gives each picture a smaller share of the bit rate.
        if (streamingMode_ == StreamingMode::automatic) refresh = sourceRefreshValue_;
    }
    int result = fps;
    if (cap && *cap > 0 && *cap < result) result = *cap;
    if (refresh && *refresh > 0 && *refresh < result) result = *refresh;
    return result;
}

void AdaptiveStreamingCoordinator::setSourceRefresh(std::optional<int> refreshHz) {
    std::lock_guard guard(lock_);
    // A refresh below 24 is stored as unknown, so it cannot drag the frame rate down: 23 clears
    // the value, 24 is kept.
    sourceRefreshValue_ = refreshHz && *refreshHz >= 24 ? refreshHz : std::nullopt;
}

void AdaptiveStreamingCoordinator::noteDisplayCaptureStarted(const AdaptiveCaptureSizing& sizing, int64_t width,
                                                            int64_t height) {
    if (width <= 0 || height <= 0) return;
    std::lock_guard guard(lock_);
    sizing_ = sizing;
    startedSize_ = AdaptivePixelSize{width, height};
    const double raster = planValue_ ? planValue_->rasterScale : AdaptiveStreamingPlan::kTodayRaster;
    // The scale the capture should have used under the present plan: raster 0.75 with today's
    // scale of 2.0 gives 1.5. A capture of another size leaves startedScale_ empty, and
    // captureNeedsRestart then compares pixel sizes instead.
    const double scale = raster * sizing.todayScale;
    const bool matches = sizing.matchesCapture(width, height, scale);
    startedScale_ = matches ? std::optional<double>(scale) : std::nullopt;
    // Counts mismatched starts in a row. From the third on, captureNeedsRestart answers no, so a
    // source that never delivers the expected size does not restart the capture for ever.
    unmatchedStarts_ = matches ? 0 : unmatchedStarts_ + 1;
    // With no plan left, raster management ends once the capture is back at today's size, or after
    // three mismatches.
    if (!planValue_ && (matches || unmatchedStarts_ > 2)) rasterManaged_ = false;
}

void AdaptiveStreamingCoordinator::noteCaptureStarted(int64_t width, int64_t height, double scale) {
    // The negated comparison also rejects a NaN scale, which would pass a plain test for zero or
    // less.
    if (width <= 0 || height <= 0 || !(scale > 0) || !std::isfinite(scale)) return;
    {
        std::lock_guard guard(lock_);
        // Dividing by the scale turns pixels back into the unscaled size: 2560x1440 at scale 2 is
        // kept as 1280x720.
        sizing_ = AdaptiveCaptureSizing{double(width) / scale, double(height) / scale, 1.0, std::nullopt, std::nullopt};
        startedSize_ = AdaptivePixelSize{width, height};
        startedScale_ = scale;
        unmatchedStarts_ = 0;
    }
    char line[96];
    std::snprintf(line, sizeof line, "adaptive: planning for a %lldx%lld capture at scale %.2f", (long long)width,
                  (long long)height, scale);
    log(line);
}

bool AdaptiveStreamingCoordinator::captureNeedsRestart(double qualityScale) {
    std::lock_guard guard(lock_);
    if (!rasterManaged_ || unmatchedStarts_ > 2 || !startedSize_ || !sizing_) return false;
    const double x = qualityScale * (planValue_ ? planValue_->rasterScale : AdaptiveStreamingPlan::kTodayRaster);
    // The capture started at an unexpected size, so its real pixels are compared with the size
    // planned now. If the sizing gives no size for this scale, there is nothing to restart
    // towards.
    if (!startedScale_) {
        if (!sizing_->captureSize(x)) return false;
        return !sizing_->matchesCapture(startedSize_->width, startedSize_->height, x);
    }
    // Compares resulting sizes and not scales, so two scales that give the same capture size cause
    // no restart.
    return !sizing_->sameCaptureSize(*startedScale_, x);
}

void AdaptiveStreamingCoordinator::noteCaptureRestart(double now) {
    // Keeps the later of two times, so a note that arrives late cannot shorten the spacing: with
    // 20 stored, 18 changes nothing. A capture restart counts as an encoder rebuild as well, and
    // the controller is told the same time.
    auto later = [now](std::optional<double>& at) { at = at ? std::max(*at, now) : now; };
    later(lastRestartAt_);
    later(lastEncoderRebuildAt_);
    if (controller_) later(controller_->lastRestartAt);
}

}  // namespace velkora
