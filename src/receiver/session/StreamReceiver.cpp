/*
 * Builds the parts of a receiver, joins them through callbacks and moves work between two threads:
 * the session runs on the queue, and what the window reads changes on main. A connection is taken
 * over in beginAdoption(), gets its sender and path in noteConnectionReady() and ends in
 * setConnected(false). The parts reach each other through lambdas that look up the members when
 * they run. Objects come from make(); start() then opens the listeners, and stop() closes the
 * session before it ends the rest.
 */
#include "receiver/session/StreamReceiver.h"

#include "receiver/reconnect/LastSenderSession.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "receiver/control/InputAutoRequestPeers.h"
#include "pairing/identity/DeviceIdentity.h"
#include "discovery/PeerReachabilityRecords.h"
#include "discovery/TailnetEndpointFilter.h"
#include "receiver/hello/DecodableCodecs.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "receiver/session/ReceiverSessionStatusTitle.h"

namespace velkora {
namespace {

// Filled by position, so the order here has to follow that of ReceiverHelloIdentity.
ReceiverHelloIdentity helloIdentity(const StreamReceiverSettings& settings) {
    return {settings.deviceKind, settings.installID, settings.maxEncodeWide, settings.maxEncodeHigh, settings.maxFPS};
}

// "2.0" for two, as a floating-point number prints by default.
std::string scaleText(double scale) {
    std::ostringstream out;
    out << scale;
    std::string text = out.str();
    // The stream prints 2.0 as "2", which gets ".0" here, while 1.5 stays "1.5". A number printed
    // with an exponent, such as 1e+06, is left as it is, since a ".0" behind the exponent would
    // make no number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Two steps, because weak_from_this() stays empty until a shared_ptr owns the object. Wired in the
// constructor, the callbacks would hold an empty weak pointer and do nothing.
std::shared_ptr<StreamReceiver> StreamReceiver::make(StreamReceiverSettings settings, StreamReceiverServices services) {
    auto receiver = std::make_shared<StreamReceiver>(std::move(settings), std::move(services));
    receiver->wire();
    return receiver;
}

// The arguments are moved into settings_ and services_, so the later initialisers read the
// members, not the parameters. Diagnostics, adaptive state and frame sync may be left out by the
// caller and are then made here; adaptive_ refers to the caller's object or to ownAdaptive_, and a
// caller's object has to outlive this receiver. The queue, relays, cables and defaults are
// dereferenced at once and must be set.
StreamReceiver::StreamReceiver(StreamReceiverSettings settings, StreamReceiverServices services)
    : settings_(std::move(settings)), services_(std::move(services)),
      diagnostics_(services_.diagnostics ? services_.diagnostics
                                         : std::make_shared<StreamDiagnosticsRecorder>(
                                               StreamDiagnosticsSide::receiver, StreamDiagnosticsSwitch::shared(),
                                               diagnosticsNowMs())),
      ownAdaptive_(services_.adaptive ? nullptr : std::make_unique<ReceiverAdaptiveState>()),
      adaptive_(services_.adaptive ? *services_.adaptive : *ownAdaptive_),
      framePipelineSync_(services_.framePipelineSync ? services_.framePipelineSync
                                                     : std::make_shared<FramePipelineSyncState>(services_.queue->now())),
      control_(sendTargets_),
      hello_(helloIdentity(settings_), helloState_, geometry_, control_,
             [interfaces = services_.interfaces] { return interfaces->addresses(); }, decodableCodecs(), {},
             ReceiverHelloAdaptiveSource{&adaptive_, [this] { return queue().uptimeSeconds(); }}),
      keyframes_(*services_.queue, control_), ping_(*services_.queue, control_), input_(control_),
      pathDescriber_(transportState_, *services_.relays, *services_.cables) {
    // The policy exists before pipeline_ does. Its callback therefore only posts, and the pipeline
    // is looked up when the work runs on the queue.
    reconnectPolicy_ = std::make_unique<AutoReconnectPolicy>(*services_.defaults, settings_.separateReceiverRole,
                                                             reconnectContext_, [this] {
                                                                 onQueue([](StreamReceiver& self) {
                                                                     self.pipeline_->automaticReconnectSwitchedOff();
                                                                 });
                                                             });
}

// Gathers the effects of the pipeline, of its remote recovery and of the control dispatcher, then
// builds the dispatcher and the pipeline from them. An effect that changes what the window shows
// goes on to main; one that touches the session stays on the queue.
void StreamReceiver::makePipeline() {
    // The actor lives no longer than this receiver (it is a member) and calls these only on the queue.
    ReceiverPipelineActor::UIEffects ui;
    ui.publishSessionSnapshot = [this](const ReceiverSessionState& state) {
        // A session that ended with a goodbye, from either side, is not asked for again at the next start.
        const bool resting = state.phase == ReceiverSessionPhase::disconnected || state.phase == ReceiverSessionPhase::peerDisconnected;
        // A lost transport keeps the record, so askLastSenderAgain() can still knock after a
        // restart. The phase is tested as well as the reason, so that a reason seen in a phase
        // that is not at rest erases nothing.
        if (resting && endedByPeerOrUser(state.lossReason)) LastSenderSession::forget(*services_.defaults);
        onMain([state](StreamReceiver& self) { self.senderReports_->sessionPhaseChanged(state); });
    };
    ui.setStatus = [this](const std::string& text) { setStatus(text); };
    // The label is read at the moment of the call, giving for example "Connected · USB". As long
    // as no path has been described it is still "—".
    ui.setStatusConnected = [this] { setStatus("Connected · " + transportState_->snapshot().displayLabel); };
    ui.applyConnectedUIMirror = [this](bool connected) { setConnected(connected); };

    ReceiverPipelineActor::HostControlEffects host;
    host.clearTransport = [this] { transportState_->clear(); };
    host.ensureTLSListening = [this] { listening_->rearm(); };
    host.requestRemoteConnect = [this](const std::string& peer, SessionInvitationIntent intent) {
        connectRequests_->send(peer, intent, {});
    };
    host.senderVisibleLocally = listening_->senderVisibility();
    host.resolvePinnedPeerID = [this](const ReceiverSessionLink& link) { return pairedPeerID(link); };
    host.getReceiveLiveness = [sync = framePipelineSync_] { return sync->snapshot(); };
    host.beginAdoption = [this](const auto& link, int64_t generation, std::string initialBytes) {
        beginAdoption(link, generation, std::move(initialBytes));
    };
    host.handOverHeldMedia = [this](auto streams, int64_t generation, auto group) {
        if (services_.media) services_.media->acceptMediaStreams(std::move(streams), generation, std::move(group));
    };
    host.onConnectionReady = [this](const auto& link) { noteConnectionReady(link); };
    host.sendHello = [this](const auto& link) { hello_.send(link); };
    // The ping's beat also carries a repeated hello whenever the adaptive state says one is due,
    // so the repeat needs no timer here. Without a live connection the hello is left out.
    host.sendPing = [this] {
        ping_.sendPing();
        if (adaptive_.helloResendDue(queue().uptimeSeconds()))
            if (auto connection = sendTargets_->connection()) hello_.send(connection);
    };
    host.sendPingFrame = [this](const auto& link) { ping_.sendPing(link); };
    host.checkAddressChangeAndSendHello = [this](const auto& link) { hello_.resendIfAddressesChanged(link); };
    host.sessionAdmitted = [gate = mediaAdmission_](int64_t generation) { return gate->isAdmitted(generation); };
    host.admitsUnaskedSession = services_.admitsUnaskedSession;
    // Posted instead of called, because the pipeline is in the middle of its own step when it
    // reports a newcomer. The report of a dropped newcomer takes the same way, so it does not
    // overtake the judgement it follows.
    host.judgeNewcomer = [this](const auto& link, const std::string& peer, const std::string& buffer) {
        onQueue([link, peer, buffer](StreamReceiver& self) { self.invitations_->judgeWaitingSender(link, peer, buffer); });
    };
    host.newcomerDropped = [this](const auto& link) {
        onQueue([link](StreamReceiver& self) { self.invitations_->waitingSenderEnded(link); });
    };

    ReceiverRemoteRecovery::Effects recovery;
    // Both are needed: an endpoint to knock on and a pin for the sender. The endpoint alone would
    // not do, as lastReachedAt_ can still hold the host of a sender whose pin has been removed.
    recovery.eligible = [this](const std::string& peer) {
        return connectRequests_->hasEndpoint(peer) && services_.trust->pin(peer).has_value();
    };
    recovery.knock = [this](const std::string& peer, std::function<void(RemoteKnockResult)> completion) {
        connectRequests_->send(peer, SessionInvitationIntent::automatic, std::move(completion));
    };
    recovery.makePathMonitor = services_.makePathMonitor;
    recovery.pathSignature = [interfaces = services_.interfaces] { return recoveryPathSignature(*interfaces); };

    ReceiverControlDispatcher::Handlers handlers;
    handlers.sessionAdmitted = [this] { return invitations_->admitted(); };
    handlers.pointer = services_.pointerMessages;
    handlers.media.displayPaused = [this](bool paused) { pipeline_->setDisplayPaused(paused); };
    handlers.admission.senderClosed = [this] { pipeline_->dropConnection(ReceiverSessionLossReason::peerClosed); };
    // Only marks the snapshot that the reconnect policy and the pipeline share; the connection
    // itself is not dropped here.
    handlers.admission.senderIncompatible = [this] {
        reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.peerIsIncompatible = true; });
    };
    handlers.admission.sessionInvite = [this](const nlohmann::json& message) { invitations_->handleInvite(message); };
    handlers.admission.sessionInviteCancel = [this](const std::string& id) { invitations_->handleInviteCancel(id); };
    handlers.admission.legacySender = [this] { invitations_->admitLegacySender(); };
    handlers.workspaceEvent = [sink = workspaceEvents_](WorkspaceEvent event) { sink->post(std::move(event)); };
    // The update is copied into the closure, since the reference is good only during this call and
    // main runs the work later. The two handlers below do the same.
    handlers.requests.maxFPSState = [this](const MaxFPSStateUpdate& state) {
        onMain([state](StreamReceiver& self) { self.requests_->maxFPSConfirmed(state); });
    };
    handlers.requests.extendShapeState = [this](const ExtendDisplayShapePreference& shape, bool desktopSizeReported) {
        onMain([shape, desktopSizeReported](StreamReceiver& self) {
            self.requests_->extendShapeConfirmed(shape, desktopSizeReported);
        });
    };
    handlers.requests.mirrorDisplayState = [this](const MirrorDisplayStateUpdate& state) {
        onMain([state](StreamReceiver& self) { self.requests_->facts().mirrorDisplays = state; });
    };
    handlers.requests.remoteEndpoints = [this](std::string_view payload) { remoteEndpoints_->handleReport(payload); };
    handlers.requests.remoteEndpointsWanted = [this](bool wanted) {
        remoteEndpoints_->senderTakesEndpoints(wanted);
    };
    // The preference is read when the request goes out, so a change stored before then is the one
    // sent. ordered_json keeps "type" in front, as written.
    handlers.requests.sendAudioRequest = [this] {
        control_.send(nlohmann::ordered_json{{"type", "audioRequest"}, {"enabled", audioPreferred_->get()}});
    };
    handlers.requests.wakeInfo = [this](const WakeInfoReport& report) {
        // The report is held against the sender this session authenticated, and the hint is filed
        // under the identifier that comes back. A report that names another peer leaves the stored
        // hints as they were.
        auto peer = WakeMetadata::verifiedPeer(report.peer, facts_.sender);
        if (!peer) {
            log("SECURITY: wakeInfo naming another peer than the authenticated Mac dropped");
            return;
        }
        // The hints are stored as one map, so it is loaded whole, one peer's entry is replaced and
        // the whole is saved again. Saving the new entry alone would lose those of the other
        // senders.
        auto hints = WakeMetadata::loadHints(*services_.defaults, settings_.separateReceiverRole);
        hints[*peer] = WakeMetadata{1, report.macAddress, report.interfaceName, report.ipv4, report.subnetMask,
                                    report.broadcastAddress, std::chrono::system_clock::now()};
        WakeMetadata::saveHints(*services_.defaults, hints, settings_.separateReceiverRole);
    };
    handlers.adaptive.senderPing = [this](const nlohmann::json& ping, double now) {
        adaptive_.noteSenderPing(ping, now);
        noteSenderDiagnostics(ping);
    };
    handlers.adaptive.roundTrip = [this](double rttMs) {
        adaptive_.noteRoundTrip(rttMs);
        // The adaptive state gets every value, the diagnostics only those from 0 to 2000 ms. A
        // round trip of 2500 ms thus reaches noteRoundTrip() but not recordRTT().
        if (rttMs >= 0 && rttMs <= 2000) diagnostics_->recordRTT(rttMs, diagnosticsNowMs());
    };
    // Has to come before the handlers are moved into the dispatcher; entries added afterwards
    // would not reach it.
    senderReports_->addHandlers(handlers);
    ReceiverControlDispatcher::Clocks clocks;
    // The media clock is the queue's own and serves for measuring spans. The wall clock below can
    // jump when the computer's time is set, so the two must not be mixed or subtracted from each
    // other.
    clocks.mediaSeconds = [this] { return std::chrono::duration<double>(queue().now().time_since_epoch()).count(); };
    clocks.wallMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    dispatcher_ = std::make_unique<ReceiverControlDispatcher>(std::move(handlers), std::move(clocks));

