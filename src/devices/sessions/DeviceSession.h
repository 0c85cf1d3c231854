#pragma once
// The computer's record of one session to one receiver: what the views show, what the receiver said
// about itself, and the sender that runs the stream. Main actor only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "devices/connect/AutoConnectPolicy.h"
#include "devices/connect/ConnectionTarget.h"
#include "devices/sessions/SessionInvitation.h"
#include "displays/modes/DeviceDisplayAssignment.h"
#include "displays/virtual/ExtendDisplayShape.h"
#include "transport/policy/TransportProtocolSelector.h"
#include "wire/AppGestureCommands.h"
#include "wire/ReceiverUIPreferences.h"
#include "wire/StreamStateMessages.h"
#include "platform/lock/LockScreenAdmission.h"
#include "shell/ConnectionPhase.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

class AdaptiveStreamingMonitor;
class StreamDiagnosticsRecorder;

// What the controller asks of a device session's sender. Every call returns at once; the work runs on
// the sender's own queue, and completions come back on the main actor.
class SessionSender {
public:
    virtual ~SessionSender() = default;
    // What the session's adaptive streaming has sent and planned, for the streaming page's usage rows
    // (any thread); none for a sender without adaptive streaming.
    virtual const AdaptiveStreamingMonitor* adaptiveMonitor() const { return nullptr; }
    // The session's diagnostics recorder (any thread; it has its own lock); none for a sender without one.
    virtual StreamDiagnosticsRecorder* diagnostics() const { return nullptr; }
    // Starts dialing the device.
    virtual void start() = 0;
    // Stops the stream for good.
    virtual void stop() = 0;
    // Announces "closing" to the device; `completion` runs once, after the send or after a fallback.
    virtual void disconnect(std::function<void()> completion) = 0;
    // The user's pause and resume of the capture, and the user's reconnect of a live session.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void reconnectManually() = 0;
    // Tells the device the invitation it has not yet answered is withdrawn.
    virtual void cancelSessionInvite() {}
    // Tells the device whether to show its control tray and its keyboard button.
    virtual void setReceiverUIControls(bool /*trayEnabled*/, bool /*keyboardButtonEnabled*/) {}
    // Tells the device the preferences present in `update` (a "receiverUI" message).
    virtual void sendReceiverUIPreferences(const ReceiverUIPreferenceUpdate& /*update*/) {}
    // The owner's Extend shape and frame-rate cap for the device: the sender takes each once the device's
    // hello has arrived and reports the value in force back through its status.
    virtual void applyExtendShapePreference(const ExtendDisplayShapePreference& /*preference*/) {}
    virtual void applyMaxFPSPreference(bool /*enabled*/, int /*maxFPS*/) {}

    // Whether the device holds the input grant now (read under the sender's lock).
    virtual bool holdsInputGrant() const = 0;
    virtual void setDesiredVideoEnabled(bool enabled) = 0;
    // Records video off, applies it, then runs `completion`.
    virtual void turnVideoOffThen(std::function<void()> completion) = 0;
    virtual void stopCapture(std::function<void()> completion) = 0;
    virtual void sendInputReset() = 0;
    virtual void sendAllowInputState() = 0;
    virtual void setLockScreenPermit(PeerInputRequestPolicy policy, bool lockScreenAllowed, bool handoffMatches) = 0;
    // The local user's answer to a session that waits for approval.
    virtual void resolveSenderApproval(bool approved) = 0;
    virtual void resendDisplayModeState() = 0;
    // Sends the device the streaming profile and priority in force again (after a request left them).
    virtual void resendStreamingState() {}
    virtual void sendMirrorUnavailable() = 0;
    // Moves the session to another route: the sender dials it and keeps the session.
    virtual void switchTransport(SenderTransport transport) = 0;
    // The device's QUIC or TCP choice changed: a live connection moves to the protocol it now asks for.
    virtual void applyTransportPreference(NetworkTransportPreference /*preference*/) {}
    // The auto-reconnect switch changed: a sender waiting to redial with it off gives up and ends.
    virtual void cancelAutomaticRetry(bool /*autoReconnectEnabled*/) {}
    // The receiver's service is gone from the local network: ends the session if its connection is down too.
    virtual void endWhenReceiverGone() {}
    // The device knocked while the session waits to redial it: the redial comes now.
    virtual void redialNow() {}
    // This login session was switched out: lets go of all held input and withdraws the input grant.
    virtual void revokeInputGrant() {}
    // Gives the device control on its connection as it stands, unasked: control the owner allowed for the
    // session, which the device held before the connection was made again.
    virtual void grantCarriedControl() {}
    // The computer's screen locked (true) or unlocked: the sender resets its input and tells the device.
    virtual void resetInputState(bool /*locked*/) {}
    // The owner took back what the device was allowed of this computer's files for the session alone: its
    // current files access ends and the device is told.
    virtual void revokeFilesAccess() {}
    // The owner's standing for the device's display arrangements changed: a pending arrangement no longer
    // allowed is denied, an applied one reverted.
    virtual void recheckDisplayArrangement() {}
};

