#pragma once
// The application-wide sender controller (main actor): it builds the sender role's parts, hands each
// caller's operation to the part that owns it, and routes what the parts ask of it. The parts:
//   SenderSettingsStore  the persisted settings of the sender role
//   HostAvailability     the closed-lid setting and the keep-available block
//   AppShellState        presentation, role and its effects, Start at Login, the settings window
//   SenderDiscovery      the browsers and this computer's pairing announcement
//   SenderDevices        the device sessions, their active-display entries, display modes, video, restarts
//   SenderConnect        making sessions, their reports, automatic connection, the cable route
//   SessionConsent       input and session policies, approvals, receivers' requests to be dialled back
//   DeviceForgetting     the Forget question and answers, forgetting a device, cleaning up old pairings
//   LoginSessionWatch    whether this login session is on the console, and the screen lock
//   InputControlRequests devices asking for control: their policies, the owner's question, cool-downs
//   DeviceRequests       devices asking for another display mode, video, streaming profile or priority
//   LockScreenHandoffs   control carried across a device's switch to Mirror while the screen is locked
//   DevicePermissions    each device's files policy, its sessions' own files grants, arrangements without asking
//   SenderDeviceRows     the rows of devices in reach and of paired devices
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/controller/AppShellState.h"
#include "devices/connect/AutoConnectPolicy.h"
#include "devices/connect/ConnectRequestAdmission.h"
#include "devices/connect/ConnectRequestListener.h"
#include "devices/paired/DeviceForgetting.h"
#include "devices/consent/DevicePermissions.h"
#include "devices/sessions/DeviceRequests.h"
#include "devices/sessions/DeviceSession.h"
#include "devices/host/HostAvailability.h"
#include "devices/consent/InputControlRequests.h"
#include "devices/paired/KnownDeviceCleanup.h"
#include "devices/host/LockScreenHandoffs.h"
#include "devices/host/LoginSessionWatch.h"
#include "devices/consent/PeerPolicyStore.h"
#include "devices/consent/SenderApprovalDecision.h"
#include "devices/connect/SenderConnect.h"
#include "devices/sessions/SenderDeviceRows.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/connect/SenderDiscovery.h"
#include "devices/settings/SenderSettingsStore.h"
#include "devices/consent/SessionApprovalPrompt.h"
#include "devices/consent/SessionConsent.h"
#include "discovery/BrowserStateLog.h"
#include "displays/modes/DisplayModeCoordinator.h"
#include "foundation/Executor.h"
#include "foundation/InputOrigin.h"
#include "foundation/Result.h"
#include "devices/connect/SenderSessionAdvertisement.h"
#include "platform/power/DisplayAwakeHolds.h"
#include "platform/lock/HostLockMonitor.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/session/LoginSessionEvents.h"
#include "platform/discovery/ServiceAdvertiser.h"
#include "platform/discovery/ServiceBrowser.h"
#include "platform/usbmux/Usbmux.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/tls/TLSSessionConfig.h"
#include "power/ClosedLid.h"
#include "shell/AppPresentation.h"
#include "shell/ApplicationHost.h"
#include "shell/ConnectionPhase.h"
#include "shell/LoginItem.h"
#include "shell/AppRoleState.h"

