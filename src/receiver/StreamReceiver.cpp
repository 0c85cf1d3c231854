/*
 * Assembles listeners, pairing, pipeline, manual connect and closing into one receiver and carries
 * calls between two executors. Requests from outside are mostly posted to the queue, where the
 * parts are driven; changes to published_ are posted to main and followed by onPublishedChange.
 * The parts know each other only through the callbacks set up in wire() and makePipeline(), so the
 * order of creation there matters. For a new connection, beginAdoption() resets the per-connection
 * state and noteConnectionReady() records who the peer is.
 */
#include "receiver/StreamReceiver.h"

#include <sstream>

#include "foundation/Log.h"
#include "pairing/DeviceIdentity.h"
#include "receiver/DecodableCodecs.h"
#include "receiver/ReceiverIdentity.h"

namespace velkora {
namespace {

// The values are positional, so their order has to follow ReceiverHelloIdentity.
ReceiverHelloIdentity helloIdentity(const StreamReceiverSettings& settings) {
    return {settings.deviceKind, settings.installID, settings.maxEncodeWide, settings.maxEncodeHigh, settings.maxFPS};
}

// "2.0" for two, as a floating-point number prints by default.
std::string scaleText(double scale) {
    std::ostringstream out;
    out << scale;
    std::string text = out.str();
    // A dot or an exponent already marks the text as floating point: 1.5 and 1e+20 stay as they
    // are, while 2 becomes 2.0.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Two steps, because wire() uses weak_from_this(), which yields an empty pointer until a
// shared_ptr owns the object. Wired from the constructor, every weak callback would find the
// receiver gone. Create receivers through make() only.
std::shared_ptr<StreamReceiver> StreamReceiver::make(StreamReceiverSettings settings, StreamReceiverServices services) {
    auto receiver = std::make_shared<StreamReceiver>(std::move(settings), std::move(services));
    receiver->wire();
    return receiver;
}

// Members initialise in the order the header declares them, not in the order of this list. Several
// initialisers read earlier members, such as services_ after it was moved in, or control_ passed
// to hello_, ping_ and input_, so reordering the declarations can hand out unconstructed objects.
StreamReceiver::StreamReceiver(StreamReceiverSettings settings, StreamReceiverServices services)
    : settings_(std::move(settings)), services_(std::move(services)),
      framePipelineSync_(services_.framePipelineSync ? services_.framePipelineSync
                                                     : std::make_shared<FramePipelineSyncState>(services_.queue->now())),
      control_(sendTargets_),
      hello_(helloIdentity(settings_), helloState_, geometry_, control_,
             [interfaces = services_.interfaces] { return interfaces->addresses(); }, decodableCodecs()),
      keyframes_(*services_.queue, control_), ping_(*services_.queue, control_), input_(control_),
      pathDescriber_(transportState_, *services_.relays, *services_.cables),
      advertisedName_(trimmedReceiverName(settings_.advertisedName, settings_.fallbackServiceName)) {
    reconnectPolicy_ = std::make_unique<AutoReconnectPolicy>(*services_.defaults, settings_.separateReceiverRole,
                                                             reconnectContext_, [this] {
                                                                 // pipeline_ does not exist yet when the policy is
                                                                 // built; it is touched only inside the posted block.
                                                                 onQueue([](StreamReceiver& self) {
                                                                     self.pipeline_->automaticReconnectSwitchedOff();
                                                                 });
                                                             });
}

// Bundles the callbacks through which the pipeline and the dispatcher reach the rest of the
// receiver. quic_ must exist already, as its groups are passed on at the end. mediaListeners_ is
// created later and is dereferenced only when a callback runs, so none of those may fire before
// wire() has made it.
void StreamReceiver::makePipeline() {
    // The actor lives no longer than this receiver (it is a member) and calls these only on the queue.
    ReceiverPipelineActor::UIEffects ui;
    // The state is copied into the block, so main shows the snapshot as it was at publication even
    // if the session has moved on.
    ui.publishSessionSnapshot = [this](const ReceiverSessionState& state) {
        onMain([state](StreamReceiver& self) {
            self.published_.session = state;
            if (self.onPublishedChange) self.onPublishedChange();
        });
    };
    ui.setStatus = [this](const std::string& text) { setStatus(text); };
    // The path label is read at the moment of the call, not later on main.
    ui.setStatusConnected = [this] { setStatus("Connected · " + transportState_->snapshot().displayLabel); };
    ui.applyConnectedUIMirror = [this](bool connected) { setConnected(connected); };

    ReceiverPipelineActor::HostControlEffects host;
    host.clearTransport = [this] { transportState_->clear(); };
    host.ensureTLSListening = [this] { mediaListeners_->rearm(); };
    // A requested connect passes an empty completion; only the recovery knock further down waits
    // for a result.
    host.requestRemoteConnect = [this](const std::string& peer, RemoteConnectIntent intent) {
        connectRequests_->send(peer, intent, {});
    };
    host.macVisibleLocally = services_.senderVisibleLocally;
    host.resolvePinnedPeerID = [this](const ReceiverSessionLink& link) { return pairedPeerID(link); };
    // Captures the shared state itself rather than this, as the snapshot needs nothing else from
    // the receiver.
    host.getReceiveLiveness = [sync = framePipelineSync_] { return sync->snapshot(); };
    host.beginAdoption = [this](const auto& link, int64_t generation, std::string initialBytes) {
        beginAdoption(link, generation, std::move(initialBytes));
    };
    host.handOverHeldMedia = [this](auto streams, int64_t generation, auto group) {
        if (services_.media) services_.media->acceptMediaStreams(std::move(streams), generation, std::move(group));
    };
    host.onConnectionReady = [this](const auto& link) { noteConnectionReady(link); };
    host.sendHello = [this](const auto& link) { hello_.send(link); };
    host.sendPing = [this] { ping_.sendPing(); };
    host.sendPingFrame = [this](const auto& link) { ping_.sendPing(link); };
    host.checkAddressChangeAndSendHello = [this](const auto& link) { hello_.resendIfAddressesChanged(link); };
    host.sessionAdmitted = [gate = mediaAdmission_](int64_t generation) { return gate->isAdmitted(generation); };
    host.admitsUnaskedSession = services_.admitsUnaskedSession;

    ReceiverRemoteRecovery::Effects recovery;
    // Both are required: a peer with a known endpoint but no pin, or a pin but no endpoint, is not
    // eligible.
    recovery.eligible = [this](const std::string& peer) {
        return connectRequests_->hasEndpoint(peer) && services_.trust->pin(peer).has_value();
    };
    recovery.knock = [this](const std::string& peer, std::function<void(RemoteKnockResult)> completion) {
        connectRequests_->send(peer, RemoteConnectIntent::automatic, std::move(completion));
    };
    recovery.makePathMonitor = services_.makePathMonitor;
    recovery.pathSignature = [interfaces = services_.interfaces] { return recoveryPathSignature(*interfaces); };

    ReceiverControlDispatcher::Handlers handlers;
    // Reads the admission held in connectionReset_, while the pipeline's callback of the same name
    // asks mediaAdmission_ about a generation. beginAdoption() touches both, so keep the two in
    // mind together when changing admission.
    handlers.sessionAdmitted = [this] { return connectionReset_.admission.admitted; };
    handlers.displayPaused = [this](bool paused) { pipeline_->setDisplayPaused(paused); };
    handlers.senderClosed = [this] { pipeline_->dropConnection(ReceiverSessionLossReason::peerClosed); };
    handlers.senderIncompatible = [this] {
        reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.peerIsIncompatible = true; });
    };
    ReceiverControlDispatcher::Clocks clocks;
    // Media time is fractional seconds on the queue's clock, the same one that stamps
    // framePipelineSync_; wall time is milliseconds on the system clock. The units differ too: one
    // and a half seconds is 1.5 here and 1500 there.
    clocks.mediaSeconds = [this] { return std::chrono::duration<double>(queue().now().time_since_epoch()).count(); };
    clocks.wallMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    dispatcher_ = std::make_unique<ReceiverControlDispatcher>(std::move(handlers), std::move(clocks));

