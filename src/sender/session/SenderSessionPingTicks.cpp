// The session's 2-second tick: the statistics ping, then the watchdog. One timer for both, so that a
// still session wakes once for them; it re-arms itself until the sender is gone or stopped.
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
    queue_->schedule(kTickInterval, [box = selfBox_] { tick(box); });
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

void SenderSession::tick(const std::shared_ptr<SenderSessionSelfBox>& box) {
    auto sender = box->load().lock();
    if (!sender || sender->stoppedMirror_.get()) return;
    sender->assertOnQueue("the session's tick");
    if (sender->transport_ && sender->transport_->connectionReady())
        sender->sendControlText(sender->makePingMessage(), TransportChannel::control);
    sender->watchdogCheck();
    sender->queue_->schedule(kTickInterval, [box] { tick(box); });
}

void SenderSession::watchdogCheck() {
    const Instant now = queue_->now();

    WatchdogFacts facts;
    facts.connectionReady = transport_ && transport_->connectionReady();
    facts.secondsSinceReceived = seconds(now - lastReceived_);
    facts.secondsSinceSendCompletion = seconds(now - media_->lastSendCompletionAt());
    {
        std::lock_guard lock(media_->pipelineState().lock);
        facts.pendingSends = media_->pipelineState().pendingSends;
        facts.pendingAudioSends = media_->pipelineState().pendingAudioSends;
    }
    facts.sendStallReported = media_->sendStallReported();
    bool tcp = settings_.transport && std::holds_alternative<SenderTransport::Tcp>(settings_.transport->route);
    facts.directCableTCP = tcp && connection_ && connection_->currentPathDirectLink();
    facts.everConnected = everConnected_;
    if (disconnectedSince_) facts.secondsDisconnected = seconds(now - *disconnectedSince_);

    using Outcome = WatchdogActions::Outcome;
    auto actions = decideWatchdog(facts);
    if (actions.silence == Outcome::connectionLoss) {
        if (recovery_) recovery_->handleConnectionLoss(std::string(kSilentForReason));
    } else if (actions.silence == Outcome::reconnect) {
        logLine(kWatchdogSilenceLogLine);
        postStatus(watchdogSilentStatusText(endpointName()));
        if (recovery_) recovery_->applyReconnectPolicy(true);
    }
    if (actions.reportStall) {
        media_->setSendStallReported();
        logLine(watchdogStallLogLine(facts.pendingSends));
    }
    if (actions.stall == Outcome::connectionLoss) {
        if (recovery_) recovery_->handleConnectionLoss(std::string(kOutboundStalledReason));
    } else if (actions.stall == Outcome::reconnect) {
        if (recovery_) recovery_->applyReconnectPolicy(true);
    }
    if (actions.gone && recovery_) recovery_->reportGone(deviceGoneReason());
    media_->video().replayStaticScreen();
}

}  // namespace velkora
