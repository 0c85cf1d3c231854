#pragma once
// The session's side of its input component: what the input side may ask of the session, answered from
// the session's own state. Part of the session; included only by the session's own source files.
#include <cstdint>

#include "platform/power/DisplayPower.h"
#include "sender/lockscreen/LockScreenCapture.h"
#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "sender/input/SessionInput.h"

namespace velkora {

class SenderSession::InputLink final : public SessionInput::Host {
public:
    explicit InputLink(SenderSession& session) : s_(session) {}

    SenderSessionAuthorization& authorization() override { return s_.sessionAuthorization_; }
    CaptureLifecyclePhase capturePhase() const override { return s_.readCaptureLifecycle().phase; }
    bool stopped() const override { return s_.isStopped(); }
    uint32_t captureDisplayID() const override { return s_.media_->capturedDisplayID(); }
    void send(const nlohmann::ordered_json& message) override { s_.sendControlMessage(message); }
    void sendVideoState() override { s_.sendVideoState(); }
    void requestKeyframe() override { s_.setNeedsKeyframe(true); }
    void applyDeferredAdaptivePath() override { s_.adaptivePlans_->applyDeferred(); }
    void recheckArrangementControl() override { s_.displayArrangement_->recheckControl(); }
    void lightDisplays() override {
        if (s_.displayPower_) s_.displayPower_->promoteInteractiveWake();
    }
    void startLockScreenCapture(int64_t view) override { s_.lockScreenCapture_->start(view); }
    Guard guard() override {
        return [box = s_.selfBox_](const std::function<void(SessionInput&)>& step) {
            auto sender = box->load().lock();
            if (!sender) return false;
            step(*sender->input_);
            return true;
        };
    }

private:
    SenderSession& s_;
};

}  // namespace velkora
