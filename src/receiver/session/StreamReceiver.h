#pragma once
// The receiver role's session: the one object that turns this computer into a display for a sender. It
// routes; its parts keep their own state: the listeners and pairing (ReceiverListening), what the sender
// reports about itself (ReceiverSenderReports), the hold on the session connection (the pipeline actor),
// the invitations, and the senders of hello, pings, key-frame and input requests. The facts several parts
// read (the adopted generation and the sender it proved to be) are kept here and changed only by the
// session's transitions: adopting a connection, a connection ready, the session's end.
//
// Threads: construction, the published state and the input messages live on the main actor; everything
// that touches the session connection runs on the receiver's queue ("receiver.video"). Queued work
// reaches this object only through a weak reference, so work that arrives after it is gone does nothing.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "adaptive/ReceiverAdaptiveState.h"
#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "platform/power/DeviceConditions.h"
#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "receiver/reconnect/AutoReconnectPolicy.h"
#include "receiver/session/ConnectionPathDescriber.h"
#include "receiver/control/KeyframeRequester.h"
#include "receiver/session/ReceiverMediaSink.h"
#include "receiver/session/ReceiverSessionCloser.h"
#include "receiver/reconnect/ReceiverConnectRequestSender.h"
#include "receiver/control/ReceiverControlDispatcher.h"
#include "receiver/reconnect/ReceiverManualConnect.h"
#include "receiver/session/ReceiverPipelineActor.h"
#include "receiver/media/FramePipelineSyncState.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/hello/ReceiverHello.h"
#include "receiver/control/ReceiverInputMessages.h"
#include "receiver/control/ReceiverPing.h"
#include "receiver/control/ReceiverRemoteEndpoints.h"
#include "receiver/control/ReceiverSenderRequests.h"
#include "receiver/listeners/ReceiverListening.h"
#include "receiver/session/ReceiverPublished.h"
#include "receiver/control/ReceiverSenderReports.h"
#include "receiver/session/ReceiverSessionFacts.h"
#include "receiver/invitations/ReceiverSessionInvitations.h"
#include "receiver/invitations/SessionInvitations.h"
#include "receiver/reconnect/ReconnectContext.h"
#include "receiver/session/ReceiverMediaAdmissionGate.h"
#include "workspace/client/events/WorkspaceEventSink.h"

