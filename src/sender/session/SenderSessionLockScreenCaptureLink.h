#pragma once
// The session's side of a lock-screen view's picture, answered from the session's own state. Part of the
// session; included only by the session's own source files.
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "platform/power/DisplayPower.h"
#include "sender/lockscreen/LockScreenCapture.h"
#include "sender/session/SenderSession.h"
#include "sender/mirror/SessionWakeCapture.h"

namespace velkora {

class SenderSession::LockScreenCaptureLink final : public LockScreenCapture::Host {
public:
    explicit LockScreenCaptureLink(SenderSession& session) : s_(session) {}

    void log(std::string_view line) override { s_.logLine(line); }
    CaptureMode mode() const override { return s_.facts_.mode; }
    bool viewLive(int64_t view) const override {
        return s_.isLockScreenSessionLive() && s_.lockScreenView().view == view;
    }
    bool viewKeyframeSent() const override { return s_.input_->lockScreenFrames().keyframeSent; }
    bool mirrorDisplayChosen() const override { return s_.settings_.mirrorDisplayUUID.has_value(); }
    uint32_t captureDisplayID() const override { return s_.media_->capturedDisplayID(); }
    bool captureLive() const override { return s_.media_->ownership().isLiveIdle(); }
    bool displaysAsleep() const override { return s_.displayPower_ && s_.displayPower_->displaysAsleep(); }
    std::set<DisplayID> programDisplays() const override {
        const auto registry = s_.platform_ ? s_.platform_->virtualDisplayRegistry() : nullptr;
        return registry ? registry->allDisplayIDs() : std::set<DisplayID>{};
    }
    void scheduleWakeCapture(const std::string& reason) override { s_.wakeCapture_->schedule(reason); }
    void scheduleCaptureRecovery() override { s_.scheduleCaptureRecovery(); }

private:
    SenderSession& s_;
};

}  // namespace velkora
