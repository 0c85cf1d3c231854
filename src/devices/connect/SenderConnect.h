#pragma once
// Connecting to devices (main actor): making a device session and its sender for a target, carrying the
// sender's reports back to the session, the bookkeeping of automatic connection (the debounced pass over
// the devices in reach, by cable, on the local link or at a saved remote address), a person's explicit
// connects, and moving a session onto the cable of its device. The receivers the local network browser
// sees are kept here as the devices in reach there.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clipboard/ClipboardHub.h"
#include "devices/connect/AutoConnectPolicy.h"
#include "devices/connect/ConnectionTarget.h"
#include "devices/sessions/DeviceSession.h"
#include "devices/consent/InputControlRequests.h"
#include "devices/settings/SenderRoleSettings.h"
#include "displays/arrangement/DisplayArrangementPanelPresenter.h"
#include "files/FilesConsentOwner.h"
#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/usbmux/Usbmux.h"
#include "receiver/invitations/SessionInvitations.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/session/SenderStatusSink.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

class SenderDevices;
class SenderSettingsStore;

// What a new session's sender is made from.
struct NewSenderSession {
    ConnectionTarget target;
    SenderTransport transport;
    std::string sessionID;
    std::string name;
    DeviceDisplayAssignment assignment;
    bool desiredVideoEnabled = true;
    bool autoReconnectEnabled = true;
    StreamingProfile streamingProfile = StreamingProfile::performance;
    std::optional<int> customFPS;
    StreamingPriority streamingPriority = StreamingPriority::balanced;
    CodecPreference codecPreference = CodecPreference::automatic;
    StreamQuality quality = StreamQuality::best;
    StreamingMode streamingMode = StreamingMode::automatic;
    ExtendDisplayShapePreference extendShapePreference;
    SessionInvitation invitation;
    bool needsSenderApproval = false;
    // The serial of the session's virtual displays, and the offset stored after the device last asked
    // for a new identity.
    uint32_t displaySerial = 1;
    uint32_t displaySerialBump = 0;
    // The receiver is known to be asleep: the sender waits for it to wake.
    bool awaitingWake = false;
};

// The handlers the controller installs on a new session's sender: its whole status sink, the hello, the
// trust failure and the welcome, and the transport's route reports. Every one runs on the main actor.
struct SenderHandlers {
    SenderStatusSink sink;
    std::function<void(const DeviceHello&)> onHello;
    std::function<void(const std::string&)> onTrustFailure;
    std::function<void()> onWelcomed;
    std::function<void(std::optional<ConnectionRoute>)> onTransportPath;
    std::function<void(std::optional<ConnectionPathDescription>)> onTransportPathDescription;
    // The sender's start ended with an error other than a cancellation.
    std::function<void(const Error&)> onStartFailed;
    // A "clip" message of the device on connection `generation`, with the way to answer on that connection.
    std::function<void(uint64_t generation, std::string message, ClipboardPeerRef::Send send)> clipboard;
    // The device asks for control of this computer (`asked`) or withdraws its request; `reply` answers
    // on the connection and request it came with.
    std::function<void(bool asked, InputRequestReply reply)> inputRequest;
    // The device asks for this computer's files; the answer goes back through the request's closures.
    std::function<void(FilesConsentRequest request)> filesConsent;
    // The device's display arrangement waits for the owner (`names`: the displays' names); `done` answers
    // it at most once. Then the question of `token` is withdrawn.
    std::function<void(const DisplayArrangementConfirmationRequest& question, const std::map<DisplayID, std::string>& names,
                       DisplayArrangementConfirming::Completion done)>
        confirmArrangement;
    std::function<void(uint64_t token)> dismissArrangement;
};

// The status of a connect a person asked for whose receiver did not say hello in time: what to check,
// then the last status the session showed unless it had none yet.
std::string explicitConnectTimeoutStatus(const std::string& name, const std::string& lastStatus);

// The serial of the virtual displays of session `key`: 32-bit FNV-1a over its UTF-8 bytes, 1 for 0.
uint32_t displaySerialForKey(const std::string& key);

