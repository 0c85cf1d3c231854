#pragma once
// The session's side of its adaptive plans: what they may ask of the session, answered from the
// session's own state. Part of the session; included only by the session's own source files.
#include "sender/SenderSession.h"
#include "sender/SessionAdaptivePlans.h"
#include "sender/VideoEncoder.h"

namespace velkora {

class SenderSession::AdaptiveLink final : public SessionAdaptivePlans::Host {
public:
    explicit AdaptiveLink(SenderSession& session) : s_(session) {}

    bool stopped() const override { return s_.isStopped(); }
    bool lockScreenShown() const override { return s_.lockScreenView().active; }
    void applyFrameRate(bool force) override { s_.applyFrameRate(force); }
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

}  // namespace velkora
