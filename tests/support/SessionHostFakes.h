#pragma once
// Stand-ins around the shell's views: a session whose commands are recorded by name, an application host
// that does nothing but count the settings windows it was asked to show, and a software updater whose
// "can check" state the test switches.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devices/sessions/DeviceSession.h"
#include "shell/ApplicationHost.h"
#include "shell/SoftwareUpdate.h"

namespace velkora::testing {

// Records every command by name (with its argument where it has one). A disconnect completes at once;
// the completions of capture stops and video-off steps wait in `held` until the test runs them.
class RecordingSender : public SessionSender {
public:
    explicit RecordingSender(std::vector<std::string>& calls) : calls(calls) {}
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void disconnect(std::function<void()> completion) override {
        calls.push_back("disconnect");
        completion();
    }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void reconnectManually() override { calls.push_back("reconnectManually"); }
    void cancelSessionInvite() override { calls.push_back("cancelSessionInvite"); }
    void setReceiverUIControls(bool tray, bool keyboard) override {
        calls.push_back(std::string("receiverUI tray ") + (tray ? "on" : "off") + " keyboard " + (keyboard ? "on" : "off"));
    }
    void sendReceiverUIPreferences(const ReceiverUIPreferenceUpdate& update) override {
        calls.push_back("receiverUI " + update.message().dump());
    }
    void applyExtendShapePreference(const ExtendDisplayShapePreference& preference) override {
        calls.push_back("extendShape " + preference.wireFields().dump());
    }
    void applyMaxFPSPreference(bool enabled, int maxFPS) override {
        calls.push_back(std::string("maxFPS ") + (enabled ? "on " : "off ") + std::to_string(maxFPS));
    }
    bool holdsInputGrant() const override { return inputGrant; }
    StreamDiagnosticsRecorder* diagnostics() const override { return recorder; }
    void setDesiredVideoEnabled(bool enabled) override { calls.push_back(enabled ? "desiredVideo on" : "desiredVideo off"); }
    void turnVideoOffThen(std::function<void()> completion) override {
        calls.push_back("turnVideoOff");
        held.push_back(std::move(completion));
    }
    void stopCapture(std::function<void()> completion) override {
        calls.push_back("stopCapture");
        held.push_back(std::move(completion));
    }
    void sendInputReset() override { calls.push_back("inputReset"); }
    void sendAllowInputState() override { calls.push_back("allowInputState"); }
    void setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff) override {
        calls.push_back("lockScreenPermit " + std::to_string(static_cast<int>(policy)) + (allowed ? " allowed" : " refused") +
                        (handoff ? " handoff" : ""));
    }
    void resolveSenderApproval(bool approved) override { calls.push_back(approved ? "approve" : "refuse"); }
    void resendDisplayModeState() override { calls.push_back("resendDisplayMode"); }
    void resendStreamingState() override { calls.push_back("resendStreaming"); }
    void sendMirrorUnavailable() override { calls.push_back("mirrorUnavailable"); }
    void switchTransport(SenderTransport transport) override {
        calls.push_back("switchTransport");
        switchedTo.push_back(std::move(transport));
    }
    void applyTransportPreference(NetworkTransportPreference preference) override {
        calls.push_back("transportPreference " + std::string(rawValue(preference)));
    }
    void cancelAutomaticRetry(bool enabled) override { calls.push_back(enabled ? "autoRetry on" : "autoRetry off"); }
    void endWhenReceiverGone() override { calls.push_back("endWhenReceiverGone"); }
    void revokeInputGrant() override { calls.push_back("revokeInputGrant"); }
    void grantCarriedControl() override { calls.push_back("grantCarriedControl"); }
    void resetInputState(bool locked) override { calls.push_back(locked ? "inputReset locked" : "inputReset unlocked"); }
    void revokeFilesAccess() override { calls.push_back("revokeFilesAccess"); }
    void recheckDisplayArrangement() override { calls.push_back("recheckDisplayArrangement"); }
    // Runs the held completions in order.
    void completeHeld() {
        auto pending = std::move(held);
        held.clear();
        for (auto& done : pending) done();
    }
    std::vector<std::string>& calls;
    bool inputGrant = false;
    // What `diagnostics` hands out; none: the sender records none.
    StreamDiagnosticsRecorder* recorder = nullptr;
    std::vector<std::function<void()>> held;
    std::vector<SenderTransport> switchedTo;
};

class QuietHost final : public ApplicationHost {
public:
    void setActivationPolicy(ActivationPolicy) override {}
    void updateMenuBarPresence(AppPresentation) override {}
    void showSettingsWindow() override { ++settingsOpened; }
    void activateIgnoringOtherApps() override {}
    int runModalAlert(const ModalAlert&) override { return 0; }
    void watchReadable(int, std::function<void()>) override {}
    void quitEventLoop() override {}
    void exitProcess(int) override {}
    int settingsOpened = 0;
};

class SwitchableUpdater final : public SoftwareUpdater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    std::shared_ptr<void> observeCanCheckForUpdates(Observer o) override {
        observer = std::move(o);
        observer(canCheck);
        return std::shared_ptr<void>(nullptr, [this](void*) { observer = nullptr; });
    }
    bool sessionInProgress() const override { return false; }
    void checkForUpdates() override { ++checks; }
    void set(bool value) {
        canCheck = value;
        if (observer) observer(value);
    }
    bool canCheck = false;
    Observer observer;
    int checks = 0;
};

// An authenticated, admitted session of a device named "Tablet <id>" (peer "peer-<id>") in `phase`, whose
// sender records into `calls`.
inline std::shared_ptr<DeviceSession> recordedSession(const std::string& id, CaptureLifecyclePhase phase,
                                                      std::vector<std::string>& calls, bool failed = false) {
    auto s = std::make_shared<DeviceSession>();
    s->id = id;
    s->peerID = "peer-" + id;
    s->name = "Tablet " + id;
    s->capturePhase = phase;
    s->failed = failed;
    s->authenticated = true;
    s->invitationAdmitted = true;
    s->videoActive = true;
    s->sender = std::make_shared<RecordingSender>(calls);
    return s;
}

}  // namespace velkora::testing
