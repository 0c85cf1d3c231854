#pragma once
// A device session's sender in this program: the controller's calls carried onto a sender session and
// its transport controller. Every call returns at once; work on the session runs on its queue through
// its self box, and completions come back on the main actor.
#include <functional>
#include <memory>

#include "devices/sessions/DeviceSession.h"
#include "sender/start/CaptureModeStarts.h"
#include "sender/session/SenderSession.h"
#include "transport/sender/SenderTransportController.h"

namespace velkora {

class AdaptiveStreamingCoordinator;

class DeviceSessionSender final : public SessionSender {
public:
    DeviceSessionSender(std::shared_ptr<SenderSession> session, std::shared_ptr<SenderTransportController> transport,
                        std::shared_ptr<CaptureModeStarts> starts,
                        std::shared_ptr<const AdaptiveStreamingCoordinator> adaptive = nullptr,
                        std::function<void(const Error&)> onStartFailed = nullptr);
    ~DeviceSessionSender() override;

    void start() override;
    void stop() override;
    void disconnect(std::function<void()> completion) override;
    void pause() override;
    void resume() override;
    void reconnectManually() override;
    void cancelSessionInvite() override;
    void setReceiverUIControls(bool trayEnabled, bool keyboardButtonEnabled) override;
    void sendReceiverUIPreferences(const ReceiverUIPreferenceUpdate& update) override { session_->sendReceiverUIPreferences(update); }
    void applyExtendShapePreference(const ExtendDisplayShapePreference& preference) override;
    void applyMaxFPSPreference(bool enabled, int maxFPS) override { session_->applyMaxFPSPreference(enabled, maxFPS); }
    bool holdsInputGrant() const override;
    void setDesiredVideoEnabled(bool enabled) override;
    void turnVideoOffThen(std::function<void()> completion) override;
    void stopCapture(std::function<void()> completion) override;
    void sendInputReset() override;
    void sendAllowInputState() override;
    void setLockScreenPermit(PeerInputRequestPolicy policy, bool lockScreenAllowed, bool handoffMatches) override;
    void resolveSenderApproval(bool approved) override;
    void resendDisplayModeState() override;
    void resendStreamingState() override;
    void sendMirrorUnavailable() override;
    void switchTransport(SenderTransport transport) override;
    void applyTransportPreference(NetworkTransportPreference preference) override;
    void cancelAutomaticRetry(bool autoReconnectEnabled) override;
    void endWhenReceiverGone() override;
    void redialNow() override;
    void revokeInputGrant() override;
    void grantCarriedControl() override;
    void resetInputState(bool locked) override;
    void revokeFilesAccess() override;
    void recheckDisplayArrangement() override;
    const AdaptiveStreamingMonitor* adaptiveMonitor() const override;
    StreamDiagnosticsRecorder* diagnostics() const override { return &session_->diagnostics(); }

    const std::shared_ptr<SenderSession>& session() const { return session_; }

private:
    std::shared_ptr<SenderSession> session_;
    std::shared_ptr<SenderTransportController> transport_;
    std::shared_ptr<CaptureModeStarts> starts_;
    std::shared_ptr<SessionStartup> startup_;
    std::shared_ptr<const AdaptiveStreamingCoordinator> adaptive_;
    // Runs on the main actor when the start fails for a reason other than a cancellation.
    std::function<void(const Error&)> onStartFailed_;
};

}  // namespace velkora