    // The effects are moved away here, so each of them must be set above this line.
    pipeline_ = ReceiverPipelineActor::make(queue(), sendTargets_, reconnectContext_, std::move(ui), std::move(host),
                                            std::move(recovery), listening_->quicGroups());
}

// Gives the invitations their view of the session (its sender, its pin, its connection) and the
// ways to answer, adopt or close one. What they want shown goes to main through publish.
void StreamReceiver::makeInvitations() {
    // Like the pipeline, this lives no longer than the receiver and calls these on the queue; only the
    // two that follow a refusal's send also come from the network queue, possibly after the receiver is
    // gone, and reach it weakly.
    ReceiverSessionInvitations::Effects effects;
    effects.sessionPeer = [this] { return facts_.sender; };
    effects.isPeerPinned = [this](const std::string& peer) { return services_.trust->pin(peer).has_value(); };
    effects.peerName = [this](const std::string& peer) { return pairedPeerName(peer); };
    effects.sessionConnection = [targets = sendTargets_] { return targets->connection(); };
    effects.send = [this](const nlohmann::ordered_json& message, const auto& link, std::function<void()> sent) {
        control_.send(message, link, std::move(sent));
    };
    effects.adoptWaitingSender = [weak = weak_from_this(), queue = services_.queue](const auto& link, bool accept) {
        queue->post([weak, link, accept] {
            if (auto self = weak.lock()) self->pipeline_->adoptWaitingSender(link, accept);
        });
    };
    effects.closeSession = [weak = weak_from_this(), queue = services_.queue](const auto& link) {
        queue->post([weak, link] {
            // Another connection may have taken over between the refusal and this work. Comparing
            // the links keeps a late refusal from ending the new session.
            auto self = weak.lock();
            if (self && self->pipeline_->connection() == link)
                self->pipeline_->dropConnection(ReceiverSessionLossReason::explicitDisconnect);
        });
    };
    effects.clearRequestedMode = [hello = helloState_] { hello->setRequestedMode(std::nullopt, {}); };
    effects.firstAdmission = [this](const std::string& peer) {
        workspaceEvents_->post({WorkspaceEvent::Connected{peer}});
        remoteEndpoints_->sessionAdmitted();
    };
    effects.publish = [this](std::optional<PendingSessionApproval> shown, std::optional<std::string> awaited) {
        onMain([shown = std::move(shown), awaited = std::move(awaited)](StreamReceiver& self) {
            auto& published = self.published_;
            // Both values are compared as a pair, so the observers hear of a change in either one
            // and of nothing when the same state is published again.
            if (published.pendingSessionApproval == shown && published.awaitingSenderApprovalName == awaited) return;
            published.pendingSessionApproval = shown;
            published.awaitingSenderApprovalName = awaited;
            self.notifyPublished();
        });
    };
    invitations_ = std::make_unique<ReceiverSessionInvitations>(queue(), mediaAdmission_, services_.sessionPolicies,
                                                                std::move(effects));
}

void StreamReceiver::makeRequests() {
    ReceiverSenderRequests::Effects effects;
    effects.send = [this](const nlohmann::ordered_json& message) { control_.send(input_.gates().lockScreen.tag(message)); };
    effects.sendKeyboardCancel = [this] { input_.sendKeyboardCancel(); };
    // The delay runs on the queue but the work on main, where the other calls into requests_ are
    // made. If the receiver is gone by then, at either hop, the work is dropped.
    effects.after = [weak = weak_from_this(), queue = services_.queue](Duration delay, std::function<void()> work) {
        // Never withdrawn: the work checks the request generation it was armed for.
        queue->schedule(delay, [weak, work = std::move(work)] {
            if (auto self = weak.lock()) self->onMain([work](StreamReceiver&) { work(); });
        });
    };
    // Goes the other way: the choice is made on main, while audioPreferred_ is written on the
    // queue.
    effects.storeAudioPreference = [this](bool enabled) {
        onQueue([enabled](StreamReceiver& self) { self.audioPreferred_->set(enabled); });
    };
    effects.changed = [this] {
        notifyPublished();
    };
    requests_ = std::make_unique<ReceiverSenderRequests>(input_.gates(), std::move(effects));
}

// Copies the services the listeners need into one bundle. The queue goes in as a plain pointer,
// which services_ keeps valid as long as this receiver lives.
void StreamReceiver::makeListening() {
    ReceiverListening::Collaborators with;
    with.queue = services_.queue.get();
    with.main = services_.main;
    with.network = services_.network;
    with.trust = services_.trust;
    with.interfaces = services_.interfaces;
    with.metered = services_.metered;
    with.advertiser = services_.advertiser;
    with.browser = services_.browser;
    with.resolver = services_.resolver;
    with.pairingPrompt = services_.pairingPrompt;
    with.presentPairingPrompt = services_.presentPairingPrompt;
    with.senderVisibleLocally = services_.senderVisibleLocally;
    with.mediaListenAt = services_.mediaListenAt;
    with.quicPort = services_.quicPort;
    with.pairingListenAt = services_.pairingListenAt;
    with.installID = settings_.installID;
    // The same trimming and fallback as in setAdvertisedName(), so a name set at the start and one
    // set later come out alike.
    with.advertisedName = trimmedReceiverName(settings_.advertisedName, settings_.fallbackServiceName);
    with.ownSenderInstallIDs = settings_.ownSenderInstallIDs;
    with.hello = helloState_;
    with.hops = hops();
    // The listeners get this receiver as a plain reference. They are its member, so a shared
    // pointer here would make a circle that is never freed.
    ReceiverListeningHost& host = *this;
    listening_ = std::make_unique<ReceiverListening>(std::move(with), host);
}

void StreamReceiver::connectionArrived(std::shared_ptr<ReceiverSessionLink> connection) {
    adoptConnection(std::move(connection));
}

// Reaches the pipeline without a hop, so the caller has to be on the queue already.
void StreamReceiver::quicMediaReady(const std::shared_ptr<QUICReceiverGroup>& group) {
    pipeline_->releaseHeldQUICStreams(group);
}

void StreamReceiver::makeSenderReports() {
    ReceiverSenderReports::Collaborators with;
    with.input = &input_;
    // A plain pointer taken now, so makeRequests() must have run before; otherwise the reports
    // would be left with null.
    with.requests = requests_.get();
    with.media = services_.media;
    with.defaults = services_.defaults;
    with.facts = &facts_;
    with.observers = &senderObservers;
    with.hops = hops();
    ReceiverSenderReportsHost& host = *this;
    senderReports_ = std::make_unique<ReceiverSenderReports>(std::move(with), host);
}

// Its effects look up the admission, the sender and the pin at each call, so an answer follows the
// session of that moment and not the one in place when this was built.
void StreamReceiver::makeRemoteEndpoints() {
    ReceiverRemoteEndpoints::Effects effects;
    effects.admitted = [this] { return invitations_->admitted(); };
    effects.authenticatedPeer = [this] { return facts_.sender; };
    effects.pinnedKey = [this](const std::string& peer) { return services_.trust->pin(peer); };
    effects.mediaSeconds = [this] { return std::chrono::duration<double>(queue().now().time_since_epoch()).count(); };
    effects.wallNow = [] { return std::chrono::system_clock::now(); };
    effects.localAddresses = [interfaces = services_.interfaces] { return tailnet::localAddresses(*interfaces); };
    effects.send = [this](const nlohmann::ordered_json& message) { control_.send(message); };
    remoteEndpoints_ = std::make_unique<ReceiverRemoteEndpoints>(
        AutomaticRemoteEndpointStore(*services_.defaults, settings_.separateReceiverRole), std::move(effects));
}

std::string StreamReceiver::pairedPeerName(const std::string& peer) const {
    auto label = pinnedPeerLabel(peer);
    return label && !label->empty() ? *label : "Your computer";
}

// Nothing means that no such peer is pinned, while an empty text means a pinned peer without a
// label. pairedPeerName() treats both alike and answers "Your computer".
std::optional<std::string> StreamReceiver::pinnedPeerLabel(const std::string& peer) const {
    for (const auto& [id, label] : services_.trust->pinnedPeers())
        if (id == peer) return label;
    return std::nullopt;
}

void StreamReceiver::answerSessionInvite(const std::string& id, ReceiverApprovalDecision decision) {
    onQueue([id, decision](StreamReceiver& self) { self.invitations_->applyAnswer(id, decision); });
}

void StreamReceiver::cancelAwaitingSenderApproval() {
    onQueue([](StreamReceiver& self) { self.invitations_->cancelAwaitingSenderApproval(); });
}

// The stored traces go first, on the calling thread, and the running session is ended afterwards
// on the queue. Work that looks for the pin in between already finds the sender forgotten, so it
// cannot count as paired again while its session is being closed.
void StreamReceiver::forgetSender(const std::string& peer) {
    services_.trust->forget(peer);
    if (services_.sessionPolicies.store) services_.sessionPolicies.store(peer, std::nullopt);
    removePeerReachability(*services_.defaults, peer, settings_.separateReceiverRole);
    updateInputAutoRequestPeers(*services_.defaults, settings_.separateReceiverRole, peer, false);
    onMain([peer](StreamReceiver& self) {
        self.published_.lastForgottenPeerID = peer;
        self.notifyPublished();
    });
    senderRevoked(peer, true);
}

void StreamReceiver::setIncomingSessionPolicy(const std::string& peer,
                                              std::optional<ReceiverSessionInvitations::StoredPolicy> policy) {
    if (services_.sessionPolicies.store) services_.sessionPolicies.store(peer, policy);
    // Only blocking ends a session that is already running. An empty policy also compares unequal
    // to blocked and returns here, so lifting a policy disturbs nothing.
    if (policy != ReceiverSessionInvitations::StoredPolicy::blocked) return;
    log("sessionInvite: blocked peer=" + peer);
    senderRevoked(peer, false);
}

// The order counts. The listeners come first because makePipeline() reads their sender visibility
// and QUIC groups at once. The requests come before the sender reports, which take a pointer to
// them, and the reports before the pipeline, whose handlers they add to. Invitations, remote
// endpoints and the closer are only looked up when a callback runs, so they may follow, but no
// session work may run before this function has returned.
void StreamReceiver::wire() {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    // Held weakly: the receiver keeps transportState_, and a strong pointer stored in it would
    // keep the receiver alive in turn.
    transportState_->setObserver([weak] {
        if (auto self = weak.lock()) self->publishTransportPath();
    });
    makeListening();
    // A saved address first; else where the sender's last connection came from, on its knock port.
    auto endpoints = [this, saved = services_.remoteEndpoints](const std::string& peer) -> std::optional<RemoteKnockEndpoint> {
        // Called with a peer that may have no saved address, or with no lookup set at all; both
        // fall through to the remembered host.
        if (auto endpoint = saved ? saved(peer) : std::nullopt) return endpoint;
        const auto reached = lastReachedAt_.find(peer);
        if (reached == lastReachedAt_.end()) return std::nullopt;
        // Only the host was remembered. The port is the default one of RemoteKnockEndpoint, as the
        // port a past connection came from is not the one the sender takes knocks on.
        return RemoteKnockEndpoint{reached->second, RemoteKnockEndpoint{}.port};
    };
    connectRequests_ = std::make_unique<ReceiverConnectRequestSender>(*services_.network, queue(), *services_.trust,
                                                                      std::move(endpoints), services_.relayKnock);
    makeRequests();
    makeSenderReports();
    makePipeline();
    makeInvitations();
    makeRemoteEndpoints();

    ReceiverSessionCloser::Effects closing;
    closing.dropConnection = [this](const auto& announcedOn, std::function<void()> closed) {
        pipeline_->dropConnection(ReceiverSessionLossReason::explicitDisconnect, announcedOn, std::move(closed));
    };
    closing.cancelListeners = [this] { listening_->retire(); };
    closing.setStatus = [this](const std::string& text) { setStatus(text); };
    closer_ = std::make_unique<ReceiverSessionCloser>(queue(), control_, reconnectContext_, std::move(closing));

    ReceiverManualConnect::Effects manual;
    manual.beginManualConnect = [this](const std::string& id) { pipeline_->beginManualConnect(id); };
    manual.endManualConnect = [this](const std::string& id) { pipeline_->endManualConnect(id); };
    manual.advertiseToken = [this](std::optional<std::string> token) {
        listening_->setConnectRequestToken(std::move(token));
    };
    manual.finishPendingDisconnect = [this] { closer_->finishPendingDisconnect(); };
    manual.rearmListeners = [this] { listening_->rearm(); };
    manual.phase = [this] { return pipeline_->sessionState().phase; };
    manual.newID = [] { return newInstallationID(); };
    manualConnect_ = std::make_unique<ReceiverManualConnect>(queue(), reconnectContext_, std::move(manual));
}

// The mode is stored on the calling thread before the request is posted, so the connection that
// the request brings does not say its hello without it. On the queue the invitations learn of the
// request before it is made, so that they already know of it when an answer comes.
void StreamReceiver::requestManualConnect(std::optional<std::string> peer, std::optional<ReceiverDisplayMode> mode) {
    // The mode rides in the hello of a connection that comes within the request's lifetime.
    helloState_->setRequestedMode(mode, std::chrono::system_clock::now() +
                                            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                ReceiverManualConnect::kRequestLifetime));
    onQueue([peer = std::move(peer)](StreamReceiver& self) {
        self.invitations_->noteOutgoingRequest(peer);
        self.manualConnect_->request(peer);
    });
}

