#pragma once
// The session's side of its Extend component: what the Extend side may ask of the session, answered from
// the session's own state. Part of the session; included only by the session's own source files.
#include <nlohmann/json.hpp>

#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "sender/extend/SessionExtend.h"
#include "sender/video/VideoEncoder.h"

namespace velkora {

class SenderSession::ExtendLink final : public SessionExtend::Host {
public:
    explicit ExtendLink(SenderSession& session) : s_(session) {}

    bool stopped() const override { return s_.isStopped(); }
    bool isStaleStart(std::optional<uint64_t> generation) const override { return s_.isStaleStart(generation); }
    void postStatus(std::string text) override { s_.postStatus(std::move(text)); }
    void log(std::string_view line) override { s_.logLine(line); }
    void assertOnQueue(const char* step) const override { s_.assertOnQueue(step); }
    void sendControl(const nlohmann::ordered_json& message) override {
        s_.sendControlMessage(message, TransportChannel::control);
    }
    std::string peerID() const override { return s_.settings_.transport ? s_.settings_.transport->tls().peerID : ""; }
    std::shared_ptr<VirtualDisplay> heldDisplay() const override { return s_.currentVirtualDisplay(); }
    void holdDisplay(std::shared_ptr<VirtualDisplay> display) override { s_.setVirtualDisplay(std::move(display)); }
    void useInputDisplay(uint32_t displayID) override {
        auto injector = s_.makeInputInjector(displayID);
        const auto& previous = static_cast<const SenderSession&>(s_).inputInjector();
        if (previous && previous != injector) previous->releaseAll();
        s_.setInputInjector(std::move(injector));
    }
    int frameRateFor(int pixelsWide, int pixelsHigh) const override {
        return s_.targetFrameRate(pixelsWide, pixelsHigh).fps;
    }
    double adaptiveRasterScale() const override { return s_.adaptiveRasterScale(); }
    void noteAdaptiveDisplayCapture(uint32_t displayID, int64_t sourceWide, int64_t sourceHigh, double qualityScale,
                                    int width, int height) override {
        s_.noteAdaptiveDisplayCapture(displayID, sourceWide, sourceHigh, qualityScale, width, height);
    }
    CaptureSize extendCaptureSize(int pixelsWide, int pixelsHigh) const override {
        return s_.extendCaptureSize(pixelsWide, pixelsHigh);
    }
    void startDisplayCaptureAgain(uint32_t displayID, CaptureSize size, std::function<void(Status)> done) override {
        s_.startDisplayCaptureAgain(displayID, size, std::move(done));
    }
    std::optional<uint64_t> readyGeneration() const override { return s_.authenticatedSession_.readyGeneration(); }
    bool beginGeometryRebuild() override { return s_.adaptivePlans_->claimGeometryRebuild(); }
    void finishCaptureRebuild() override {
        postThroughSelfBox(s_.selfBox_, *s_.queue_, [](SenderSession& s) { s.adaptivePlans_->finishCaptureRebuild(); });
    }
    void bumpCaptureGeneration(bool clearHeldFrame) override {
        if (clearHeldFrame) s_.media_->video().forgetLastFrame();
        std::lock_guard guard(s_.media_->pipelineState().lock);
        ++s_.media_->pipelineState().captureGeneration;
    }
    void stopCaptureStream() override {
        if (auto stream = s_.takeCaptureStream()) stream->stopCapture();
    }
    void invalidateEncoder() override { s_.media_->video().invalidateEncoder(); }
    void requestKeyframe() override { s_.setNeedsKeyframe(true); }

private:
    SenderSession& s_;
};

}  // namespace velkora