// How good a route is, lower better: the cable, then the local link, then a remote address, then a relay.
int routeRank(ConnectionRoute route);
// The route a connect to `target` will take; `relayPorts` tells a loopback port of the relay routes.
ConnectionRoute expectedRoute(const ConnectionTarget& target, const std::function<bool(uint16_t)>& relayPort);

// One connect: refused while this computer is a display, while a live session holds the target's key,
// for an automatic connect to a device being paired, or when no sender can be made.
struct ConnectAttempt {
    ConnectAttempt(ConnectionTarget target, std::string logicalID, AutoConnectPolicy::Attempt attempt)
        : target(std::move(target)), logicalID(std::move(logicalID)), attempt(std::move(attempt)) {}
    ConnectionTarget target;
    std::string logicalID;
    AutoConnectPolicy::Attempt attempt;
    bool explicitConnect = false;
    std::optional<SessionContinuation> continuation;
    SessionRole initiator = SessionRole::sender;
    bool needsApproval = false;
    bool awaitingWake = false;
};

// A person's (or a receiver's explicit) session start for a target.
enum class ExplicitStart { absorbed, started, refused };

// A device in reach for an automatic connect.
struct AutoConnectCandidate {
    ConnectionTarget target;
    std::string logicalID;
    std::set<std::string> identifiers;  // the identity key and the session key
    int priority = 0;                   // 0 USB, 1 local link, 2 stored remote address
};

// The device a session is for: the one its hello named, else the one it was meant for, else its peer.
std::string sessionPeer(const DeviceSession& session);

// What connecting asks of its owner.
class SenderConnectOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;
    // Whether this computer is used as a display now (no sender sessions then).
    virtual bool isDisplay() const = 0;
    // Ends a session as the user's disconnect does: no automatic reconnects to its device.
    virtual void endSessionExplicitly(const std::shared_ptr<DeviceSession>& session) = 0;
    // A session waits for this computer's owner to let the device in.
    virtual void askLocalApproval(PendingSessionApproval approval) = 0;
    // The device asked for `mode` while its session waits for the owner (the approval of `invitationID`).
    virtual void requestApprovalMode(const std::string& invitationID, CaptureMode mode) = 0;
    // The session's device asks for control of this computer, or withdraws its request.
    virtual void inputControlRequested(const DeviceSession& session, InputRequestReply reply) = 0;
    virtual void inputControlWithdrawn(const DeviceSession& session) = 0;
    // The session's new connection was let in while its device held control on the last one: it is given
    // back where a request would be granted without asking and nothing stands against it now.
    virtual void inputControlCarried(const DeviceSession& session) = 0;
    // The session's device asks for another display mode, mirrored display, video switch, streaming
    // profile or priority.
    virtual void deviceRequested(const std::shared_ptr<DeviceSession>& session, const OwnerRequest& request) = 0;
    // The session's invitation was refused: its approval, if one waits, is dropped unanswered.
    virtual void invitationRefused(const DeviceSession& session) = 0;
    // Whether the device holds a lock-screen control hand-off that would be redeemed now.
    virtual bool lockScreenHandoffMatches(const std::string& peerID) const = 0;

protected:
    ~SenderConnectOwner() = default;
};