void StreamReceiver::refreshManualConnect() {
    // The mode lives as long as the request it came with.
    const auto now = std::chrono::system_clock::now();
    helloState_->extendRequestedMode(
        now, now + std::chrono::duration_cast<std::chrono::system_clock::duration>(ReceiverManualConnect::kRequestLifetime));
    onQueue([](StreamReceiver& self) { self.manualConnect_->refresh(); });
}

void StreamReceiver::withdrawManualConnect(std::string peer) {
    // A sender that dials on its own afterwards is not told to switch to the withdrawn request's mode.
    helloState_->setRequestedMode(std::nullopt, {});
    onQueue([peer = std::move(peer)](StreamReceiver& self) {
        self.invitations_->withdrawOutgoingRequest(peer);
        self.manualConnect_->withdraw(peer);
    });
}

void StreamReceiver::reconnectNow() {
    onQueue([](StreamReceiver& self) { self.manualConnect_->reconnectNow(); });
}

void StreamReceiver::pairWithDiscoveredSender(const BrowsedService& result) {
    listening_->pairWithDiscoveredSender(result);
}

void StreamReceiver::requestResync() {
    onQueue([](StreamReceiver& self) {
        if (self.services_.media) self.services_.media->resync();
    });
}

// Shared end of forgetting and blocking. The requests to this sender are withdrawn before its
// session is dropped, so none is left standing when the connection goes. The flag chooses the
// result passed on: declined for a forgotten sender, blocked for one that stays paired.
void StreamReceiver::senderRevoked(std::string peer, bool forgotten) {
    onQueue([peer = std::move(peer), forgotten](StreamReceiver& self) {
        LastSenderSession::forget(*self.services_.defaults, peer);
        self.manualConnect_->withdraw(peer);
        self.invitations_->withdrawOutgoingRequest(peer);
        self.invitations_->revokePeer(peer, forgotten ? SessionInvitationResult::declined : SessionInvitationResult::blocked);
        self.pipeline_->dropRevokedPeer(peer, forgotten);
    });
}

