#pragma once
// The session's side of its Window-mode components (the workspace engine, the workspace sound narrowing,
// the extra display and the canvas): what they may ask of the session, answered from the session's own
// state. Part of the session; included only by the session's own source files.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "sender/control/SenderControlBridge.h"
#include "sender/session/SenderMediaPaths.h"
#include "sender/session/SenderSession.h"
#include "workspace/engine/session/SessionWindowAudio.h"
#include "workspace/engine/session/SessionWindowBrowsers.h"
#include "workspace/engine/session/SessionWorkspace.h"
#include "workspace/engine/session/SessionWorkspaceDisplay.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/video/VideoEncoder.h"

namespace velkora {

class SenderSession::WorkspaceLink final : public SessionWindowAudio::Host,
                                            public SessionWorkspace::Host,
                                            public SessionWorkspaceDisplay::Host {
public:
    explicit WorkspaceLink(SenderSession& session) : s_(session) {}

    // Every Window-mode host
    void log(std::string_view line) override { s_.logLine(line); }
    std::shared_ptr<WindowBrowserService> ensureWindowBrowser() override { return s_.windowBrowsers().ensureWindowBrowser(); }
    std::shared_ptr<WindowCaptureService> windowCapture() const override { return s_.platform_->windowCapture(); }
    std::shared_ptr<WindowRestorer> windowRestorer() const override { return s_.platform_->windowRestorer(); }
    std::shared_ptr<HostWindows> hostWindows() const override { return s_.platform_->hostWindows(); }
    std::shared_ptr<HostWindowFrames> hostWindowFrames() const override { return s_.platform_->hostWindowFrames(); }
    std::shared_ptr<AppMenus> appMenus() const override { return s_.platform_->appMenus(); }
    std::shared_ptr<DesktopPointer> desktopPointer() const override { return s_.platform_->makeCatalogPointer(); }
    WindowWorkspaceEngine::CurrencyCheck windowControlCheck() override {
        auto session = s_.weak_from_this().lock();
        if (!session) return [] { return false; };
        return makeCurrencyCheck(session, s_.activeConnectionGeneration());
    }

    // SessionWorkspace::Host and SessionWorkspaceDisplay::Host
    void sendControlMessage(const nlohmann::ordered_json& message) override { s_.sendControlMessage(message); }

    // SessionWorkspaceDisplay::Host
    bool isStopped() const override { return s_.isStopped(); }
    bool isAdmittedFor(uint64_t generation) const override {
        return s_.sessionAuthorization_.snapshot().isAdmittedFor(generation);
    }
    bool canInjectInput() const override { return s_.controlBridge_->canInjectInput(); }
    bool isWindowControlAllowed(uint64_t generation) const override { return s_.isWindowControlAllowed(generation); }
    int frameRateFor(int pixelsWide, int pixelsHigh) const override {
        return s_.targetFrameRate(pixelsWide, pixelsHigh).fps;
    }
    StreamQuality quality() const override { return s_.quality(); }
    double canvasPixelsPerPoint(double statedScale) const override { return s_.desktopPixelsPerPoint(statedScale); }
    void advanceCaptureGeneration() override {
        std::lock_guard guard(s_.media_->pipelineState().lock);
        ++s_.media_->pipelineState().captureGeneration;
    }
    void invalidateVideoEncoder() override { s_.media_->video().invalidateEncoder(); }
    void setCapturePixels(int pixelsWide, int pixelsHigh) override { s_.media_->setCapturePixels(pixelsWide, pixelsHigh); }
    void noteCanvasCaptureStarted(int pixelsWide, int pixelsHigh) override {
        if (s_.adaptiveCoordinator_) s_.adaptiveCoordinator_->noteCaptureStarted(pixelsWide, pixelsHigh, qualityScale(s_.quality()));
    }
    Status buildVideoEncoder(int pixelsWide, int pixelsHigh, int fps) override {
        return s_.createEncoder(pixelsWide, pixelsHigh, fps);
    }
    void requestKeyframe() override { s_.setNeedsKeyframe(true); }
    void refreshWindowCatalog() override {
        if (const auto& browser = s_.windowBrowsers().windowBrowser()) browser->scheduleRefresh(true);
    }

    // SessionWorkspace::Host
    bool isSessionAdmitted() const override { return s_.isSessionAdmitted(); }
    void releaseHeldInput() override { s_.releaseHeldInput(); }
    std::shared_ptr<DeviceInputInjector> makeInputInjector(uint32_t display) override {
        return s_.makeInputInjector(display);
    }
    std::shared_ptr<DeviceInputInjector> inputInjector() const override { return std::as_const(s_).inputInjector(); }
    void setInputInjector(std::shared_ptr<DeviceInputInjector> injector) override {
        s_.setInputInjector(std::move(injector));
    }
    bool carrierCaptureRunning() const override {
        return s_.media_->ownership().isLiveIdle() &&
               s_.media_->captureLifecycle().get().phase == CaptureLifecyclePhase::running;
    }
    void countCapturedFrame() override { s_.countCapturedFrame(); }
    bool mayCarryVideo() override { return s_.frameHost_->mayCarryVideo(); }
    uint64_t captureGeneration() const override {
        std::lock_guard guard(s_.media_->pipelineState().lock);
        return s_.media_->pipelineState().captureGeneration;
    }
    void recoverReadmittedCapture() override { s_.deferReadmissionRecovery(); }
    void assertOnQueue(const char* step) const override { s_.assertOnQueue(step); }
    bool engineMayRun() const override { return s_.workspaceMayRun(); }

    // SessionWindowAudio::Host
    std::shared_ptr<CaptureStream> committedCaptureStream() const override {
        const auto& ownership = s_.media_->ownership();
        return ownership.isLiveIdle() ? ownership.stream : nullptr;
    }
    uint32_t captureDisplayID() const override { return s_.media_->capturedDisplayID(); }

private:
    SenderSession& s_;
};

}  // namespace velkora
