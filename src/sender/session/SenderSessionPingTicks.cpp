// The session's two 2-second timers: the statistics ping and the watchdog. Each re-arms itself until
// the sender is gone or stopped.
#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "sender/session/SenderSession.h"
#include "sender/recovery/SenderPing.h"
#include "sender/recovery/SenderWatchdog.h"

namespace velkora {
namespace {

constexpr Duration kTickInterval = std::chrono::seconds(2);
constexpr size_t kInputLatencyCapacity = 240;
constexpr size_t kInputLatencyTrim = 120;

}  // namespace

void SenderSession::startTicks() {
    queue_->schedule(kTickInterval, [box = selfBox_] { statsTick(box); });
    queue_->schedule(kTickInterval, [box = selfBox_] { watchdogTick(box); });
}

void SenderSession::recordInputLatency(double milliseconds) {
    if (!(milliseconds > -50 && milliseconds < 1000)) return;  // strictly inside the window
    inputLatencies_.push_back(milliseconds < 0 ? 0 : milliseconds);
    if (inputLatencies_.size() > kInputLatencyCapacity)
        inputLatencies_.erase(inputLatencies_.begin(), inputLatencies_.begin() + kInputLatencyTrim);
}

void SenderSession::noteSendCompleted() { media_->noteSendCompleted(queue_->now()); }

void SenderSession::noteConnectionDropped() {
    if (!everConnected_) return;
    if (!disconnectedSince_) disconnectedSince_ = queue_->now();
}

void SenderSession::noteTransportConnected() {
    const Instant now = queue_->now();
    everConnected_ = true;
    disconnectedSince_.reset();
    lastReceived_ = now;
    media_->noteSendCompleted(now);
}

std::string SenderSession::makePingMessage() {
    const Instant now = queue_->now();
    PingFigures figures;
    const auto [frames, frameSeconds] = media_->takeCapturedFrames(now);
    figures.capFps = captureFramesPerSecond(frames, frameSeconds);

    auto latencies = inputLatencyPercentiles(inputLatencies_);
    figures.inp50 = latencies.p50;
    figures.inp95 = latencies.p95;
    {
        std::lock_guard lock(media_->pipelineState().lock);
        figures.encDrops = std::exchange(media_->pipelineState().dropsEncPingWindowValue, 0);
        figures.netDrops = std::exchange(media_->pipelineState().dropsNetPingWindowValue, 0);
    }
    assertOnQueue("the adaptive window");
    if (adaptiveCoordinator_) evaluateAdaptiveWindow(frames, figures.encDrops, figures.netDrops);
    adaptiveWindowStart_ = queue_->uptimeSeconds();
    {
        std::lock_guard lock(media_->pipelineState().lock);
        figures.drops = media_->pipelineState().dropsEncTotalValue + media_->pipelineState().dropsNetTotalValue;
        figures.pending = media_->pipelineState().pendingSends;
    }
    figures.adaptive = settings_.adaptiveStreamingEnabled && adaptiveStreamingMode() == StreamingMode::automatic;
    figures.diagFragment = diagnosticsPingFragment();
    return makePingText(figures);
}

void SenderSession::evaluateAdaptiveWindow(int64_t framesCaptured, int64_t encoderDrops, int64_t networkDrops) {
    const double now = queue_->uptimeSeconds();
    if (connection_) adaptiveCoordinator_->syncRouteEpoch(connection_->currentCostReport(), connection_->routeEpoch(), now);
    AdaptiveStreamingCoordinator::Window window;
    window.generation = facts_.connectionGeneration;
    window.captureMode = facts_.mode;
    window.framesCaptured = framesCaptured;
    window.encoderDrops = encoderDrops;
    window.networkDrops = networkDrops;
    window.now = now;
    window.windowStart = adaptiveWindowStart_;
    window.encodeLatencyMs = media_->pipelineState().takeAverageEncodeLatency();
    adaptiveCoordinator_->evaluate(window);
}

void SenderSession::videoPayloadSent(size_t bytes) {
    if (adaptiveCoordinator_) adaptiveCoordinator_->notePayloadSent(int64_t(bytes), queue_->uptimeSeconds());
}

void SenderSession::statsTick(const std::shared_ptr<SenderSessionSelfBox>& box) {
    auto sender = box->load().lock();
    if (!sender || sender->stoppedMirror_.get()) return;
    sender->assertOnQueue("the statistics tick");
    if (sender->transport_ && sender->transport_->connectionReady())
        sender->sendControlText(sender->makePingMessage(), TransportChannel::control);
    sender->queue_->schedule(kTickInterval, [box] { statsTick(box); });
}

void SenderSession::watchdogTick(const std::shared_ptr<SenderSessionSelfBox>& box) {
    auto sender = box->load().lock();
    if (!sender || sender->stoppedMirror_.get()) return;
    SenderSession& s = *sender;
    s.assertOnQueue("the watchdog");
    const Instant now = s.queue_->now();

    WatchdogFacts facts;
    facts.connectionReady = s.transport_ && s.transport_->connectionReady();
    facts.secondsSinceReceived = seconds(now - s.lastReceived_);
    facts.secondsSinceSendCompletion = seconds(now - s.media_->lastSendCompletionAt());
    {
        std::lock_guard lock(s.media_->pipelineState().lock);
        facts.pendingSends = s.media_->pipelineState().pendingSends;
        facts.pendingAudioSends = s.media_->pipelineState().pendingAudioSends;
    }
    facts.sendStallReported = s.media_->sendStallReported();
    bool tcp = s.settings_.transport && std::holds_alternative<SenderTransport::Tcp>(s.settings_.transport->route);
    facts.directCableTCP = tcp && s.connection_ && s.connection_->currentPathDirectLink();
    facts.everConnected = s.everConnected_;
    if (s.disconnectedSince_) facts.secondsDisconnected = seconds(now - *s.disconnectedSince_);

    using Outcome = WatchdogActions::Outcome;
    auto actions = decideWatchdog(facts);
    if (actions.silence == Outcome::connectionLoss) {
        if (s.recovery_) s.recovery_->handleConnectionLoss(std::string(kSilentForReason));
    } else if (actions.silence == Outcome::reconnect) {
        s.logLine(kWatchdogSilenceLogLine);
        s.postStatus(watchdogSilentStatusText(s.endpointName()));
        if (s.recovery_) s.recovery_->applyReconnectPolicy(true);
    }
    if (actions.reportStall) {
        s.media_->setSendStallReported();
        s.logLine(watchdogStallLogLine(facts.pendingSends));
    }
    if (actions.stall == Outcome::connectionLoss) {
        if (s.recovery_) s.recovery_->handleConnectionLoss(std::string(kOutboundStalledReason));
    } else if (actions.stall == Outcome::reconnect) {
        if (s.recovery_) s.recovery_->applyReconnectPolicy(true);
    }
    if (actions.gone && s.recovery_) s.recovery_->reportGone(deviceGoneReason());
    s.media_->video().replayStaticScreen();
    s.queue_->schedule(kTickInterval, [box] { watchdogTick(box); });
}

}  // namespace velkora
