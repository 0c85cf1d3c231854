#pragma once
// The application-wide sender controller (main actor): presentation, role and its effects, the device
// sessions with their active-display entries, the closed-lid and keep-available state, and the
// settings window.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceSession.h"
#include "foundation/Executor.h"
#include "power/ClosedLid.h"
#include "shell/AppPresentation.h"
#include "shell/ApplicationHost.h"
#include "shell/ConnectionPhase.h"
#include "shell/MacAppRoleState.h"

namespace velkora {

class ReceiverController;
class UserDefaults;

// The computer's pairing listener with its advertisement; cancelling it ends the advertisement.
class PairingListenerHandle {
public:
    virtual ~PairingListenerHandle() = default;
    virtual void cancel() = 0;
};

class SenderController {
public:
    struct ActiveDisplayEntry {
        std::string id;
        std::string name;
        std::optional<std::string> routeLabel;
        CaptureMode mode = CaptureMode::extend;
        bool videoActive = false;
        bool allowInput = false;
        CaptureLifecyclePhase capturePhase = CaptureLifecyclePhase::stopped;
        bool failed = false;
        bool awaitingApproval = false;

        CanonicalConnectionPhase phase() const { return canonicalPhase(failed, awaitingApproval, capturePhase); }
        StatusEntry statusEntry() const { return StatusEntry{mode, routeLabel, phase()}; }
    };

    // The services other parts of the program plug in as they exist.
    struct Services {
        std::function<std::unique_ptr<PairingListenerHandle>()> makePairingListener;
        std::function<void()> autoConnect;
        std::function<void(bool fromLaunch)> presentWhatsNewIfPending;
        std::function<std::vector<std::optional<std::string>>()> runningApplicationIDs;
        std::function<std::vector<std::string>()> runningKeepAwakeUtilities;
    };

    SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main,
                     Services services = {});
    ~SenderController();

    // Presentation.
    AppPresentation presentation() const { return presentation_; }
    void setPresentation(AppPresentation presentation);  // the user's choice; the same one does nothing
    bool displayWindowVisible() const { return displayWindowVisible_; }

    // Role.
    const MacAppRoleState& roleState() const { return roleState_; }
    bool receiverModeEnabled() const { return receiverModeEnabled_; }
    // The role toggle: switches the stored role and carries out its effects.
    void setReceiverModeEnabled(bool enabled);
    void applyRoleEffects(const std::vector<MacAppRoleState::Effect>& effects);

    // Sessions.
    const std::vector<std::shared_ptr<DeviceSession>>& sessions() const { return sessions_; }
    void addSession(std::shared_ptr<DeviceSession> session);
    static void removeSession(const std::weak_ptr<SenderController*>& controller, const std::weak_ptr<DeviceSession>& session);
    std::vector<ActiveDisplayEntry> activeDisplays() const;
    std::shared_ptr<DeviceSession> session(const std::string& id) const;
    std::string toolbarStatus() const;

    // Pairing advertisement and automatic connects.
    const std::unique_ptr<PairingListenerHandle>& pairingListener() const { return pairingListener_; }
    void startPairingListener();
    void scheduleAutoConnect();

    // Closed lid and keep-available.
    ClosedLidAvailabilityModel& closedLidModel() { return closedLidModel_; }
    ClosedLidActionGate& closedLidActionGate() { return closedLidActionGate_; }
    ClosedLidState closedLidState() const { return closedLidState_; }
    const std::optional<ClosedLidNotice>& closedLidNotice() const { return closedLidNotice_; }
    void refreshClosedLidState();
    KeepMacAvailableAssertion& keepAvailableAssertion() { return keepAvailableAssertion_; }
    bool keepMacAvailableActive() const { return keepMacAvailableActive_; }
    void setKeepMacAvailableActive(bool active) { keepMacAvailableActive_ = active; }

    // Settings window and the quit-time sleep question.
    void openSettingsWindow(bool withWhatsNew);
    void askToRestoreSleepBeforeQuit();

    std::weak_ptr<SenderController*> weakSelf() const { return self_; }

private:
    void endSenderSessions();

    UserDefaults& defaults_;
    ApplicationHost& host_;
    ReceiverController& receiver_;
    Scheduler& main_;
    Services services_;

    AppPresentation presentation_;
    bool displayWindowVisible_ = false;
    MacAppRoleState roleState_;
    bool receiverModeEnabled_ = false;
    std::vector<std::shared_ptr<DeviceSession>> sessions_;
    std::unique_ptr<PairingListenerHandle> pairingListener_;
    Timer autoConnectWork_;
    ClosedLidAvailabilityModel closedLidModel_;
    ClosedLidActionGate closedLidActionGate_;
    ClosedLidState closedLidState_ = ClosedLidState::off;
    std::optional<ClosedLidNotice> closedLidNotice_;
    KeepMacAvailableAssertion keepAvailableAssertion_;
    bool keepMacAvailableActive_ = false;
    std::shared_ptr<SenderController*> self_;
};

}  // namespace velkora