class SenderConnect {
public:
    struct Services {
        // Told at the start of every automatic-connection pass.
        std::function<void()> autoConnect;
        // Makes the sender of a new session with its handlers installed; nothing when it cannot be made.
        std::function<std::shared_ptr<SessionSender>(const NewSenderSession&, SenderHandlers)> makeSender;
        // The route to a receiver on the local link or a paired peer afar; none when it cannot be dialled.
        std::function<std::optional<SenderTransport>(const ConnectionTarget&)> networkTransport;
        // The TLS of a dial to a paired peer (this computer's identity, created when missing, and the
        // peer's pin); none when the peer is not pinned.
        std::function<std::optional<TLSSessionConfig>(const std::string& peerID)> tlsFor;
        // Whether senders can dial a device over its cable; without it no cable target has a route.
        bool dialsCable = false;
        // Whether a loopback port belongs to the relay routes.
        std::function<bool(uint16_t port)> isRelayPort;
        // Pairs the device on cable `udid` that named itself `peerID` in a session's hello.
        std::function<void(const std::string& udid, const std::string& peerID)> pairOverCable;
        // Whether the trust store holds a pin for the peer.
        std::function<bool(const std::string& peerID)> isPinned;
        // Whether a saved or reported remote endpoint of the peer can be dialled.
        std::function<bool(const std::string& peerID)> hasRemoteEndpoint;
        // The peers for which a remote endpoint is stored.
        std::function<std::vector<std::string>()> remoteEndpointPeers;
        // The devices the USB watcher sees attached; none: no cable devices.
        std::function<std::vector<UsbmuxDevice>()> usbDevices;
        // A session welcomed its device (the privacy shield covers this computer for it).
        std::function<void(const std::string& peerID, bool remote)> deviceWelcomed;
        // Shares the clipboard with the sessions' devices; none: their "clip" messages go unanswered.
        ClipboardHub* clipboard = nullptr;
        // Takes the files questions of a session out of the owner's panel, unanswered.
        std::function<void(const std::string& sessionID)> withdrawFilesRequests;
        // Answers the devices' questions for this computer's files; none: they wait unanswered.
        std::shared_ptr<FilesConsentOwner> filesConsent;
        // Asks the owner before a device moves the displays; none: every such question is answered
        // "unavailable".
        DisplayArrangementPanelPresenter* arrangementPanel = nullptr;
    };

    // A pass of automatic connection runs this long after the last of a burst of requests.
    static constexpr Duration kAutoConnectDebounce = std::chrono::milliseconds(500);
    // How long a connect a person asked for waits for the receiver's hello.
    static constexpr Duration kExplicitConnectLimit = std::chrono::seconds(45);

    // The pinned peers with their labels, which name the devices reached at a remote address.
    using PinnedPeers = std::function<std::vector<std::pair<std::string, std::string>>()>;

    // Reads the known receivers and the auto-reconnect switch from the settings.
    SenderConnect(SenderConnectOwner& owner, SenderDevices& devices, SenderSettingsStore& settings, Scheduler& main,
                  Services services, PinnedPeers pinnedPeers);
    ~SenderConnect();
    SenderConnect(const SenderConnect&) = delete;
    SenderConnect& operator=(const SenderConnect&) = delete;

    // Keeps the known receivers (with those merged in from older keys) under the current key.
    void rememberKnownReceivers();

    bool connect(ConnectAttempt request);
    // Dials a target again with a fresh attempt, unless a live session holds its key.
    void reconnect(const ConnectionTarget& target, std::optional<SessionContinuation> continuation);
    ExplicitStart startExplicitSession(const ConnectionTarget& target, SessionRole initiator, bool needsApproval);
    // A new attempt for a person's connect: lifts the target's suppression and keeps the prior session's attempt.
    AutoConnectPolicy::Attempt beginExplicitAttempt(const ConnectionTarget& target);
    bool connectExplicitly(const ConnectionTarget& target);
    // Removes (and answers true for) an automatic attempt still waiting for admission.
    bool shouldKeepExistingSession(const std::shared_ptr<DeviceSession>& candidate);
    std::string identityKey(const ConnectionTarget& target) const;
    bool isCurrentSession(const std::shared_ptr<DeviceSession>& session) const;
    std::shared_ptr<DeviceSession> existingSession(const ConnectionTarget& target) const;

