#pragma once
// What the media pipeline's video side asks of the session. Part of the session; included only by the
// session's own source files.
#include <cstdint>
#include <string_view>

#include "input/ArmedGrants.h"
#include "sender/session/SenderSession.h"

namespace velkora {

struct SenderSession::FrameHost final : VideoPipelineHost {
    explicit FrameHost(SenderSession& session) : s(session) {}
    // The video side may carry frames now (Window mode's composed frames ask too).
    bool mayCarryVideo() { return s.media_->video().mayCarryVideo(); }

    void sendVideoControl(const nlohmann::ordered_json& message, TransportChannel channel) override {
        s.sendControlMessage(message, channel);
    }
    void logVideoLine(std::string_view line) override { s.logLine(line); }
    bool videoSessionStopped() const override { return s.isStopped(); }
    bool composedFramesFlow() override { return s.workspace_->framesFlow(); }
    void planCaptureRecovery() override { s.scheduleCaptureRecovery(); }
    void encodedFrameReady(uint64_t captureGeneration) override { s.wakeCapture_->noteEncodedFrame(captureGeneration); }
    void encoderRejectedFrame(uint64_t captureGeneration, int32_t status) override {
        s.wakeCapture_->noteEncoderRejected(captureGeneration, status);
    }
    bool lockScreenViewRunning() const override { return s.isLockScreenSessionLive(); }
    bool displayPicturesHeld() override {
        // Held for a device that could answer a panel it saw (it works this computer) and for the device the
        // panel asks about; the other devices' pictures go on.
        if (s.platform_->placesOwnerPanels() || !ArmedGrants::shared().holdingDeviceInput()) return false;
        if (s.sessionInputGrant().get()) return true;
        return s.settings_.transport && ArmedGrants::shared().answeringDevice(s.settings_.transport->tls().peerID);
    }
    bool ownerCheckInProgress() override { return s.ownerCheckInProgress_ && s.ownerCheckInProgress_(); }
    LockScreenFrameGate& lockScreenFrameGate() override { return s.lockScreenFrames(); }
    void maxFPSPreferenceChanged(ReceiverMaxFPSPreference preference) override {
        runOnMainActor([sink = s.statusSink_, preference] {
            if (sink->onMaxFPSChanged) sink->onMaxFPSChanged(preference);
        });
    }

    SenderSession& s;
};

}  // namespace velkora