// Takes work from any thread to the queue. Waiting work does not keep the receiver alive, and work
// that comes too late is dropped without notice, so nothing that must be answered may go this way.
// While the body runs, the locked pointer keeps the receiver in place. The body gets the receiver
// as an argument and so needs no captured this.
void StreamReceiver::onQueue(std::function<void(StreamReceiver&)> body) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

// The queue's side of the state changes at once and the window's side follows on main. Between the
// two, main can still show the old state while facts_.sender is already empty.
void StreamReceiver::setConnected(bool connected) {
    if (!connected) {
        transportState_->clear();
        reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.authenticatedPeerIDHint.reset(); });
        facts_.sender.reset();
        // The generation is still that of the connection that ended, as beginAdoption() sets the
        // next one.
        if (services_.media) services_.media->endConnection(facts_.generation);
    } else if (!services_.defaults->boolean("hasConnectedBefore", false)) {
        services_.defaults->setBool("hasConnectedBefore", true);
    }
    onMain([connected](StreamReceiver& self) {
        self.requests_->facts().connected = connected;
        if (!connected) {
            // A session that ends leaves nothing confirmed and nothing pending.
            self.requests_->resetDisplayMode();
            self.requests_->resetMaxFPS();
            self.requests_->resetExtendShape();
            self.senderReports_->sessionEnded();
        }
        // Tested after the clearing above, not before. A session can end without ever having been
        // published as connected, and what it left pending has to go in that case too.
        if (self.published_.connected == connected) return;
        self.published_.connected = connected;
        // The next session's first picture is news again.
        if (!connected) self.published_.videoSize = {};
        self.notifyPublished();
    });
}