    pipeline_ = ReceiverPipelineActor::make(queue(), sendTargets_, reconnectContext_, std::move(ui), std::move(host),
                                            std::move(recovery), quic_->groups());
}

// Creates the parts in dependency order: quic_, advertiser_ and connectRequests_, then the
// pipeline, then the media listeners that feed it, then pairing, closing and manual connect.
// Callbacks with a bare this belong to parts the receiver owns; those given to shared objects hold
// a weak pointer or just the piece of state they need.
void StreamReceiver::wire() {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    // A strong pointer here would form a cycle, since the receiver holds transportState_ and that
    // would hold the receiver.
    transportState_->setObserver([weak] {
        if (auto self = weak.lock()) self->publishTransportPath();
    });
    // main is captured on its own so that posting needs no live receiver; whether one remains is
    // checked when the block runs on main.
    portHealth_->setObserver([weak, main = services_.main](const std::vector<ReceiverPortFailure>& failures) {
        main->post([weak, failures] {
            auto self = weak.lock();
            if (!self) return;
            self->published_.portFailures = failures;
            if (self->onPublishedChange) self->onPublishedChange();
        });
    });

    QUICReceiverDependencies quic;
    // Identity and pinned keys are fetched anew at each call instead of being copied here, so a
    // sender pinned later is seen without rebuilding quic_.
    quic.identity = [trust = services_.trust] { return trust->identity(); };
    quic.pinnedKeys = [trust = services_.trust] { return trust->pinnedKeys(); };
    quic.advertiser = services_.advertiser;
    quic.port = services_.quicPort;
    quic_ = std::make_shared<QUICReceiverContext>(std::move(quic));
    quic_->setAvailabilityObserver([hello = helloState_](bool available) { hello->setQUICAvailable(available); });

    ReceiverMediaListeners::Dependencies listeners;
    listeners.queue = services_.queue.get();
    listeners.network = services_.network;
    listeners.trust = services_.trust;
    listeners.quic = quic_;
    listeners.ports = portHealth_;
    listeners.pairingInProgress = pairingInProgress_;
    // Shared by the media and pairing listeners, which therefore read the current name after a
    // rename. It gives an empty string once the receiver is gone.
    auto currentName = [weak] {
        auto self = weak.lock();
        return self ? self->advertisedName() : std::string();
    };
    listeners.advertisedName = currentName;
    listeners.installID = settings_.installID;
    listeners.interfaces = services_.interfaces;
    listeners.metered = services_.metered;
    listeners.listenAt = services_.mediaListenAt;
    advertiser_ = std::make_unique<ReceiverAdvertiser>(services_.advertiser, settings_.installID, advertisedName_.get());
    // Announced from the listening callback, so the advertisement carries the port that was really
    // opened.
    listeners.onTLSListening = [this](uint16_t port) { advertiser_->announceMedia(port); };
    listeners.onQUICMediaReady = [this](const std::shared_ptr<QUICReceiverGroup>& group) {
        pipeline_->releaseHeldQUICStreams(group);
    };
    connectRequests_ = std::make_unique<ReceiverConnectRequestSender>(*services_.network, queue(), *services_.trust,
                                                                      services_.remoteEndpoints);
    // Sits between quic_, which it reads at once, and the media listeners, whose connections end
    // up in the pipeline.
    makePipeline();
    mediaListeners_ = std::make_unique<ReceiverMediaListeners>(std::move(listeners), [weak](auto connection) {
        if (auto self = weak.lock()) self->adoptConnection(std::move(connection));
    });

    ReceiverPairingListener::Dependencies pairing;
    pairing.queue = services_.queue.get();
    pairing.main = services_.main;
    pairing.trust = services_.trust;
    pairing.prompt = services_.pairingPrompt;
    pairing.ports = portHealth_;
    // The same box goes to the media listeners and is set by the prompt below, which is how an
    // accepted pairing holds media connections back.
    pairing.pairingInProgress = pairingInProgress_;
    pairing.installID = settings_.installID;
    pairing.displayName = currentName;
    pairing.listenAt = services_.pairingListenAt;
    pairing.onListening = [this](uint16_t port) { advertiser_->announcePairing(port); };
    // Only a successful pairing restarts the media listeners; a failed one leaves them running as
    // they are.
    pairing.finished = [this](bool success) {
        if (success) mediaListeners_->restart();
    };
    pairingListener_ = std::make_unique<ReceiverPairingListener>(std::move(pairing));
    // The prompt is optional. Its handlers capture the box or nothing at all, so they stay valid
    // even if the prompt outlives this receiver.
    if (services_.pairingPrompt) {
        // The owner said yes: media connections wait until the pairing has finished.
        services_.pairingPrompt->onAccepted = [box = pairingInProgress_](const PendingPairing&) { box->set(true); };
        services_.pairingPrompt->onPending = [](const PendingPairing& pending) {
            log("pairDebug: onPending peerID=" + pending.peerID);
        };
    }

    ReceiverSessionCloser::Effects closing;
    // The reason separates this from a close by the sender, which uses peerClosed. announcedOn is
    // passed along so the link that carried the announcement can be told from a newer one.
    closing.dropConnection = [this](const auto& announcedOn) {
        pipeline_->dropConnection(ReceiverSessionLossReason::explicitDisconnect, announcedOn);
    };
    closing.cancelListeners = [this] {
        mediaListeners_->retire();
        pairingListener_->retire();
        advertiser_->withdraw();
    };
    closing.setStatus = [this](const std::string& text) { setStatus(text); };
    closer_ = std::make_unique<ReceiverSessionCloser>(queue(), control_, reconnectContext_, std::move(closing));

    ReceiverManualConnect::Effects manual;
    manual.beginManualConnect = [this](const std::string& id) { pipeline_->beginManualConnect(id); };
    manual.endManualConnect = [this](const std::string& id) { pipeline_->endManualConnect(id); };
    manual.advertiseToken = [this](std::optional<std::string> token) {
        advertiser_->setConnectRequestToken(std::move(token));
    };
    manual.finishPendingDisconnect = [this] { closer_->finishPendingDisconnect(); };
    manual.rearmListeners = [this] { mediaListeners_->rearm(); };
    manual.phase = [this] { return pipeline_->sessionState().phase; };
    manual.newID = [] { return newInstallationID(); };
    manualConnect_ = std::make_unique<ReceiverManualConnect>(queue(), reconnectContext_, std::move(manual));
}

void StreamReceiver::requestManualConnect(std::optional<std::string> peer) {
    onQueue([peer = std::move(peer)](StreamReceiver& self) { self.manualConnect_->request(peer); });
}

void StreamReceiver::refreshManualConnect() {
    onQueue([](StreamReceiver& self) { self.manualConnect_->refresh(); });
}

void StreamReceiver::withdrawManualConnect(std::string peer) {
    onQueue([peer = std::move(peer)](StreamReceiver& self) { self.manualConnect_->withdraw(peer); });
}

void StreamReceiver::reconnectNow() {
    onQueue([](StreamReceiver& self) { self.manualConnect_->reconnectNow(); });
}

// Both steps run in one queue block with the manual request withdrawn first, so no pending request
// for this peer is left when the pipeline handles the loss.
void StreamReceiver::senderRevoked(std::string peer, bool forgotten) {
    onQueue([peer = std::move(peer), forgotten](StreamReceiver& self) {
        self.manualConnect_->withdraw(peer);
        self.pipeline_->dropRevokedPeer(peer, forgotten);
    });
}

// Runs body on the queue, holding the receiver alive for the duration of the call. If the receiver
// is gone by then, body is dropped without a trace, so a caller whose completion must run in any
// case has to post for itself, as stop() does.
void StreamReceiver::onQueue(std::function<void(StreamReceiver&)> body) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

// The cleanup on false is not guarded by the previous state and runs on each call; only the
// published flag is compared.
void StreamReceiver::setConnected(bool connected) {
    if (!connected) {
        transportState_->clear();
        reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.authenticatedPeerIDHint.reset(); });
        // Ends the media of the generation recorded by beginAdoption(), so it must run before
        // another adoption overwrites that number.
        if (services_.media) services_.media->endConnection(adoptedGeneration_);
    } else if (!services_.defaults->boolean("hasConnectedBefore", false)) {
        services_.defaults->setBool("hasConnectedBefore", true);
    }
    // The comparison belongs inside the block because published_ is read and written on main.
    onMain([connected](StreamReceiver& self) {
        if (self.published_.connected == connected) return;
        self.published_.connected = connected;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

// The generation travels along so that the end of a replaced connection can be told from the end
// of the current one.
void StreamReceiver::connectionEnded(int64_t generation) {
    onQueue([generation](StreamReceiver& self) {
        log("peer closed connection");
        self.pipeline_->connectionEnded(generation);
    });
}

void StreamReceiver::setAdvertisedName(const std::string& name) {
    const std::string trimmed = trimmedReceiverName(name, settings_.fallbackServiceName);
    onQueue([trimmed](StreamReceiver& self) {
        // When setName() answers false nothing else happens: the stored name and both
        // announcements stay as they were.
        if (!self.advertiser_->setName(trimmed)) return;
        // Stored before the announcements go out, because the media listeners ask for the name
        // through a callback into this object.
        self.advertisedName_.set(trimmed);
        log("re-advertising as \"" + trimmed + "\"");
        self.advertiser_->reannounce();
        self.mediaListeners_->reannounceQUIC();
    });
}

void StreamReceiver::userDisconnect(std::function<void()> completion) {
    onQueue([completion = std::move(completion)](StreamReceiver& self) { self.closer_->disconnect(completion); });
}

StreamReceiver::~StreamReceiver() = default;

// The counterpart of onQueue() for main. Changes to published_ go through here or, for port
// failures, through the observer's own post, so onPublishedChange is called on main.
void StreamReceiver::onMain(std::function<void(StreamReceiver&)> body) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    services_.main->post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

void StreamReceiver::publishTransportPath() {
    onMain([](StreamReceiver& self) {
        // The path is read when the block runs, not when the change was reported. If it goes from
        // one value to another and back before main gets to it, no change is published.
        auto path = self.transportState_->snapshot().path;
        if (path == self.published_.connectionPath) return;
        self.published_.connectionPath = path;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

// Unlike the connected flag and the path, a status is published even when the text is the same as
// before.
void StreamReceiver::setStatus(std::string text) {
    onMain([text = std::move(text)](StreamReceiver& self) {
        log("status: " + text);
        self.published_.status = text;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

void StreamReceiver::start() {
    onQueue([](StreamReceiver& self) {
        // Pins are loaded before any listener starts, so the first connection is already checked
        // against them.
        self.services_.trust->loadPinSnapshot();
        self.mediaListeners_->start();
        self.pairingListener_->start();
        self.pipeline_->startTimers();
    });
}

void StreamReceiver::stop(std::function<void()> finished) {
    // Closing announces on the live connection first; the listeners go when it finishes.
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak, finished = std::move(finished)] {
        auto self = weak.lock();
        // Posted directly rather than through onQueue(), which would swallow the call here;
        // finished runs even when there is nothing left to stop.
        if (!self) {
            if (finished) finished();
            return;
        }
        // The completion locks the weak pointer again, since the receiver may disappear while the
        // close is under way. The pipeline stops only after the close is done, and finished comes
        // last.
        self->closer_->close("closing", "Stopped", [weak, finished] {
            if (auto self = weak.lock()) self->pipeline_->stop();
            if (finished) finished();
        });
    });
}

// Works on the caller's thread without posting. An update that leaves the size unchanged sends
// nothing.
void StreamReceiver::updateDisplayGeometry(int pixelsWide, int pixelsHigh, double scale) {
    auto update = geometry_->update(pixelsWide, pixelsHigh, scale);
    if (!update.sizeChanged) return;
    log("panel changed -> " + std::to_string(update.stored.pixelsWide) + "x" + std::to_string(update.stored.pixelsHigh) +
        " @" + scaleText(update.stored.scale) + "x");
    // With no connection nothing is lost: geometry_ is shared with hello_, which sends on the next
    // connection anyway.
    if (auto connection = sendTargets_->connection()) hello_.send(connection);
}

// Prepares the per-connection state for a new generation before its media starts. The order
// matters throughout: admission is taken back, state is reset, and only then does the media
// service get the link.
void StreamReceiver::beginAdoption(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation,
                                   std::string initialBytes) {
    adoptedGeneration_ = generation;
    // Withdrawn before the gate learns the new generation; the other way round, the new connection
    // would briefly inherit the old one's admission.
    mediaAdmission_->setAdmitted(false);
    connectionReset_.resetForNewConnection();
    mediaAdmission_->setGeneration(generation);
    // The watchdog reads this generation's silence from now on; the media reader stamps what arrives.
    framePipelineSync_->enter(generation, queue().now());
    // presentationGeneration is read after the reset above, so the media service gets the value
    // that belongs to this connection.
    if (services_.media)
        services_.media->beginConnection(connection, generation, connectionReset_.presentationGeneration,
                                         std::move(initialBytes));
}

// Returns none when the link has no peer key; otherwise the pins decide which peer the key stands
// for.
std::optional<std::string> StreamReceiver::pairedPeerID(const ReceiverSessionLink& connection) const {
    auto key = connection.peerKey();
    if (!key || !services_.trust) return std::nullopt;
    return services_.trust->pinsMatching(*key);
}

void StreamReceiver::noteConnectionReady(const std::shared_ptr<ReceiverSessionLink>& connection) {
    // Stamped as if data had just arrived, so silence is measured from the moment the connection
    // became ready.
    framePipelineSync_->noteDataReceived(queue().now());
    reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.manualConnectPeerID.reset(); });
    transportState_->setConnection(connection);
    // The path may not be known yet; the description is then skipped here.
    if (auto path = connection->currentPath()) pathDescriber_.describe(*connection, *path);
    auto peer = pairedPeerID(*connection);
    reconnectContext_->with([&](ReconnectSnapshot& snapshot) {
        snapshot.authenticatedPeerIDHint = peer;
        auto& request = snapshot.manualConnectRequest;
        // A request that names no peer is met by any paired sender, one that names a peer only by
        // that peer. A request for A therefore survives a connection from B, and a connection
        // without a pin leaves each request standing.
        if (peer && request && (!request->peerID || request->peerID == peer)) request.reset();
    });
    // Published without a comparison and possibly empty, so an unpaired connection replaces the
    // previous peer's id.
    onMain([peer](StreamReceiver& self) {
        self.published_.authenticatedPeerID = peer;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

}  // namespace velkora
