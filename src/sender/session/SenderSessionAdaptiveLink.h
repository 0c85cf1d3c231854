#pragma once
// The session's side of its adaptive plans: what they may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "platform/power/DeviceConditions.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "sender/video/VideoEncoder.h"

namespace velkora {

class SenderSession::AdaptiveLink final : public SessionAdaptivePlans::Host {
public:
    explicit AdaptiveLink(SenderSession& session) : s_(session) {}

    bool stopped() const override { return s_.isStopped(); }
    bool lockScreenShown() const override { return s_.lockScreenView().active; }
    void applyFrameRate(bool force) override { s_.applyFrameRate(force); }
    bool resizeCaptureLive(std::function<void()> then) override { return s_.resizeCaptureForRaster(std::move(then)); }
    void dropCaptureForRestart() override {
        s_.media_->video().forgetLastFrame();
        if (auto stream = s_.takeCaptureStream()) stream->stopCapture();
        s_.media_->video().invalidateEncoder();
        s_.setNeedsKeyframe(true);
    }
    uint32_t captureDisplayID() const override { return s_.media_->capturedDisplayID(); }
    void scheduleCaptureRecovery() override { s_.scheduleCaptureRecovery(); }
    void reconfigureExtendDisplay(const DeviceHello& hello) override { s_.reconfigureExtendDisplay(hello); }
    void log(std::string_view line) override { s_.logLine(line); }
    void assertOnQueue(const char* step) const override { s_.assertOnQueue(step); }

private:
    SenderSession& s_;
};

// What the session's adaptive streaming reads of it and asks of it.
class SenderSession::AdaptiveCoordinatorLink final : public AdaptiveStreamingCoordinator::Host {
public:
    AdaptiveCoordinatorLink(SenderSession& session, DeviceConditionsReader* conditions)
        : s_(session), conditions_(conditions) {}

    bool hasHello() const override { return s_.facts_.hello.has_value(); }
    std::optional<AdaptiveReceiverDisplay> receiverDisplay() const override {
        const auto& hello = s_.facts_.hello;
        if (!hello) return std::nullopt;
        return AdaptiveReceiverDisplay::fromHello(hello->pixelsWide, hello->pixelsHigh, hello->scale,
                                                  hello->device.value_or(""));
    }
    RefreshNegotiation::Result negotiate(int64_t encodeWidth, int64_t encodeHeight, std::optional<int> sourceRefreshHz,
                                         std::optional<int> receiverEffectiveHz) const override {
        return s_.media_->video().adaptiveNegotiation(encodeWidth, encodeHeight, sourceRefreshHz, receiverEffectiveHz);
    }
    AdaptiveThermalLevel thermalLevel() const override {
        return conditions_ ? AdaptiveThermalLevel(int(conditions_->thermalState())) : AdaptiveThermalLevel::nominal;
    }
    bool lowPowerMode() const override { return conditions_ && conditions_->lowPowerMode(); }
    void applyAdaptivePlan(AdaptiveApplyPath path) override { s_.applyAdaptivePlan(path); }
    void log(std::string_view line) override { s_.logLine(line); }
    void noteDecision(const AdaptiveStreamingDecision& decision) override {
        s_.diagnostics_->recordAdaptiveDecision(StreamDiagnosticsAdaptiveDecision::make(decision, diagnosticsNowMs()));
    }

private:
    SenderSession& s_;
    DeviceConditionsReader* conditions_;
};

}  // namespace velkora