// This report can arrive after a newer connection has been adopted. The generation tells the
// pipeline which one ended, here and in connectionClosedByPeer().
void StreamReceiver::connectionFailed(const std::string& description, int64_t generation) {
    onQueue([description, generation](StreamReceiver& self) {
        log("receive error: " + description);
        self.pipeline_->connectionEnded(generation);
    });
}

void StreamReceiver::connectionClosedByPeer(int64_t generation) {
    onQueue([generation](StreamReceiver& self) {
        log("peer closed connection");
        self.pipeline_->connectionEnded(generation);
    });
}

void StreamReceiver::showReceivingFormat(int width, int height) {
    setStatus("Receiving " + std::to_string(width) + "\u00d7" + std::to_string(height));
    // Pictures come: this sender is worth asking again, where it came from, should the connection go. A
    // session its owner never let stream leaves none (a knock there would only ask the owner again).
    // Kept across a restart too: killed while it streamed, this program asks the sender again at its start.
    onQueue([](StreamReceiver& self) {
        // The session may have ended between the picture and this work. Without a sender there is
        // nothing to record.
        if (!self.facts_.sender) return;
        const std::string& peer = *self.facts_.sender;
        auto connection = self.sendTargets_->connection();
        auto path = connection ? connection->currentPath() : std::nullopt;
        if (path && path->remoteEndpoint) self.rememberReachedAt(peer, *path->remoteEndpoint);
        // Looked up after rememberReachedAt(), which may have refused the address. An older host
        // is then recorded, or an empty one, which askLastSenderAgain() leaves aside.
        const auto reached = self.lastReachedAt_.find(peer);
        LastSenderSession::record(*self.services_.defaults,
                                  {peer, reached == self.lastReachedAt_.end() ? std::string() : reached->second});
    });
}