namespace velkora {

struct StreamReceiverSettings {
    std::string deviceKind = kComputerDeviceKind;
    std::string fallbackServiceName;
    std::optional<int> maxEncodeWide;
    std::optional<int> maxEncodeHigh;
    std::optional<int> maxFPS;
    std::string installID;  // the receiver's peer identifier
    std::string advertisedName;
    bool separateReceiverRole = false;
    // This computer's own sender identifiers, left out of the nearby senders the settings list.
    std::set<std::string> ownSenderInstallIDs;
};

// The real services the receiver works with, made once by the program (or a test) and passed in.
struct StreamReceiverServices {
    std::shared_ptr<Scheduler> queue;  // the receiver's own serial queue
    Executor* main = nullptr;          // the main actor
    UserDefaults* defaults = nullptr;
    TrustStore* trust = nullptr;       // the receiver role's trust store
    const NetworkInterfaces* interfaces = nullptr;
    MeteredStatusReader* metered = nullptr;
    RelayRoutes* relays = nullptr;
    const HostToHostCableInterfaceChecking* cables = nullptr;
    SerialQueue* network = nullptr;                   // where listener and connection sockets run
    std::shared_ptr<ServiceAdvertiser> advertiser;    // local-link announcements; none: not announced
    ReceiverMediaSink* media = nullptr;               // the media pipeline; none: media is not read
    ReceiverListenAddress mediaListenAt;              // TLS over TCP (port 9001)
    uint16_t quicPort = kQUICReceiverPort;            // 0 picks a free port (tests)
    std::shared_ptr<PairingPromptModel> pairingPrompt;  // the receiver role's prompt; none: no pairing listener
    ReceiverListenAddress pairingListenAt{"::", 9002};
    // Shows the owner the prompt's pending pairing (the pairing panel); none: the prompt is answered elsewhere.
    std::function<void(const std::shared_ptr<PairingPromptModel>&)> presentPairingPrompt;
    // The saved address at which a paired sender can be knocked on; none: knocks cannot be sent.
    ReceiverConnectRequestSender::EndpointLookup remoteEndpoints;
    ReceiverConnectRequestSender::RelayDial relayKnock;  // empty: knocks never go through the relay
    // Whether the local network shows the sender right now; none: never. Unused when `browser` is set.
    std::function<bool(const std::string& peer)> senderVisibleLocally;
    // Browses for senders nearby; none: not browsed.
    std::shared_ptr<ServiceBrowser> browser;
    // Finds where a sender nearby listens for pairing; none: this receiver cannot pair with one.
    ServiceResolver* resolver = nullptr;
    // Whether a sender too old to send invitations may start a session unasked; none: never.
    std::function<bool(const std::string& peer)> admitsUnaskedSession;
    // The per-sender session policies and the automatic-allow setting; none: no policy, not allowed.
    ReceiverSessionInvitations::Policies sessionPolicies;
    // Watches the network while remote recovery runs; none: network changes bring no knock forward.
    std::function<std::unique_ptr<PathMonitor>()> makePathMonitor;
    // Where the media reader stamps the bytes it reads, for the watchdog; none: the receiver makes its own.
    std::shared_ptr<FramePipelineSyncState> framePipelineSync;
    // The sender's pointer messages ("cursor", "cursorImg"), on the receiver's queue; none: dropped.
    std::function<void(const nlohmann::json& message)> pointerMessages;
    // What the receiver reports for adaptive streaming (the process's one state); none: the receiver
    // keeps its own.
    ReceiverAdaptiveState* adaptive = nullptr;
    // The machine's thermal state and power-saving mode for the telemetry; none: nominal, not saving.
    DeviceConditionsReader* deviceConditions = nullptr;
    // The receiver's diagnostics recorder, shared with the media pipeline and the picture surface; none:
    // the receiver makes its own.
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
};

class StreamReceiver final : public ReceiverSession,
                             public InvitationAnswering,
                             private ReceiverSenderReportsHost,
                             private ReceiverListeningHost,
                             public std::enable_shared_from_this<StreamReceiver> {
public:
    static std::shared_ptr<StreamReceiver> make(StreamReceiverSettings settings, StreamReceiverServices services);
    ~StreamReceiver() override;

    void start();
    void stop(std::function<void()> finished) override;
    std::string advertisedName() const override { return listening_->advertisedName(); }

    // Main actor.
    const StreamReceiverPublished& published() const { return published_; }
    std::function<void()> onPublishedChange;
    // More observers of the published state, each told after every change (main actor).
    uint64_t observePublished(std::function<void()> observer);
    void unobservePublished(uint64_t id);
    // The size of the pictures the session shows, once its video begins (main actor).
    void publishVideoSize(int64_t width, int64_t height);
    bool autoReconnectEnabled() const { return reconnectPolicy_->enabled(); }
    void setAutoReconnectEnabled(bool enabled) { reconnectPolicy_->setEnabled(enabled); }
    ReceiverInputMessages& input() { return input_; }
    // Who hears of the sender's state besides the views (main actor).
    ReceiverSenderObservers senderObservers;
    // Where the workspace events of this session go (any thread; the handler runs on the main actor).
    WorkspaceEventSink& workspaceEvents() const { return *workspaceEvents_; }
    // What the receiver asks of the sender, and the state of those requests.
    ReceiverSenderRequests& requests() { return *requests_; }
    // Records this screen's geometry for the hello; a new pixel size sends the hello again.
    void updateDisplayGeometry(int pixelsWide, int pixelsHigh, double scale);
    void setStatus(std::string text);
    // The line that tells the user where the session stands, from its phase (main actor).
    std::string sessionStatusTitle() const;
    // The user's name for this receiver: trimmed (the fallback name when nothing is left) and announced.
    void setAdvertisedName(const std::string& name);
    // The user's answers to the sender's "mirror unavailable" (main actor): extend instead, or wait.
    void useExtendInstead() override;
    void waitForMirrorDisplay() override;
    // The user dismissed the note that the sender stays on Extend (main actor).
    void dismissModeRefusal();
    // The user's Disconnect: tells the sender "closing" and stays ready for the next session; `completion`
    // runs once the connection is closed.
    void userDisconnect() override { userDisconnect(nullptr); }
    void userDisconnect(std::function<void()> completion);
    // This computer's screens went to sleep: the sender hears `type`, the listeners go and the session
    // ends with `statusText` shown.
    void closeSession(std::string type, std::string statusText);
    // The screens woke: listening on the media port starts again when it had stopped.
    void rearmListenersAfterWake();
    // The user asks to connect to `peer` now (none: any paired sender), in `mode` when one is given; the
    // request stands 30 s.
    void requestManualConnect(std::optional<std::string> peer, std::optional<ReceiverDisplayMode> mode = std::nullopt);
    void refreshManualConnect();
    void withdrawManualConnect(std::string peer);
    // The user's Reconnect.
    void reconnectNow();
    // The user's Resync: video and audio timing start afresh on the live connection.
    void requestResync();
    // The user forgot (`forgotten`) or blocked a paired sender: its request, waiting connections,
    // approvals, admission and (when it is the session's) session end.
    void senderRevoked(std::string peer, bool forgotten);
    // The Display Request panel (main actor): the answers are applied later on the receiver's queue.
    std::optional<PendingSessionApproval> pendingSessionApproval() const override {
        return published_.pendingSessionApproval;
    }
    std::optional<std::string> awaitingSenderApprovalName() const override {
        return published_.awaitingSenderApprovalName;
    }
    void answerSessionInvite(const std::string& id, ReceiverApprovalDecision decision) override;
    void cancelAwaitingSenderApproval() override;
    // The user pairs with a sender found nearby (main actor): its TXT "id" is the sender expected.
    void pairWithDiscoveredSender(const BrowsedService& result);
    // The receiver role's pairing prompt; none: this receiver has no pairing listener.
    const std::shared_ptr<PairingPromptModel>& pairingPrompt() const { return services_.pairingPrompt; }
    // The user forgets a paired sender (main actor): its pin and stored policy go, then its request,
    // approvals, waiting connections and (when it is the session's) session.
    void forgetSender(const std::string& peer);
    // The receiver settings' per-sender policy (main actor): none removes it; blocking revokes the sender.
    void setIncomingSessionPolicy(const std::string& peer,
                                  std::optional<ReceiverSessionInvitations::StoredPolicy> policy);

    // Receiver queue: the session connection's events as the pipeline reports them.
    void beginAdoption(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation,
                       std::string initialBytes = {});
    void noteConnectionReady(const std::shared_ptr<ReceiverSessionLink>& connection);
    void rememberReachedAt(const std::string& peer, const ConnectionEndpoint& from);
    // At the start: the session that was streaming when this program last stopped without a goodbye is
    // asked for again, by knocks on its sender (queue).
    void askLastSenderAgain();
    void sendHello(const std::shared_ptr<ReceiverSessionLink>& connection) const { hello_.send(connection); }
    // The media pipeline saw the connection of `generation` end: failed with `description`, or closed by
    // the sender.
    void connectionFailed(const std::string& description, int64_t generation);
    void connectionClosedByPeer(int64_t generation);
    // The stream came in a new format: the status says what is received, "Receiving 1280×800".
    void showReceivingFormat(int width, int height);
    // Receiver queue: one control message the sender sent.
    void handleControlMessage(std::string_view payload) { dispatcher_->handle(payload); }
    const ReceiverControlDispatcher& dispatcher() const { return *dispatcher_; }
    // The adaptive state this receiver reports from (any thread; it has its own lock).
    ReceiverAdaptiveState& adaptive() const { return adaptive_; }
    // The receiver's diagnostics (any thread; it has its own lock), kept across streams.
    StreamDiagnosticsRecorder& diagnostics() const { return *diagnostics_; }
    // Receiver queue: a "stats" about to go out carries this side's summary as "diag" while diagnostics
    // are on.
    void addDiagnosticsSummary(nlohmann::ordered_json& stats);
    // Receiver queue: the sender's summary from a "ping" ("diag"), when it sent one.
    void noteSenderDiagnostics(const nlohmann::json& ping);
    // Receiver queue: a connection from the listeners; the pipeline adopts it, parks it or holds it.
    void adoptConnection(std::shared_ptr<ReceiverSessionLink> connection) {
        pipeline_->acceptIncomingConnection(std::move(connection));
    }
    ReceiverPipelineActor& pipeline() { return *pipeline_; }
    ReceiverMediaListeners& mediaListeners() { return listening_->mediaListeners(); }
    ReceiverPairingListener& pairingListener() { return listening_->pairingListener(); }
    const std::shared_ptr<LockBox<bool>>& pairingInProgress() const { return listening_->pairingInProgress(); }
    void onPathUpdate(const std::shared_ptr<ReceiverSessionLink>& connection, const NetworkPath& path) const {
        pathDescriber_.describe(*connection, path);
    }
    // Receiver queue: the network changed; the session connection's path is read again, and a path that
    // now costs otherwise goes into the adaptive state (the next ping then sends the hello again).
    void networkChanged();
    KeyframeRequester& keyframes() { return keyframes_; }

    // The paired sender whose pinned key the connection presented; none for no key, no match, or a key
    // that more than one pin matches.
    std::optional<std::string> pairedPeerID(const ReceiverSessionLink& connection) const;

    const std::shared_ptr<SendTargetBox>& sendTargets() const { return sendTargets_; }
    const ReceiverControlSender& control() const { return control_; }
    const std::shared_ptr<ReceiverHelloState>& helloState() const { return helloState_; }
    const std::shared_ptr<ReceiverTransportState>& transportState() const { return transportState_; }
    const std::shared_ptr<ReconnectContext>& reconnectContext() const { return reconnectContext_; }
    const std::shared_ptr<ReceiverMediaAdmissionGate>& mediaAdmission() const { return mediaAdmission_; }
    const StreamReceiverSettings& settings() const { return settings_; }
    Scheduler& queue() const { return *services_.queue; }
    // The name this computer paired `peer` under; "Your computer" when it has none.
    std::string pairedPeerName(const std::string& peer) const;
    // The label of the first pin of `peer`, as stored; none when `peer` is not paired.
    std::optional<std::string> pinnedPeerLabel(const std::string& peer) const;

    StreamReceiver(StreamReceiverSettings settings, StreamReceiverServices services);

private:
    // Installs the observers that reach this receiver weakly and the parts made with them (once shared).
    void wire();
    void makePipeline();
    void makeInvitations();
    void makeListening();
    void makeRequests();
    void makeSenderReports();
    void makeRemoteEndpoints();
    void setConnected(bool connected);
    // Runs `body` on the receiver's queue when this receiver still exists there.
    void onQueue(std::function<void(StreamReceiver&)> body);
    // Runs `body` on the main actor when this receiver still exists there.
    void onMain(std::function<void(StreamReceiver&)> body);
    void publishTransportPath();
    void notifyPublished();
    // Posts to the queue and the main actor, and runs callbacks of other threads, while this receiver lives.
    ReceiverSessionHops hops();
    // Main actor.
    void publish(const std::function<bool(StreamReceiverPublished&)>& change) override;
    // Receiver queue.
    bool sessionAdmitted() const override { return invitations_->admitted(); }
    // Receiver queue.
    void connectionArrived(std::shared_ptr<ReceiverSessionLink> connection) override;
    void quicMediaReady(const std::shared_ptr<QUICReceiverGroup>& group) override;

    const StreamReceiverSettings settings_;
    const StreamReceiverServices services_;
    const std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
    const std::unique_ptr<ReceiverAdaptiveState> ownAdaptive_;
    ReceiverAdaptiveState& adaptive_;
    // Changed only by the transitions below (adoption, a ready connection, the session's end); receiver queue.
    ReceiverSessionFacts facts_;

    const std::shared_ptr<SendTargetBox> sendTargets_ = std::make_shared<SendTargetBox>();
    const std::shared_ptr<ReceiverHelloState> helloState_ = std::make_shared<ReceiverHelloState>();
    const std::shared_ptr<ReceiverDisplayGeometryState> geometry_ = std::make_shared<ReceiverDisplayGeometryState>();
    const std::shared_ptr<ReceiverTransportState> transportState_ = std::make_shared<ReceiverTransportState>();
    const std::shared_ptr<ReconnectContext> reconnectContext_ = std::make_shared<ReconnectContext>();
    const std::shared_ptr<ReceiverMediaAdmissionGate> mediaAdmission_ = std::make_shared<ReceiverMediaAdmissionGate>();
    const std::shared_ptr<FramePipelineSyncState> framePipelineSync_;
    const std::shared_ptr<WorkspaceEventSink> workspaceEvents_ = std::make_shared<WorkspaceEventSink>(services_.main);

    ReceiverControlSender control_;
    ReceiverHelloSender hello_;
    KeyframeRequester keyframes_;
    ReceiverPing ping_;
    ReceiverInputMessages input_;
    ConnectionPathDescriber pathDescriber_;
    // Watches the network from the first ready connection on, for the path of the connection of the time.
    std::unique_ptr<PathMonitor> pathWatch_;
    std::unique_ptr<AutoReconnectPolicy> reconnectPolicy_;
    std::unique_ptr<ReceiverListening> listening_;
    std::unique_ptr<ReceiverConnectRequestSender> connectRequests_;
    // Each sender's address as its last connection that brought pictures came from: where a sender with
    // no saved address is knocked on, so that a sender that restarted is asked to dial again (queue only).
    std::map<std::string, std::string> lastReachedAt_;
    std::shared_ptr<ReceiverPipelineActor> pipeline_;
    std::unique_ptr<ReceiverControlDispatcher> dispatcher_;
    std::unique_ptr<ReceiverManualConnect> manualConnect_;
    std::unique_ptr<ReceiverSessionInvitations> invitations_;
    std::unique_ptr<ReceiverSenderRequests> requests_;  // main actor
    std::unique_ptr<ReceiverRemoteEndpoints> remoteEndpoints_;  // receiver queue
    const std::shared_ptr<LockBox<bool>> audioPreferred_ = std::make_shared<LockBox<bool>>(true);
    std::unique_ptr<ReceiverSessionCloser> closer_;

    StreamReceiverPublished published_;
    std::map<uint64_t, std::function<void()>> publishedObservers_;
    uint64_t nextPublishedObserver_ = 1;
    std::unique_ptr<ReceiverSenderReports> senderReports_;
};

}  // namespace velkora
