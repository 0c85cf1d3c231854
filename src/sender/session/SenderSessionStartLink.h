#pragma once
// The session's side of its capture starts: what a start (the preparation, the ticketed start and its
// announcement, a mode's start or a restart) may read of the session and ask of it, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include <mutex>

#include "foundation/Log.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/connection/SenderDialTexts.h"
#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "sender/session/SenderSessionExtendLink.h"

namespace velkora {

class SenderSession::CaptureStartLink final : public CaptureStartHost {
public:
    CaptureStartLink(SenderSession& session, Reach reach) : s_(session), reach_(std::move(reach)) {}

    Reach reach() const override { return reach_; }
    const std::shared_ptr<Scheduler>& queue() const override { return s_.queue_; }
    void log(std::string_view line) const override { s_.logLine(line); }
    void showStatus(const std::string& text) override {
        if (s_.statusSink_->onStatus) s_.statusSink_->onStatus(text);
    }

    void reportWaiting() override {
        s_.postStatus(waitingForDeviceText(s_.settings_.endpointName, s_.settings_.awaitingWake));
    }

    bool stopped() const override { return s_.isStopped(); }
    std::optional<uint64_t> admittedGeneration() const override {
        const auto authorization = s_.sessionAuthorization_.snapshot();
        if (!authorization.isAdmitted()) return std::nullopt;
        return authorization.transportGeneration;
    }
    bool isApplicationReady(uint64_t generation) const override { return s_.authenticatedSession_.isReady(generation); }
    bool isAdmittedFor(uint64_t generation) const override {
        return s_.sessionAuthorization_.snapshot().isAdmittedFor(generation);
    }
    void waitForHello(HelloWait::Waiter waiter) override { s_.waitForHello(std::move(waiter)); }
    void awaitSessionAdmission(std::function<void(Result<uint64_t>)> waiter) override {
        s_.awaitSessionAdmission(std::move(waiter));
    }
    std::optional<uint64_t> readyGeneration() const override { return s_.authenticatedSession_.readyGeneration(); }
    bool isStaleStart(std::optional<uint64_t> generation) const override { return s_.isStaleStart(generation); }

    const SenderSessionFacts& facts() const override { return s_.facts_; }
    void fallBackToMirror() override { s_.fallBackToMirror(); }
    void sendExtendUnavailable() override { s_.sendExtendUnavailable(); }
    CaptureLifecycleState captureLifecycle() const override { return s_.readCaptureLifecycle(); }
    bool hasCaptureStream() const override { return s_.captureStream() != nullptr; }
    void stopCaptureStream() override {
        if (auto previous = s_.takeCaptureStream()) previous->stopCapture();
    }
    void markCaptureRunning() override { s_.markCaptureRunning(); }
    uint64_t captureGeneration() const override {
        std::lock_guard guard(s_.media_->pipelineState().lock);
        return s_.media_->pipelineState().captureGeneration;
    }
    void advanceCaptureGeneration() override {
        s_.media_->advanceCaptureGeneration();
        s_.media_->video().forgetLastFrame();
    }
    void restartCursorReports(uint32_t displayID) override {
        if (s_.localCursor_ && s_.facts_.mode != CaptureMode::window && s_.pointerScreen_) s_.startCursorReports(displayID);
    }
    bool localCursor() const override { return s_.localCursor_; }
    StreamQuality quality() const override { return s_.settings_.quality; }
    double adaptiveRasterScale() const override { return s_.adaptiveRasterScale(); }
    void noteAdaptiveDisplayCapture(uint32_t displayID, int64_t sourceWide, int64_t sourceHigh, double qualityScale,
                                    int width, int height) override {
        s_.noteAdaptiveDisplayCapture(displayID, sourceWide, sourceHigh, qualityScale, width, height);
    }
    bool audioEnabled() const override { return s_.audioEnabled(); }
    bool desiredAudioEnabled() const override { return s_.desiredAudioEnabled(); }
    void setAudioEnabled(bool enabled) override { s_.setAudioEnabled(enabled); }
    int frameRateFor(int pixelsWide, int pixelsHigh) const override {
        return s_.targetFrameRate(pixelsWide, pixelsHigh).fps;
    }
    void applyFrameRate() override { s_.applyFrameRate(false); }
    void recheckAdaptiveRaster() override { s_.adaptivePlans_->recheckRaster(); }
    std::shared_ptr<ShieldCaptureFilter> shieldFilter() const override { return s_.shieldFilter_; }
    void startDisplayCapture(uint32_t displayID, DisplayCaptureSettings settings,
                             std::function<void(std::optional<Error>)> done, std::vector<uint32_t> excludedWindows,
                             std::optional<uint64_t> claim) override {
        s_.startDisplayCapture(displayID, settings, std::move(done), std::move(excludedWindows), claim);
    }
    uint64_t claimCaptureStart() override { return s_.media_->ownership().claim(); }
    bool captureClaimSuperseded(uint64_t claim) const override {
        return s_.media_->ownership().claimSuperseded(claim);
    }
    // The same hand-over as an Extend display's.
    void useInputDisplay(uint32_t displayID) override { s_.extendLink_->useInputDisplay(displayID); }
    void resetAudioEncoder(std::function<void()> done) override { s_.media_->resetAudioEncoder(std::move(done)); }

    void sendDisplayState(DisplayState state) override { s_.sendDisplayState(state); }
    void sendDisplayModeState() override { s_.sendDisplayModeState(); }
    void sendAllowInputState() override { s_.sendAllowInputState(); }
    void sendVideoState() override { s_.sendVideoState(); }
    void sendAudioState() override { s_.sendAudioState(); }
    void sendExtendShapeState() override { s_.sendExtendShapeState(); }

    void beginStartTrace(std::string mode, uint64_t generation) override {
        // Stages come from any thread, also after the session went: they log where the session logs.
        s_.startTraces_.begin(std::move(mode), generation, s_.queue_, [logTo = s_.log_](std::string_view line) {
            if (logTo) logTo(line);
            else velkora::log(line);
        });
    }
    std::shared_ptr<StartTrace> startTrace() const override { return s_.startTraces_.current(); }

    SessionMirrorReadiness& mirrorReadiness() override { return *s_.mirrorReadiness_; }
    SessionExtend& extend() override { return *s_.extend_; }

private:
    SenderSession& s_;
    Reach reach_;
};

}  // namespace velkora