void StreamReceiver::setAdvertisedName(const std::string& name) {
    const std::string trimmed = trimmedReceiverName(name, settings_.fallbackServiceName);
    onQueue([trimmed](StreamReceiver& self) { self.listening_->rename(trimmed); });
}

// The two posts go to different threads and neither waits for the other, so neither piece of work
// may count on the other having run. The completion travels with the queue's part.
void StreamReceiver::userDisconnect(std::function<void()> completion) {
    onMain([](StreamReceiver& self) { self.senderReports_->userDisconnected(); });
    onQueue([completion = std::move(completion)](StreamReceiver& self) { self.closer_->disconnect(completion); });
}

void StreamReceiver::closeSession(std::string type, std::string statusText) {
    onQueue([type = std::move(type), statusText = std::move(statusText)](StreamReceiver& self) {
        self.closer_->close(type, statusText, {});
    });
}

void StreamReceiver::rearmListenersAfterWake() {
    onQueue([](StreamReceiver& self) { self.listening_->rearmAfterWake(); });
}

StreamReceiver::~StreamReceiver() = default;

// The counterpart of onQueue() for main, with the same weak hold. published_ and requests_ are
// changed there.
void StreamReceiver::onMain(std::function<void(StreamReceiver&)> body) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    services_.main->post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