namespace velkora {

class ReceiverController;
class UserDefaults;
struct PendingSessionApproval;

class SenderController final : private HostAvailabilityOwner, private AppShellStateOwner, private SenderDiscoveryOwner,
                               private SenderDevicesOwner, private SenderConnectOwner,
                               private SessionConsentOwner, private DeviceForgettingOwner,
                               private LoginSessionWatchOwner, private DevicePermissionsOwner,
                               private InputControlRequests::Host {
public:
    using ActiveDisplayEntry = velkora::ActiveDisplayEntry;

    // The services other parts of the program plug in as they exist; those each part uses alone are
    // declared with that part.
    struct Services : HostAvailability::Services, AppShellState::Services, SenderDiscovery::Services, SenderConnect::Services,
                      SessionConsent::Services, DeviceForgetting::Services, LoginSessionWatch::Services,
                      DevicePermissions::Services {
        // Makes sure this computer's identity exists (created when missing) before any listener starts.
        std::function<void()> ensureIdentity;
        // Told after each result set of the receiver browser, once `discovered` holds it (cable sessions
        // whose device is gone move to the local network there).
        std::function<void()> receiversChanged;
        // Connects to the device again (the user's reconnect of a failed session).
        std::function<void(const std::string& peerID)> connectToDevice;
        // Shows the panel in which the owner answers the sessions waiting for approval.
        std::function<void(const std::shared_ptr<SessionApprovalPromptModel>&)> showSessionApprovalPanel;
        // Shows the panel in which the owner answers a device asking for control of this computer.
        std::function<void(const std::shared_ptr<InputControlRequestPromptModel>&)> showControlRequestPanel;
        // Whether an active physical display exists outside the given virtual displays' identifiers;
        // without a display service every display counts as physical.
        std::function<bool()> hasUsablePhysicalDisplay;
        // Runs after every change of the session list with the current session identifiers.
        std::function<void(const std::set<std::string>& sessionIDs)> sessionsChanged;
        // Runs after every change of the session list with the devices of the sessions that exist now.
        std::function<void(const std::set<std::string>& peerIDs)> livePeersChanged;
        // This machine's interfaces, which tell the device rows the kind of link each device on the local
        // network was found over; none: the rows name no kind of link.
        const NetworkInterfaces* interfaces = nullptr;
    };

    SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main,
                     Services services);
    SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main);
    ~SenderController();

    // Presentation.
    AppPresentation presentation() const { return shell_.presentation(); }
    // The user's choice; the same one does nothing.
    void setPresentation(AppPresentation presentation) { shell_.setPresentation(presentation); }
    bool displayWindowVisible() const { return shell_.displayWindowVisible(); }

    // Role.
    const AppRoleState& roleState() const { return shell_.roleState(); }
    bool receiverModeEnabled() const { return shell_.receiverModeEnabled(); }
    // The role toggle: switches the stored role and carries out its effects.
    void setReceiverModeEnabled(bool enabled) { shell_.setReceiverModeEnabled(enabled); }
    void applyRoleEffects(const std::vector<AppRoleState::Effect>& effects) { shell_.applyRoleEffects(effects); }

    // Settings.
    const SenderRoleSettings& settings() const { return settings_.values(); }
    // The install identifier a USB device reported, kept under its UDID.
    void recordInstallID(const std::string& udid, const std::string& installID) {
        willChange();
        settings_.storeInstallID(udid, installID);
    }
    StreamingRestartSettings streamingRestartSettings() const { return settings_.values().restartSettings(); }
    const std::optional<StreamingRestartSettings>& streamingRestartLedger() const { return devices_.streamingRestartLedger(); }
    void setQuality(StreamQuality quality) { settings_.setQuality(quality); }
    void setStreamingProfile(StreamingProfile profile) { settings_.setStreamingProfile(profile); }
    void setCustomFrameRate(CustomFrameRateSelection selection) { settings_.setCustomFrameRate(selection); }
    void setStreamingPriority(StreamingPriority priority) { settings_.setStreamingPriority(priority); }
    void setCodecPreference(CodecPreference preference) { settings_.setCodecPreference(preference); }
    void setExtendShapeDefault(ExtendDisplayShapePreference preference) { settings_.setExtendShapeDefault(preference); }
    void setAutomaticallyAllowConnections(bool allow) { settings_.setAutomaticallyAllowConnections(allow); }
    void setStreamingMode(StreamingMode mode) { devices_.setStreamingMode(mode); }
    void setAdaptiveAutomaticBeta(bool enabled) { devices_.setAdaptiveAutomaticBeta(enabled); }
    void setMode(CaptureMode mode) { devices_.setMode(mode); }
    void setMirrorDisplayUUID(std::optional<std::string> uuid) { devices_.setMirrorDisplayUUID(std::move(uuid)); }
    void setAllowInput(bool allow) { devices_.setAllowInput(allow); }
    // The stored video switch; user and device actions go through `setVideoEnabled(enabled, preserve)`.
    void setVideoEnabledSetting(bool enabled) { devices_.setVideoEnabledSetting(enabled); }
    // The streaming page's test after a change of quality, profile, frame rate, priority or codec:
    // restarts the sessions unless they already run with these settings.
    void restartIfStreamingSettingsChanged() { devices_.restartIfStreamingSettingsChanged(); }
    void restartSessionsForStreamingSettings() { devices_.restartSessionsForStreamingSettings(); }

    // Display modes and video.
    bool checkUsablePhysicalDisplay() const { return devices_.checkUsablePhysicalDisplay(); }
    bool canUseMode(CaptureMode mode) const { return devices_.canUseMode(mode); }
    void applyDisplayModeOutcome(const DisplayModeOutcome& outcome, const std::shared_ptr<DeviceSession>& session) {
        devices_.applyDisplayModeOutcome(outcome, session);
    }
    // Restarts one session alone in `assignment`, unless it already shows that or is gone.
    void rebuildSession(const std::shared_ptr<DeviceSession>& session) { devices_.rebuildSession(session); }
    // Rebuilds each named session that still exists, in ascending order of identifier.
    void rebuildSessions(const std::map<std::string, DeviceDisplayAssignment>& changed) { devices_.rebuildSessions(changed); }
    // Each live session's display assignment; built from the current defaults on first use.
    DisplayModeCoordinator& displayModes() { return devices_.displayModes(); }
    // A coordinator answer for session `sessionID` as an outcome: an accepted request that changed
    // nothing answers the session's live assignment, so the device is told its mode again.
    DisplayModeOutcome outcomeOf(const DisplayModeChange& change, const std::string& sessionID) {
        return devices_.outcomeOf(change, sessionID);
    }
    void setVideoEnabled(bool enabled, bool preserveCaptureMode) { devices_.setVideoEnabled(enabled, preserveCaptureMode); }
    // A device's video request that resumes Window mode: video back on, the session rebuilt in Window mode.
    void resumeWindowMode(const std::shared_ptr<DeviceSession>& session) { devices_.resumeWindowMode(session); }
    // The device's own display choice for the live session (the one it is switching to, else the stored
    // one), when its peer is known.
    std::optional<DeviceDisplayAssignment::Stored> displayChoice(const DeviceSession& session) {
        return devices_.displayChoice(session);
    }
    uint64_t videoTransitionGeneration() const { return devices_.videoTransitionGeneration(); }
    // The text stored under "streamingProfile", as it stands; none when absent.
    std::optional<std::string> storedStreamingProfileText() const { return defaults_.optionalString("streamingProfile"); }

    // Input policy and session approvals.
    bool isInputControlActive() const { return devices_.isInputControlActive(); }
    bool setPeerInputPolicy(PeerInputRequestPolicy policy, const std::string& peerID) {
        const bool stored = consent_.setPeerInputPolicy(policy, peerID);
        // A device that may no longer ask keeps nothing the owner allowed it for its sessions.
        if (stored && policy == PeerInputRequestPolicy::neverAllow) devices_.endControlForSessions(peerID);
        return stored;
    }
    // The owner takes the device's control back (Revoke Control): its live sessions let go of the grant
    // and keep nothing of the owner's grant for the session, so its next request asks the owner again.
    void revokeSessionControl(const std::string& peerID);
    bool setIncomingSessionPolicy(std::optional<IncomingSessionPeerPolicy> policy, const std::string& peerID) {
        return consent_.setIncomingSessionPolicy(policy, peerID);
    }
    bool setLockScreenControl(bool enabled, const std::string& peerID) { return consent_.setLockScreenControl(enabled, peerID); }
    // The device's QUIC or TCP choice, stored and applied to its live sessions. QUIC is taken only for a
    // device known to speak it (its hello said so, or its QUIC service is announced) or already set to it;
    // otherwise nothing changes.
    void setTransportPreference(NetworkTransportPreference preference, const std::string& peerID);
    NetworkTransportPreference storedTransportPreference(const std::string& peerID) const {
        return loadNetworkTransportPreference(peerID, defaults_);
    }
    // Whether the device is known to speak QUIC (its hello said so, or its QUIC service is announced).
    bool peerTakesQUIC(const std::string& peerID) const;
    void answerSessionApproval(const PendingSessionApproval& approval, SenderApprovalDecision decision) {
        consent_.answerSessionApproval(approval, decision);
    }
    // Files and display arrangements, per device (see DevicePermissions).
    bool setPeerFilesPolicy(const FilesDevicePolicy& policy, const std::string& peerID) {
        return permissions_.setPeerFilesPolicy(policy, peerID);
    }
    void revokeSessionFilesAccess(const std::string& peerID) { permissions_.revokeSessionFilesAccess(peerID); }
    bool sessionHoldsFilesGrant(const std::string& sessionID) const { return permissions_.sessionHoldsFilesGrant(sessionID); }
    bool arrangementAlwaysAllowed(const std::string& peerID) const { return permissions_.arrangementAlwaysAllowed(peerID); }
    // The device's stored policies, as the device page shows them.
    FilesDevicePolicy storedPeerFilesPolicy(const std::string& peerID) const { return FilesDevicePolicy::load(defaults_, peerID); }
    PeerInputRequestPolicy storedPeerInputPolicy(const std::string& peerID) const { return peerpolicy::inputPolicy(defaults_, peerID); }
    bool storedPeerLockScreenControl(const std::string& peerID) const {
        return peerpolicy::lockScreenControlAllowed(defaults_, peerID);
    }
    std::optional<IncomingSessionPeerPolicy> storedIncomingSessionPolicy(const std::string& peerID) const {
        return peerpolicy::incomingSessionPolicy(defaults_, peerID);
    }
    void setAlwaysAllowArrangement(bool alwaysAllow, const std::string& peerID, InputOrigin origin) {
        permissions_.setAlwaysAllowArrangement(alwaysAllow, peerID, origin);
    }
    // The sessions waiting for the owner's approval; each answer reaches `answerSessionApproval`.
    const std::shared_ptr<SessionApprovalPromptModel>& sessionApprovalPrompt() const { return sessionApprovalPrompt_; }
    // The question to the owner about a device asking for control; shown through `showControlRequestPanel`.
    const std::shared_ptr<InputControlRequestPromptModel>& inputControlPrompt() const { return inputRequests_.prompt(); }

    // Connecting. Refused (false) while this computer is a display, while a live session holds the
    // target's key, for an automatic connect to a device being paired, or when no sender can be made.
    using ConnectAttempt = velkora::ConnectAttempt;
    bool connect(ConnectAttempt request) { return connect_.connect(std::move(request)); }

    // Receivers that ask to be dialled back. Returns nothing when the computer must not dial, else
    // whether the session needs the local user's approval.
    void handleConnectRequest(const ConnectRequest& request) { consent_.handleConnectRequest(request); }
    std::optional<bool> admitReceiverRequest(const std::string& peerID, SessionInvitationIntent intent) {
        return consent_.admitReceiverRequest(peerID, intent);
    }
    ConnectRequestListener* connectRequestListener() const { return consent_.connectRequestListener(); }
    // The receivers the local network browser currently sees.
    const std::vector<BrowseResult>& discovered() const { return connect_.discovered(); }
    void setDiscovered(std::vector<BrowseResult> results) { connect_.setDiscovered(std::move(results)); }
    // One full result set of the receiver browser: published without this computer's own receiver, then
    // the dial requests ("cr" tokens) among them are answered and an automatic pass is planned.
    void handleBrowseResults(std::vector<BrowseResult> results);
    void handleReceiverDialRequests(const std::vector<BrowseResult>& results) { consent_.handleReceiverDialRequests(results); }
    // A person's (or a receiver's explicit) session start for a target.
    using ExplicitStart = velkora::ExplicitStart;
    ExplicitStart startExplicitSession(const ConnectionTarget& target, SessionRole initiator, bool needsApproval) {
        return connect_.startExplicitSession(target, initiator, needsApproval);
    }
    // "install:" + the peer when the target names one, else the target's session key.
    std::string identityKey(const ConnectionTarget& target) const { return connect_.identityKey(target); }
    bool isCurrentSession(const std::shared_ptr<DeviceSession>& session) const { return connect_.isCurrentSession(session); }
    AutoConnectPolicy& autoConnectPolicy() { return connect_.policy(); }
    // A device's pairing began or ended: while it runs no automatic connect reaches the device.
    void pairingStarted(const std::string& peerID) { connect_.pairingStarted(peerID); }
    void pairingEnded(const std::string& peerID) { connect_.pairingEnded(peerID); }

    // Sessions.
    const std::vector<std::shared_ptr<DeviceSession>>& sessions() const { return devices_.sessions(); }
    void addSession(std::shared_ptr<DeviceSession> session) { devices_.add(std::move(session)); }
    static void removeSession(const std::weak_ptr<SenderController*>& controller, const std::weak_ptr<DeviceSession>& session);
    std::vector<ActiveDisplayEntry> activeDisplays() const { return devices_.activeDisplays(); }
    std::shared_ptr<DeviceSession> session(const std::string& id) const { return devices_.session(id); }
    std::string toolbarStatus() const;
    // The phases of the active displays summed up: idle without any.
    CanonicalConnectionPhase connectionPhase() const {
        std::vector<CanonicalConnectionPhase> phases;
        for (const auto& entry : activeDisplays()) phases.push_back(entry.phase());
        return aggregatePhase(phases);
    }
    static bool canPauseOrResume(const DeviceSession& session);
    // The user's disconnect: no automatic reconnects to that device, and the session stops.
    void endSessionExplicitly(const std::shared_ptr<DeviceSession>& session) override;
    // The user's Disconnect All: every session ends as by its own Disconnect.
    void disconnectAll();
    // The user's reconnect of a failed session: removes it, lifts the device's suppression, connects again.
    void reconnectSession(const std::shared_ptr<DeviceSession>& session);
    bool autoReconnectSuppressed(const std::string& peerID) const { return connect_.autoReconnectSuppressed(peerID); }

    // Change announcements: observers run before the change is stored (so they defer their reading).
    using ObserverID = uint64_t;
    ObserverID observeWillChange(std::function<void()> observer);
    void unobserveWillChange(ObserverID id);
    size_t willChangeObserverCount() const { return willChangeObservers_.size(); }
    void willChange() override;

    // Start at login.
    bool startAtLoginEnabled() const { return shell_.startAtLoginEnabled(); }
    const std::optional<std::string>& startAtLoginStatusMessage() const { return shell_.startAtLoginStatusMessage(); }
    // The user's change of the toggle.
    void setStartAtLogin(bool enabled) { shell_.setStartAtLogin(enabled); }

    // Device rows and a person's presses.
    using DeviceEntry = SenderDeviceRows::DeviceEntry;
    std::vector<DeviceEntry> deviceEntries() const { return rows_.deviceEntries(); }
    // The row's peer, only when it is paired.
    std::optional<std::string> peerID(const DeviceEntry& entry) const { return rows_.peerID(entry); }
    // The Connect button: replaces an automatic attempt still waiting for admission, keeps a healthy
    // session, and otherwise starts an explicit one. False when the connect was refused.
    bool connectExplicitly(const ConnectionTarget& target) { return connect_.connectExplicitly(target); }
    // The default display mode chosen on the Displays page; Mirror without a physical display is refused
    // and every device is told so.
    void handleMirrorRequest(CaptureMode mode) { devices_.handleMirrorRequest(mode); }
    // The first live session whose identifiers meet the target's identity or session key.
    std::shared_ptr<DeviceSession> existingSession(const ConnectionTarget& target) const { return connect_.existingSession(target); }
    // The live session on a browse result's service, else any session tied to that service name.
    std::shared_ptr<DeviceSession> wifiSession(const BrowseResult& result) const { return connect_.wifiSession(result); }

    // Paired devices, one row each, in the trust store's order.
    using KnownDeviceConnection = SenderDeviceRows::KnownDeviceConnection;
    using KnownDeviceEntry = SenderDeviceRows::KnownDeviceEntry;
    std::vector<KnownDeviceEntry> knownDevices() const { return rows_.knownDevices(); }
    // Where a peer can be reached now: its first attached cable device (by UDID), else its local-network
    // result.
    std::optional<ConnectionTarget> knownDeviceTarget(const std::string& peerID) const {
        return rows_.knownDeviceTarget(peerID);
    }
    // The session a device row stands for: its cable key's, its cable device's, else its Wi-Fi result's.
    std::shared_ptr<DeviceSession> sessionForEntry(const DeviceEntry& entry) const { return rows_.sessionForEntry(entry); }
    // Connect with a chosen mode: a live session only changes mode; otherwise the mode is remembered for
    // the device (when it can be used) and an explicit attempt starts.
    void handleExplicitConnect(const ConnectionTarget& target, CaptureMode mode);
    // The Forget button: remembers the question and asks the owner to confirm.
    using ForgetConfirmation = DeviceForgetting::ForgetConfirmation;
    const std::optional<ForgetConfirmation>& pendingForget() const { return forgetting_.pendingForget(); }
    void requestForget(const std::string& peerID, const std::string& name) { forgetting_.requestForget(peerID, name); }
    // The owner's answer to the pending question; an answer about another peer is ignored.
    void forgetConfirmed(const std::string& peerID) { forgetting_.forgetConfirmed(peerID); }
    void forgetCancelled(const std::string& peerID) { forgetting_.forgetCancelled(peerID); }
    // Removes everything kept about a paired device: its pin, addresses, wake data, per-device settings,
    // cable links and live sessions. Each removal runs even when another one fails.
    void forgetDevice(const std::string& peerID) { forgetting_.forgetDevice(peerID); }
    // Older pairings of devices paired again, offered for removal.
    std::vector<KnownDeviceCleanup::Entry> knownDeviceCleanupCandidates() const { return forgetting_.cleanupCandidates(); }
    // Forgets those of `peerIDs` that are still offered, in the given order, when the request came from
    // this computer's own input; otherwise nothing is removed.
    void cleanUpKnownDevices(const std::vector<std::string>& peerIDs, InputOrigin origin) {
        forgetting_.cleanUp(peerIDs, origin);
    }

    // Cable devices: the watcher's list, the session of a device, moving a session onto the cable, and
    // keeping one session per device when it has a cable session and another one.
    std::vector<UsbmuxDevice> usbDevices() const { return connect_.usbDevices(); }
    std::shared_ptr<DeviceSession> usbSession(const UsbmuxDevice& device) const { return connect_.usbSession(device); }
    void migrateToUSB(const std::shared_ptr<DeviceSession>& session, const std::string& udid) {
        connect_.migrateToUSB(session, udid);
    }
    void reconcileUSBTwin() { connect_.reconcileUSBTwin(); }

    // Sessions whose receiver left the local network are checked this long after; one whose connection
    // is down by then ends.
    static constexpr Duration kWithdrawnReceiverGrace = std::chrono::seconds(3);
    void watchWithdrawnReceivers();

    // Automatic connection.
    using AutoConnectCandidate = velkora::AutoConnectCandidate;
    std::vector<AutoConnectCandidate> remoteAutoConnectTargets() const { return connect_.remoteAutoConnectTargets(); }
    void setAutoReconnectEnabled(bool enabled) { connect_.setAutoReconnectEnabled(enabled); }

    // Pairing advertisement and automatic connects.
    const std::unique_ptr<PairingListenerHandle>& pairingListener() const { return discovery_.pairingListener(); }
    // Makes and announces the pairing listener, unless this computer is a display.
    void startPairingListener();
    // A pass of automatic connection runs this long after the last of a burst of requests.
    static constexpr Duration kAutoConnectDebounce = SenderConnect::kAutoConnectDebounce;
    // The announcement of the pairing listener for `installID`: its name and TXT record (no port).
    ServiceAdvertisement makePairingAdvertisement(const std::string& installID) const { return discovery_.makePairingAdvertisement(installID); }
    std::optional<SenderSessionAdvertisement> makeSessionAdvertisement() const { return discovery_.makeSessionAdvertisement(); }
    // Announces the listener's record afresh (local-network access, console or session-label change).
    void updatePairingAdvertisement() override { discovery_.updatePairingAdvertisement(); }
    void lockStateReadabilityChanged() override { willChange(); }
    // The login session came to the console (true) or was switched out.
    void loginSessionChanged(bool onConsole) { loginWatch_.loginSessionChanged(onConsole); }
    // The lock monitor's change: every session's sender applies the new lock state to its input.
    void hostLockStateChanged(ScreenPrivacy privacy) { loginWatch_.hostLockStateChanged(privacy); }
    HostLockMonitor* lockMonitor() const { return loginWatch_.lockMonitor(); }
    // Receivers' pairing services on the local link, and the one of a peer.
    const std::vector<BrowseResult>& receiverPairingResults() const { return discovery_.receiverPairingResults(); }
    // False while the system's discovery service that finds devices on the local network is not running.
    bool discoveryServiceRunning() const { return discovery_.discoveryServiceRunning(); }
    void updatePairingServices(std::vector<BrowseResult> results) { discovery_.updatePairingServices(std::move(results)); }
    std::optional<ConnectionEndpoint> pairingService(const std::string& peerID) const { return discovery_.pairingService(peerID); }
    // One full result set of the QUIC-service browser, remembered as the receivers' QUIC hints.
    static void recordQUICHints(QUICDiscoveryHintStore& store, const std::vector<BrowsedService>& results) {
        SenderDiscovery::recordQUICHints(store, results);
    }
    void scheduleAutoConnect() { connect_.scheduleAutoConnect(); }
    // Drops the automatic-connect pass that is planned and has not run yet.
    void cancelAutoConnectPass() { connect_.cancelAutoConnectPass(); }

    // Closed lid and keep-available.
    ClosedLidAvailabilityModel& closedLidModel() { return availability_.closedLidModel(); }
    ClosedLidActionGate& closedLidActionGate() { return availability_.closedLidActionGate(); }
    ClosedLidState closedLidState() const { return availability_.closedLidState(); }
    const std::optional<ClosedLidNotice>& closedLidNotice() const { return availability_.closedLidNotice(); }
    void refreshClosedLidState() { availability_.refreshClosedLidState(); }
    // One change of the closed-lid setting ("enable", "restore", "external restore"): run on the closed-lid
    // queue and published on the main actor; ignored while another change is under way.
    void runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)> action) {
        availability_.runClosedLidAction(std::move(label), std::move(action));
    }
    bool closedLidPreventedSleepBeforeAction() const { return availability_.closedLidPreventedSleepBeforeAction(); }
    // What the closed-lid settings row reads and asks.
    ClosedLidAvailabilityRow::Host& closedLidRowHost() { return availability_; }
    KeepHostAvailableAssertion& keepAvailableAssertion() { return availability_.keepAvailableAssertion(); }
    bool keepHostAvailableRequested() const { return settings_.values().keepHostAvailableRequested; }
    void setKeepHostAvailableRequested(bool requested) { availability_.setKeepHostAvailableRequested(requested); }
    void applyKeepHostAvailable() { availability_.applyKeepHostAvailable(); }
    bool keepHostAvailableActive() const { return availability_.keepHostAvailableActive(); }
    void setKeepHostAvailableActive(bool active) { availability_.setKeepHostAvailableActive(active); }

    // Settings window and the quit-time sleep question.
    void openSettingsWindow(bool withWhatsNew) { shell_.openSettingsWindow(withWhatsNew); }
    void askToRestoreSleepBeforeQuit() { availability_.askToRestoreSleepBeforeQuit(); }

    std::weak_ptr<SenderController*> weakSelf() const { return self_; }

