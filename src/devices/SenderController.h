#pragma once
// The application-wide sender controller (main actor): presentation, role and its effects, the device
// sessions with their active-display entries, the closed-lid and keep-available state, and the
// settings window.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/DeviceSession.h"
#include "foundation/Executor.h"
#include "power/ClosedLid.h"
#include "shell/AppPresentation.h"
#include "shell/ApplicationHost.h"
#include "shell/ConnectionPhase.h"
#include "shell/LoginItem.h"
#include "shell/AppRoleState.h"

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
        // Connects to the device again (the user's reconnect of a failed session).
        std::function<void(const std::string& peerID)> connectToDevice;
        // The program's start-at-login entry; without one Start at Login is unavailable.
        std::shared_ptr<LoginItemService> loginItem;
    };

    SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main,
                     Services services = {});
    ~SenderController();

    // Presentation.
    AppPresentation presentation() const { return presentation_; }
    void setPresentation(AppPresentation presentation);  // the user's choice; the same one does nothing
    bool displayWindowVisible() const { return displayWindowVisible_; }

    // Role.
    const AppRoleState& roleState() const { return roleState_; }
    bool receiverModeEnabled() const { return receiverModeEnabled_; }
    // The role toggle: switches the stored role and carries out its effects.
    void setReceiverModeEnabled(bool enabled);
    void applyRoleEffects(const std::vector<AppRoleState::Effect>& effects);

    // Sessions.
    const std::vector<std::shared_ptr<DeviceSession>>& sessions() const { return sessions_; }
    void addSession(std::shared_ptr<DeviceSession> session);
    static void removeSession(const std::weak_ptr<SenderController*>& controller, const std::weak_ptr<DeviceSession>& session);
    std::vector<ActiveDisplayEntry> activeDisplays() const;
    std::shared_ptr<DeviceSession> session(const std::string& id) const;
    std::string toolbarStatus() const;
    static bool canPauseOrResume(const DeviceSession& session);
    // The user's disconnect: no automatic reconnects to that device, and the session stops.
    void endSessionExplicitly(const std::shared_ptr<DeviceSession>& session);
    // The user's reconnect of a failed session: removes it, lifts the device's suppression, connects again.
    void reconnectSession(const std::shared_ptr<DeviceSession>& session);
    bool autoReconnectSuppressed(const std::string& peerID) const { return suppressedPeers_.contains(peerID); }

    // Change announcements: observers run before the change is stored (so they defer their reading).
    using ObserverID = uint64_t;
    ObserverID observeWillChange(std::function<void()> observer);
    void unobserveWillChange(ObserverID id);
    void willChange();

    // Start at login.
    bool startAtLoginEnabled() const { return startAtLoginEnabled_; }
    const std::optional<std::string>& startAtLoginStatusMessage() const { return startAtLoginStatusMessage_; }
    // The user's change of the toggle.
    void setStartAtLogin(bool enabled);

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
    KeepHostAvailableAssertion& keepAvailableAssertion() { return keepAvailableAssertion_; }
    bool keepHostAvailableActive() const { return keepHostAvailableActive_; }
    void setKeepHostAvailableActive(bool active) { keepHostAvailableActive_ = active; }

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
    AppRoleState roleState_;
    bool receiverModeEnabled_ = false;
    std::vector<std::shared_ptr<DeviceSession>> sessions_;
    std::unique_ptr<PairingListenerHandle> pairingListener_;
    Timer autoConnectWork_;
    ClosedLidAvailabilityModel closedLidModel_;
    ClosedLidActionGate closedLidActionGate_;
    ClosedLidState closedLidState_ = ClosedLidState::off;
    std::optional<ClosedLidNotice> closedLidNotice_;
    KeepHostAvailableAssertion keepAvailableAssertion_;
    bool keepHostAvailableActive_ = false;
    std::set<std::string> suppressedPeers_;
    std::vector<std::pair<ObserverID, std::function<void()>>> willChangeObservers_;
    ObserverID nextObserver_ = 1;
    bool startAtLoginEnabled_ = false;
    std::optional<std::string> startAtLoginStatusMessage_;
    std::shared_ptr<SenderController*> self_;
};

}  // namespace velkora