// Runs on the thread that changed the transport, and reads the path again once on main. Of two
// quick changes the first post already publishes the second path; the second post then finds it
// equal and notifies nobody.
void StreamReceiver::publishTransportPath() {
    onMain([](StreamReceiver& self) {
        auto path = self.transportState_->snapshot().path;
        if (path == self.published_.connectionPath) return;
        self.published_.connectionPath = path;
        self.notifyPublished();
    });
}

// Must run on main, since the observers read published_ and the list of observers has no lock.
void StreamReceiver::notifyPublished() {
    if (onPublishedChange) onPublishedChange();
    // An observer may remove itself (or another) while it runs.
    for (const auto& [id, observer] : std::map(publishedObservers_))
        if (publishedObservers_.count(id)) observer();
}

// Numbers count up and are not given out again, so removing an old number late cannot hit a newer
// observer.
uint64_t StreamReceiver::observePublished(std::function<void()> observer) {
    const uint64_t id = nextPublishedObserver_++;
    publishedObservers_.emplace(id, std::move(observer));
    return id;
}

void StreamReceiver::unobservePublished(uint64_t id) { publishedObservers_.erase(id); }

// Changes published_ without a hop, so the caller has to be on main. A repeated size is not
// reported, which makes it fit to be called again with the same picture size.
void StreamReceiver::publishVideoSize(int64_t width, int64_t height) {
    const VideoPixelSize size{width, height};
    if (published_.videoSize == size) return;
    published_.videoSize = size;
    notifyPublished();
}

// The change answers whether it altered anything. Several fields can be set in one call this way,
// and the observers are told once, or not at all. Also for main only.
void StreamReceiver::publish(const std::function<bool(StreamReceiverPublished&)>& change) {
    if (change(published_)) notifyPublished();
}

// The same guarded hops as onQueue() and onMain(), for parts whose work takes no receiver
// argument. The locked pointer looks unused but holds the receiver until the work returns, so
// pointers to its members stay valid inside. whileAlive runs the work in place, on the thread of
// the caller, or not at all.
ReceiverSessionHops StreamReceiver::hops() {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    ReceiverSessionHops hops;
    hops.toQueue = [weak, queue = services_.queue](std::function<void()> work) {
        queue->post([weak, work = std::move(work)] {
            if (auto self = weak.lock()) work();
        });
    };
    hops.toMain = [weak, main = services_.main](std::function<void()> work) {
        main->post([weak, work = std::move(work)] {
            if (auto self = weak.lock()) work();
        });
    };
    hops.whileAlive = [weak](const std::function<void()>& work) {
        if (auto self = weak.lock()) work();
    };
    return hops;
}

void StreamReceiver::setStatus(std::string text) {
    onMain([text = std::move(text)](StreamReceiver& self) {
        log("status: " + text);
        self.published_.status = text;
        self.notifyPublished();
    });
}

void StreamReceiver::useExtendInstead() { senderReports_->useExtendInstead(); }

void StreamReceiver::waitForMirrorDisplay() { senderReports_->waitForMirrorDisplay(); }

void StreamReceiver::dismissModeRefusal() { senderReports_->dismissModeRefusal(); }

// Reads published_ and therefore belongs on main.
std::string StreamReceiver::sessionStatusTitle() const {
    return receiverSessionStatusTitle(published_.session.phase, published_.senderState.awaitingMirrorDisplay);
}

// The pins are loaded before the listeners open and before the last sender's pin is looked up. The
// last sender is asked at the end, when listeners and timers are ready for the connection that may
// come back.
void StreamReceiver::start() {
    onQueue([](StreamReceiver& self) {
        self.services_.trust->loadPinSnapshot();
        self.listening_->start();
        self.pipeline_->startTimers();
        self.askLastSenderAgain();
    });
}

// Goes on with the sender that streamed when the program last ended without a goodbye. A host
// already remembered in this run is kept, because emplace does not replace an existing entry.
void StreamReceiver::askLastSenderAgain() {
    const auto last = LastSenderSession::load(*services_.defaults);
    if (!last) return;
    // The pin can have gone since the record was written. The record is removed with it, so the
    // next start does not try the same sender again.
    if (!services_.trust->pin(last->peerID)) {
        LastSenderSession::forget(*services_.defaults, last->peerID);
        return;
    }
    // Where its connection came from is where it is knocked on when no address is saved for it.
    if (!last->host.empty()) lastReachedAt_.emplace(last->peerID, last->host);
    pipeline_->recoverLastSession(last->peerID);
}

void StreamReceiver::stop(std::function<void()> finished) {
    // Closing announces on the live connection first; the listeners go when it finishes.
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    // Not through onQueue(), which would drop the work if the receiver were gone. The caller waits
    // for finished, so it is called in that case as well.
    queue().post([weak, finished = std::move(finished)] {
        auto self = weak.lock();
        if (!self) {
            if (finished) finished();
            return;
        }
        // Stopped here (the role switched off, the program quit): nothing to ask for at the next start.
        LastSenderSession::forget(*self->services_.defaults);
        self->closer_->close("closing", "Stopped", [weak, finished] {
            if (auto self = weak.lock()) {
                // The member is emptied before the watch is cancelled, so a second stop finds
                // nothing left to cancel.
                if (auto watch = std::exchange(self->pathWatch_, nullptr)) watch->cancel();
                self->pipeline_->stop();
                self->listening_->stopBrowsing();
            }
            if (finished) finished();
        });
    });
}

