#pragma once
// The device sessions this computer runs (main actor): the one list of them, the entries the views show
// for the active displays, each session's display assignment and the device's mode requests, video on
// and off, and the restarts and rebuilds that setting changes call for. New sessions are made elsewhere
// and handed in; a restart hands each target back to the owner to be dialled again.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "devices/sessions/DeviceSession.h"
#include "devices/settings/SenderRoleSettings.h"
#include "displays/modes/DisplayModeCoordinator.h"
#include "foundation/Executor.h"
#include "shell/ConnectionPhase.h"

namespace velkora {

class SenderSettingsStore;
class UserDefaults;

// The answer to a mode or mirror-display request: the session's new assignment, or why not.
using DisplayModeOutcome = std::variant<DeviceDisplayAssignment, DisplayModeRejection>;

// One authenticated session as the views show it.
struct ActiveDisplayEntry {
    std::string id;
    std::optional<std::string> peerID;  // the device, once its hello named it
    std::string name;
    std::string statusText;  // the session's status line
    std::optional<ConnectionRoute> route;
    std::optional<std::string> routeLabel;  // "Thunderbolt" for a direct cable, else the route's name
    CaptureMode mode = CaptureMode::extend;
    uint64_t bitrateBps = 0;  // by the quality setting
    bool videoActive = false;
    bool audioActive = false;
    int64_t videoWidth = 0;
    int64_t videoHeight = 0;
    int64_t videoFPS = 0;
    bool allowInput = false;
    CaptureLifecyclePhase capturePhase = CaptureLifecyclePhase::stopped;
    bool failed = false;
    bool awaitingApproval = false;

    CanonicalConnectionPhase phase() const { return canonicalPhase(failed, awaitingApproval, capturePhase); }
    StatusEntry statusEntry() const { return StatusEntry{mode, routeLabel, phase(), name}; }
    // The text of the session's state, the same wherever it shows (the overview, the device's page, the tray's
    // view, the header).
    std::string stateText() const { return sessionStatusText(statusEntry()); }
};

// What the device sessions ask of their owner.
class SenderDevicesOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;
    // The session list changed; `sessions` is the new one.
    virtual void sessionsChanged(const std::vector<std::shared_ptr<DeviceSession>>& sessions) = 0;
    // A session is taken off the list (its sender is still running).
    virtual void sessionLeaving(const DeviceSession& session) = 0;
    // Dials a session's target again, carrying what the session carries into a restart.
    virtual void reconnect(const ConnectionTarget& target, std::optional<SessionContinuation> continuation) = 0;
    // Runs one pass of automatic connection now.
    virtual void considerAutoConnect() = 0;

protected:
    ~SenderDevicesOwner() = default;
};

class SenderDevices {
public:
    // `hasUsablePhysicalDisplay`: whether an active physical display exists; none: every display counts.
    SenderDevices(SenderDevicesOwner& owner, SenderSettingsStore& settings, UserDefaults& defaults, Scheduler& main,
                  std::function<bool()> hasUsablePhysicalDisplay);
    SenderDevices(const SenderDevices&) = delete;
    SenderDevices& operator=(const SenderDevices&) = delete;

    // The list.
    const std::vector<std::shared_ptr<DeviceSession>>& sessions() const { return sessions_; }
    std::shared_ptr<DeviceSession> session(const std::string& id) const;
    bool contains(const std::shared_ptr<DeviceSession>& session) const;
    void add(std::shared_ptr<DeviceSession> session);
    // Takes the session off the list and stops its sender; one no longer listed is left alone.
    void removeNow(const std::shared_ptr<DeviceSession>& session);
    // Announces "closing" to the device, then takes the session off the list (at once without a sender).
    void disconnectThenRemove(const std::shared_ptr<DeviceSession>& session);
    // Every session with a sender says goodbye and leaves.
    void endAll();
    void forEachSender(const std::function<void(SessionSender&)>& step) const;
    std::vector<ActiveDisplayEntry> activeDisplays() const;
    // Whether input is allowed and a device holds the input grant now.
    bool isInputControlActive() const;
    // The control the owner allowed for their sessions ends for the sessions of the device `peerID` (of
    // every device without one), and what they held is not carried into a new connection; what a device
    // holds now is not taken here.
    void endControlForSessions(const std::optional<std::string>& peerID = std::nullopt);

    // Setting changes and their effects on the running sessions.
    void setStreamingMode(StreamingMode mode);
    void setAdaptiveAutomaticBeta(bool enabled);
    void setMode(CaptureMode mode);
    void setMirrorDisplayUUID(std::optional<std::string> uuid);
    void setAllowInput(bool allow);
    void setVideoEnabledSetting(bool enabled);
    void restartIfStreamingSettingsChanged();
    void restartSessionsForStreamingSettings();
    const std::optional<StreamingRestartSettings>& streamingRestartLedger() const { return restartLedger_; }

    // Display modes and video.
    bool checkUsablePhysicalDisplay() const;
    bool canUseMode(CaptureMode mode) const;
    DisplayModeCoordinator& displayModes();
    DisplayModeOutcome outcomeOf(const DisplayModeChange& change, const std::string& sessionID);
    void applyDisplayModeOutcome(const DisplayModeOutcome& outcome, const std::shared_ptr<DeviceSession>& session);
    void rebuildSession(const std::shared_ptr<DeviceSession>& session);
    // The rebuild of `session`, on the main actor's next turn.
    void rebuildSoon(const std::shared_ptr<DeviceSession>& session);
    void rebuildSessions(const std::map<std::string, DeviceDisplayAssignment>& changed);
    // Drops the assignments of sessions no longer listed.
    void retainLiveAssignments();
    void setVideoEnabled(bool enabled, bool preserveCaptureMode);
    void resumeWindowMode(const std::shared_ptr<DeviceSession>& session);
    // The device's own mode and mirror choice for its session: the one it is switching to, else the stored
    // one; none while the session's device is not known.
    std::optional<DeviceDisplayAssignment::Stored> displayChoice(const DeviceSession& session);
    // The session's capture runs: a choice it made and now runs in becomes the device's stored one.
    void captureRunning(const DeviceSession& session);
    // The session streams Mirror instead of the mode it was started in, which cannot run here.
    void fellBackToMirror(DeviceSession& session);
    uint64_t videoTransitionGeneration() const { return videoTransitionGeneration_; }
    void handleMirrorRequest(CaptureMode mode);
    // The session learned which device it talks to: it takes that device's stored mode and mirror choice
    // (unless it knew the device already); a changed assignment is applied once no owner's approval is
    // awaited.
    void bindPeer(const std::shared_ptr<DeviceSession>& session, const std::string& peerID);

private:
    // The only way the session list changes.
    void assign(std::vector<std::shared_ptr<DeviceSession>> sessions);
    void removeWhenDone(const std::shared_ptr<DeviceSession>& session);
    void resendDisplayModesIfChanged(const std::shared_ptr<DeviceSession>& session);

    SenderDevicesOwner& owner_;
    SenderSettingsStore& settings_;
    UserDefaults& defaults_;
    Scheduler& main_;
    std::function<bool()> hasUsablePhysicalDisplay_;
    std::vector<std::shared_ptr<DeviceSession>> sessions_;
    std::optional<StreamingRestartSettings> restartLedger_;
    // The display each live session shows, by session identifier; a video-off transition moves them.
    std::optional<DisplayModeCoordinator> displayModes_;
    bool suppressModeRestart_ = false;
    uint64_t videoTransitionGeneration_ = 0;
    std::shared_ptr<SenderDevices*> self_;
};

}  // namespace velkora
