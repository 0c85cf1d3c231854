// The media pipeline's video switch: each run is given the session's wish and leaves the wish it ends
// with there.
#include "sender/media/SenderMediaPipeline.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/media/VideoSwitch.h"

namespace velkora {

class SenderMediaPipeline::VideoSwitchLink final : public VideoSwitchHost {
public:
    explicit VideoSwitchLink(SenderMediaPipeline& media) : media_(media), switch_(*this, media.host_.wantsVideo()) {}

    VideoSwitch& videoSwitch() { return switch_; }
    void keepWish() { media_.host_.recordVideoWish(switch_.desiredVideoEnabled()); }

    std::optional<int64_t> helloProtocolVersion() const override { return media_.host_.peerProtocolVersion(); }
    bool videoEnabled() const override { return media_.host_.videoEnabled(); }
    void setVideoEnabledState(bool enabled) override { media_.host_.setVideoOn(enabled); }
    void sendVideoState() override { media_.host_.announceVideoState(); }
    bool isStopped() const override { return media_.host_.sessionStopped(); }
    bool isAdmittedOnCurrentConnection() const override { return media_.host_.mediaAdmitted(); }
    CaptureLifecyclePhase lifecyclePhase() const override { return media_.readCaptureLifecycle().phase; }

    void markLifecycleRunning() override {
        const bool changed = media_.captureLifecycle_.with([](CaptureLifecycleState& state) {
            const auto before = state.phase;
            return state.markRunning() && before != CaptureLifecyclePhase::running;
        });
        if (changed) media_.host_.captureLifecycleChanged(CaptureLifecyclePhase::running);
    }

    void bumpCaptureGeneration(bool clearHeldFrame) override {
        media_.advanceCaptureGeneration();  // frames of the old generation are dropped
        if (clearHeldFrame) media_.video_->forgetLastFrame();
    }

    void invalidateEncoder() override { media_.video_->invalidateEncoder(); }
    void requestKeyframe() override { media_.setNeedsKeyframe(true); }
    bool desiredAudioEnabled() const override { return media_.desiredAudioEnabled_; }
    bool captureActive() const override { return media_.ownership_.stream || media_.ownership_.inFlight; }

    bool hasSizedLiveCapture() const override {
        return media_.ownership_.stream && !media_.ownership_.inFlight && media_.capturePixelsWide_ >= 1 &&
               media_.capturePixelsHigh_ >= 1;
    }

    bool stopCaptureStream() override {
        auto stream = media_.ownership_.takeStream();
        if (!stream) return false;
        media_.forgetLiveCapture();
        stream->stopCapture();
        return true;
    }

    void publishStatus(std::string text) override { media_.host_.postMediaStatus(std::move(text)); }

    Status rebuildEncoder() override {
        const int width = media_.capturePixelsWide_, height = media_.capturePixelsHigh_;
        const int rate = media_.video_->targetFrameRate(width, height).fps;
        media_.setCaptureTargetFPS(rate);
        return media_.video_->createEncoder(width, height, rate);
    }

    void enterCaptureRecovery() override {
        if (media_.enterRecoveryFromRunningOrResuming()) media_.host_.scheduleCaptureRecovery();
    }

    // A job of its own: the switch has finished with the session's state before the restart reads it.
    void restartVideoCapture() override { media_.host_.postVideoCaptureRestart(); }
    void releaseHeldInput() override { media_.host_.releaseInjectedInput(); }
    void leaveExtendForMirror() override { media_.host_.leaveExtendForMirror(); }

    void chooseMirrorDisplay(std::function<void(Status)> done) override {
        auto onQueue = completeOnQueue(media_.queue_, std::move(done));
        if (!media_.restarts_) return onQueue(Unexpected<Error>{noDisplayToMirror()});
        // Mirror starts again on the display the choice gives: the stored one while it is listed, else the
        // first that is not one of this program's own displays.
        media_.host_.restartMirrorCapture(std::nullopt, std::move(onQueue));
    }

    void log(const std::string& line) override { media_.host_.logMediaLine(line); }

private:
    SenderMediaPipeline& media_;
    VideoSwitch switch_;
};

void SenderMediaPipeline::requestVideo(bool enabled) {
    VideoSwitchLink link(*this);
    link.videoSwitch().request(enabled);
    link.keepWish();
}

void SenderMediaPipeline::setVideo(bool enabled) {
    VideoSwitchLink link(*this);
    link.videoSwitch().set(enabled);
    link.keepWish();
}

void SenderMediaPipeline::switchToMirrorForVideoOff(std::function<void()> done) {
    // Held until the mirror choice answered: the switch then turns video off.
    auto link = std::make_shared<VideoSwitchLink>(*this);
    link->videoSwitch().switchToMirrorForVideoOff([link, done = std::move(done)] {
        link->keepWish();
        done();
    });
    link->keepWish();
}

void SenderMediaPipeline::stopCaptureForVideoOff() {
    VideoSwitchLink link(*this);
    link.bumpCaptureGeneration(true);
    link.releaseHeldInput();
    link.invalidateEncoder();
    link.stopCaptureStream();
}

}  // namespace velkora