void StreamReceiver::updateDisplayGeometry(int pixelsWide, int pixelsHigh, double scale) {
    auto update = geometry_->update(pixelsWide, pixelsHigh, scale);
    // Without a change of size the sender is told nothing, which keeps repeated reports of the
    // same panel from sending a hello each time.
    if (!update.sizeChanged) return;
    log("panel changed -> " + std::to_string(update.stored.pixelsWide) + "x" + std::to_string(update.stored.pixelsHigh) +
        " @" + scaleText(update.stored.scale) + "x");
    // The hello carries the new size, as hello_ was built on the same geometry_. Without a
    // connection the size stays stored there for the next hello.
    if (auto connection = sendTargets_->connection()) hello_.send(connection);
}

// Asks for the current connection anew at each call, because the path watch outlives single
// connections. If there is none, it knows no path or the path is the same as before, nothing is
// passed on.
void StreamReceiver::networkChanged() {
    auto connection = sendTargets_->connection();
    auto path = connection ? connection->currentPath() : std::nullopt;
    if (!path || !pathDescriber_.describeIfChanged(*connection, *path)) return;
    // Read after the path has been described, so that the adaptive state gets the report that goes
    // with the new path and not the one before.
    if (auto report = transportState_->snapshot().pathReport) adaptive_.setPathReport(*report);
}

// Clears what the last connection left and puts the new generation in place, before the media side
// sees the connection. Runs on the queue, called by the pipeline.
void StreamReceiver::beginAdoption(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation,
                                   std::string initialBytes) {
    facts_.generation = generation;
    // Admission is withdrawn before the gate learns the new generation. The other way round, the
    // old session's admission would hold for the new connection for a moment.
    mediaAdmission_->setAdmitted(false);
    ++facts_.presentationGeneration;
    remoteEndpoints_->connectionAdopted();
    mediaAdmission_->setGeneration(generation);
    invitations_->resetForNewConnection(connection);
    senderReports_->connectionAdopted();
    // The watchdog reads this generation's silence from now on; the media reader stamps what arrives.
    framePipelineSync_->enter(generation, queue().now());
    // Comes last, since reading may begin at once with initialBytes. By then the gate is closed,
    // and the invitations and reports belong to this connection.
    if (services_.media)
        services_.media->beginConnection(connection, generation, facts_.presentationGeneration,
                                         std::move(initialBytes));
}

// The sender is known by the key of its connection, not by a name it gives. Without a key, or when
// no pin matches it, the answer is empty and the connection counts as unpaired.
std::optional<std::string> StreamReceiver::pairedPeerID(const ReceiverSessionLink& connection) const {
    auto key = connection.peerKey();
    if (!key || !services_.trust) return std::nullopt;
    return services_.trust->pinsMatching(*key);
}

void StreamReceiver::noteConnectionReady(const std::shared_ptr<ReceiverSessionLink>& connection) {
    // Becoming ready counts as a sign of life, so the silence is measured from here and not from
    // the adoption.
    framePipelineSync_->noteDataReceived(queue().now());
    reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.manualConnectPeerID.reset(); });
    // Must come before the path is described: setPath() refuses a path whose connection is not the
    // stored one, and the label would stay "—".
    transportState_->setConnection(connection);
    if (auto path = connection->currentPath()) pathDescriber_.describe(*connection, *path);
    if (auto report = transportState_->snapshot().pathReport) adaptive_.setPathReport(*report);
    // The watch is made with the first connection and kept for the later ones, until stop(). The
    // factory may be unset or return nothing; paths are then described only when a connection
    // becomes ready.
    if (!pathWatch_ && services_.makePathMonitor) {
        pathWatch_ = services_.makePathMonitor();
        std::weak_ptr<StreamReceiver> weak = weak_from_this();
        if (pathWatch_) pathWatch_->start([weak] {
            if (auto self = weak.lock()) self->onQueue([](StreamReceiver& receiver) { receiver.networkChanged(); });
        });
    }
    auto peer = pairedPeerID(*connection);
    facts_.sender = peer;
    reconnectContext_->with([&](ReconnectSnapshot& snapshot) {
        snapshot.authenticatedPeerIDHint = peer;
        auto& request = snapshot.manualConnectRequest;
        // A request is met by the sender it named or, if it named none, by any paired one. If A
        // was asked for and B connects, the request stays, as it does for a connection without a
        // known peer.
        if (peer && request && (!request->peerID || request->peerID == peer)) request.reset();
    });
    onMain([peer](StreamReceiver& self) {
        self.published_.authenticatedPeerID = peer;
        self.notifyPublished();
    });
}

// Keeps the host a sender was last seen at, for the knock when no address is saved. An endpoint
// without host and port leaves the earlier entry in place.
void StreamReceiver::rememberReachedAt(const std::string& peer, const ConnectionEndpoint& from) {
    const HostPortEndpoint* address = from.asHostPort();
    if (!address) return;
    // A relay tunnel or a cable's bridge comes from this computer itself: no address of the sender's.
    const std::string host = address->hostText();
    // rfind() with position 0 matches at the very start only, so a host that has "127." further on
    // is kept. The last form is the IPv4 loopback as an IPv6 socket shows it.
    if (host.empty() || host == "::1" || host.rfind("127.", 0) == 0 || host.rfind("::ffff:127.", 0) == 0) return;
    // Overwrites, so the newest host counts, also over the one loaded at the start.
    lastReachedAt_[peer] = host;
}

}  // namespace velkora