private:
    // The role's effects on the sender side.
    void endSenderSessions() override;
    void withdrawSenderAdvertisement() override;
    void advertiseSender() override { startPairingListener(); }
    void resumeSender() override { scheduleAutoConnect(); }
    void receiversBrowsed(std::vector<BrowseResult> results) override { handleBrowseResults(std::move(results)); }
    // What the device sessions ask of the controller.
    void sessionsChanged(const std::vector<std::shared_ptr<DeviceSession>>& sessions) override;
    void sessionLeaving(const DeviceSession& session) override {
        connect_.sessionLeaving(session);
        sessionApprovalPrompt_->withdraw(session.invitation.id);
        inputRequests_.sessionRemoved(session.id);
    }
    void reconnect(const ConnectionTarget& target, std::optional<SessionContinuation> continuation) override {
        connect_.reconnect(target, std::move(continuation));
    }
    bool isDisplay() const override { return shell_.roleState().receiverEnabled; }
    // One pass of automatic connection over the devices in reach (USB, the local link), in priority order.
    void considerAutoConnect() override { connect_.considerAutoConnect(); }
    void forEachSender(const std::function<void(SessionSender&)>& step) const override { devices_.forEachSender(step); }
    std::vector<KnownDeviceCleanup::Entry> pairedDeviceRows() const override;
    void askLocalApproval(PendingSessionApproval approval) override { sessionApprovalPrompt_->add(std::move(approval)); }
    void requestApprovalMode(const std::string& invitationID, CaptureMode mode) override {
        sessionApprovalPrompt_->setMode(invitationID, mode == CaptureMode::extend ? "extend" : "mirror");
    }
    void inputControlRequested(const DeviceSession& session, InputRequestReply reply) override {
        inputRequests_.requested({session.id, session.deviceID, session.name}, std::move(reply));
    }
    void inputControlWithdrawn(const DeviceSession& session) override { inputRequests_.withdrawn(session.id); }
    void inputControlCarried(const DeviceSession& session) override;
    void allowControlForSession(const std::string& sessionID) override {
        if (auto s = devices_.session(sessionID)) s->controlAllowedForSession = true;
    }
    bool controlAllowedForSession(const std::string& sessionID) const override {
        auto s = devices_.session(sessionID);
        return s && s->controlAllowedForSession;
    }
    void endSessionControlGrants() override { devices_.endControlForSessions(); }
    void deviceRequested(const std::shared_ptr<DeviceSession>& session, const OwnerRequest& request) override {
        deviceRequests_.handle(session, request);
    }
    void invitationRefused(const DeviceSession& session) override { sessionApprovalPrompt_->withdraw(session.invitation.id); }
    bool inputSwitchedOn() const override { return settings_.values().allowInput; }
    bool screenUnlocked() const override { return loginWatch_.screenUnlocked(); }
    bool onConsole() const override { return loginWatch_.onConsole(); }
    bool storeInputPolicy(const std::string& peerID, PeerInputRequestPolicy policy) override {
        return setPeerInputPolicy(policy, peerID);
    }
    bool isCurrentSession(const std::string& sessionID) const override {
        auto session = devices_.session(sessionID);
        return session && connect_.isCurrentSession(session);
    }
    void dropSessionApprovals(const std::string& peerID) override { sessionApprovalPrompt_->removeAll(peerID); }
    bool lockScreenHandoffMatches(const std::string& peerID) const override { return lockScreenHandoffs_.matches(peerID); }
    void discardLockScreenHandoff(const std::string& peerID) override { lockScreenHandoffs_.discard(peerID); }
    bool redeemLockScreenHandoff(const std::string& sessionID, const std::string& peerID) override;

    UserDefaults& defaults_;
    ApplicationHost& host_;
    Scheduler& main_;
    Services services_;
    SenderSettingsStore settings_;
    HostAvailability availability_;
    AppShellState shell_;
    SenderDiscovery discovery_;
    SenderDevices devices_;
    SenderConnect connect_;
    SessionConsent consent_;
    DevicePermissions permissions_;
    SenderDeviceRows rows_;
    DeviceForgetting forgetting_;
    LoginSessionWatch loginWatch_;
    std::shared_ptr<SessionApprovalPromptModel> sessionApprovalPrompt_;
    InputControlRequests inputRequests_;
    LockScreenHandoffs lockScreenHandoffs_{defaults_, loginWatch_, main_, services_.pinnedKeyOf};
    DeviceRequests deviceRequests_{devices_, settings_, lockScreenHandoffs_};

    std::vector<std::pair<ObserverID, std::function<void()>>> willChangeObservers_;
    ObserverID nextObserver_ = 1;
    std::shared_ptr<SenderController*> self_;
};

}  // namespace velkora