struct DeviceSession {
    std::string id;         // the target's session key
    std::string logicalID;  // the identity under which the device is tracked across routes
    std::optional<std::string> intendedPeerID;
    std::optional<AutoConnectPolicy::Attempt> attempt;
    std::optional<ConnectionTarget> target;
    std::string peerID;  // the device's identifier; automatic reconnects are suppressed by it
    std::string name;
    std::string status = "Starting\u2026";
    std::optional<ConnectionRoute> route;
    std::optional<ConnectionPathDescription> pathDescription;
    CaptureMode mode = CaptureMode::extend;
    DeviceDisplayAssignment displayAssignment;
    std::optional<std::string> displayModeNotice;
    CaptureLifecyclePhase capturePhase = CaptureLifecyclePhase::stopped;
    bool failed = false;
    bool awaitingApproval = false;
    bool videoActive = false;
    bool audioActive = false;
    int64_t videoWidth = 0;
    int64_t videoHeight = 0;
    int64_t videoFPS = 0;
    int64_t framesSent = 0;
    double mbps = 0;
    std::optional<NetworkTransportProtocol> networkProtocol;
    bool sessionInputGranted = false;
    // The owner allowed the device control for this session ("Allow for This Session"): its later
    // requests are granted without asking, and control it holds comes back by itself on the session's new
    // connections and in its restarts (another mode, another route). It ends when the owner revokes the
    // device's control, turns input off or makes the device never ask, when this computer locks or its
    // login session leaves the console, and with the session itself.
    bool controlAllowedForSession = false;
    // The device holds control as it last asked: granted, and not given back by the device since.
    bool controlHeld = false;
    ExtendDisplayShapePreference extendShapePreference;
    ReceiverMaxFPSPreference maxFPSPreference;
    bool allowInput = false;
    bool authenticated = false;  // the application handshake is done
    std::optional<std::string> deviceID;  // from the receiver's hello
    std::optional<std::string> deviceKind;  // from the receiver's hello ("Mac"); not its name
    // What the receiver's hello said of itself and of its user's choices there.
    int64_t receiverProtocolVersion = 1;
    std::optional<int64_t> receiverMaxFPS;
    bool receiverTrayEnabled = true;
    bool receiverKeyboardButtonEnabled = true;
    bool receiverFunctionTrayEnabled = true;
    std::string receiverInputMode = "direct";
    double receiverTrackpadSensitivity = 1.0;
    bool receiverHapticsEnabled = true;
    bool receiverAvoidNotch = true;
    std::string receiverPinchTarget = "viewport";
    std::string receiverRotateTarget = "viewport";
    bool receiverSnapRotation = true;
    AppGestureCommands receiverAppGestureCommands = AppGestureCommands::standard();
    int64_t receiverAVSyncOffsetMs = 0;
    bool receiverPreferencesReported = false;  // the hello carried the device's own settings
    bool usbPairingAttempted = false;
    bool onUSB = false;
    std::optional<std::string> usbUDID;
    std::optional<std::string> wifiServiceName;
    SessionInvitation invitation = SessionInvitation::fresh(SessionRole::sender, SessionInvitationIntent::automatic);
    bool isContinuation = false;
    bool awaitingLocalApproval = false;
    bool approvalPromptPresented = false;  // the owner was asked about this session
    bool invitationAdmitted = false;
    // How the invitation stands while it is not yet admitted; cleared once it is.
    std::optional<SessionInvitationProgress> invitationProgress;
    std::shared_ptr<SessionSender> sender;

    // The route's name ("USB", "LAN", ...), "Thunderbolt" for a direct cable on that route; none without a route.
    std::optional<std::string> connectionRouteLabel() const;
    // `status`, then " · " and the route label when there is a route.
    std::string statusLine() const;
    // The logical ID and the session key, plus the device, USB and Wi-Fi identities when known.
    std::set<std::string> identifiers() const;
    // What the session carries into a restart: nothing once it failed; an admitted invitation goes on as
    // an automatic one, so the device is not asked again; the owner's control for the session goes on.
    std::optional<SessionContinuation> continuation() const;
};

}  // namespace velkora