    AutoConnectPolicy& policy() { return autoConnectPolicy_; }
    // While `peerID` is being paired no automatic connect reaches it.
    void pairingStarted(const std::string& peerID) { autoConnectPolicy_.pairingIdentifiers.insert("install:" + peerID); }
    void pairingEnded(const std::string& peerID) { autoConnectPolicy_.pairingIdentifiers.erase("install:" + peerID); }
    // The session leaves: its attempt ends unless a newer one has been recorded since.
    void sessionLeaving(const DeviceSession& session);
    // No automatic reconnects under these identifiers until their device connects again or leaves reach.
    void suppress(const std::set<std::string>& identifiers);
    // The session ended for good: its device is no longer dialled when this program starts again.
    void endServing(const DeviceSession& session);
    void liftSuppression(const std::string& peerID) { autoConnectPolicy_.suppressedIdentifiers.erase(peerID); }
    bool autoReconnectSuppressed(const std::string& peerID) const { return autoConnectPolicy_.suppressedIdentifiers.contains(peerID); }

    void scheduleAutoConnect();
    void cancelAutoConnectPass();
    void considerAutoConnect();
    std::vector<AutoConnectCandidate> remoteAutoConnectTargets() const;
    void setAutoReconnectEnabled(bool enabled);

    const std::vector<BrowseResult>& discovered() const { return discovered_; }
    void setDiscovered(std::vector<BrowseResult> results);
    std::vector<UsbmuxDevice> usbDevices() const { return services_.usbDevices ? services_.usbDevices() : std::vector<UsbmuxDevice>{}; }
    std::shared_ptr<DeviceSession> wifiSession(const BrowseResult& result) const;
    std::shared_ptr<DeviceSession> usbSession(const UsbmuxDevice& device) const;
    // Moves a live session onto the cable of device `udid`; nothing when it is on a cable already or no
    // route over the cable can be built.
    void migrateToUSB(const std::shared_ptr<DeviceSession>& session, const std::string& udid);
    // Moves a Wi-Fi session whose device came on a cable there, and ends the second session of a device
    // that has one on the cable.
    void reconcileUSBTwin();
    // Where a connect to `target` dials: none without a pin, an identity or an address.
    std::optional<SenderTransport> makeTransport(const ConnectionTarget& target) const;
    std::string targetName(const ConnectionTarget& target) const;

private:
    NewSenderSession newSenderSession(const ConnectAttempt& request, const std::string& key, const std::string& name,
                                      const DeviceDisplayAssignment& assignment, const SessionInvitation& invitation,
                                      bool needsApproval) const;
    SenderHandlers handlersFor(const std::shared_ptr<DeviceSession>& session);
    // The handlers of the ways a session ends.
    void addEndingHandlers(SenderHandlers& handlers, const std::weak_ptr<DeviceSession>& session);
    void sessionAsleep(const std::shared_ptr<DeviceSession>& session);
    void startFailed(const std::shared_ptr<DeviceSession>& session, const Error& error);
    void armExplicitConnectWatchdog(const std::shared_ptr<DeviceSession>& session);
    void handleHello(const std::shared_ptr<DeviceSession>& session, const DeviceHello& hello);
    void askOwnerOnce(DeviceSession& s, const DeviceHello& hello);
    void invitationRefused(DeviceSession& s, SessionInvitationResult result);
    void honorRequestedMode(const std::shared_ptr<DeviceSession>& session, const std::optional<std::string>& requested);
    void migrateSession(const std::shared_ptr<DeviceSession>& session, const ConnectionTarget& target, SenderTransport transport);
    // Ends a connect that made no session: its attempt goes unless a newer one was recorded since.
    bool refuse(const AutoConnectPolicy::Attempt& attempt);
    ConnectionRoute sessionRoute(const DeviceSession& session) const;
    bool matchesCableDevice(const BrowseResult& result, const UsbmuxDevice& device) const;
    std::optional<std::string> installIDOf(const std::string& udid) const;

    SenderConnectOwner& owner_;
    SenderDevices& devices_;
    SenderSettingsStore& settings_;
    Scheduler& main_;
    Services services_;
    PinnedPeers pinnedPeers_;
    AutoConnectPolicy autoConnectPolicy_;
    Timer autoConnectWork_;
    std::vector<BrowseResult> discovered_;
    std::shared_ptr<SenderConnect*> self_;
};

}  // namespace velkora
