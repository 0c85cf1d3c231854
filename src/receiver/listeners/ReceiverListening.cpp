/*
 * Builds and owns the parts that make this receiver reachable and turns their callbacks into calls
 * on the host. The constructor wires them and start() sets them going. News for the views hops to
 * the main actor and ends in host_.publish, while accepted connections go to the host on the
 * receiver's queue. Both listeners share pairingInProgress_: it goes up when the owner accepts or
 * an outgoing pairing begins, and comes down when the pairing listener ends the attempt.
 */
#include "receiver/listeners/ReceiverListening.h"

#include "foundation/Log.h"
#include "pairing/connection/TcpPairingConnection.h"

namespace velkora {

ReceiverListening::ReceiverListening(Collaborators collaborators, ReceiverListeningHost& host)
    : with_(std::move(collaborators)), host_(host), advertisedName_(with_.advertisedName) {
    // The failures arrive by reference and are copied into the hop, which may run after this call
    // has returned. The change answers true without comparing, so an empty list is announced as
    // well.
    portHealth_->setObserver([this, hops = with_.hops](const std::vector<ReceiverPortFailure>& failures) {
        hops.toMain([this, failures] {
            host_.publish([&](StreamReceiverPublished& published) {
                published.portFailures = failures;
                return true;
            });
        });
    });

    QUICReceiverDependencies quic;
    // Identity and pinned keys are handed over as functions, so a key pinned later is seen at the
    // next call. They hold the raw trust pointer: the store must outlive the QUIC context.
    quic.identity = [trust = with_.trust] { return trust->identity(); };
    quic.pinnedKeys = [trust = with_.trust] { return trust->pinnedKeys(); };
    quic.advertiser = with_.advertiser;
    quic.port = with_.quicPort;
    quic_ = std::make_shared<QUICReceiverContext>(std::move(quic));
    quic_->setAvailabilityObserver([hello = with_.hello](bool available) { hello->setQUICAvailable(available); });

    advertiser_ = std::make_unique<ReceiverAdvertiser>(with_.advertiser, with_.installID, advertisedName_.get());
    senderBrowser_ = std::make_unique<ReceiverSenderBrowser>(
        with_.browser,
        [this, hops = with_.hops](auto results) {
            hops.toMain([this, results = std::move(results)] {
                host_.publish([&](StreamReceiverPublished& published) {
                    published.discoveredSenders = ReceiverSenderBrowser::withoutOwnSender(results, with_.ownSenderInstallIDs);
                    return true;
                });
            });
        },
        [this, hops = with_.hops](bool running) {
            hops.toMain([this, running] {
                host_.publish([&](StreamReceiverPublished& published) {
                    if (published.discoveryServiceRunning == running) return false;
                    published.discoveryServiceRunning = running;
                    return true;
                });
            });
        });
    makeMediaListeners();
    makePairingListener();
}

// Members are destroyed in reverse order of declaration: the pairing listener goes before the
// media listeners that its finished callback starts, and both go before the advertiser they
// announce through.
ReceiverListening::~ReceiverListening() = default;

void ReceiverListening::makeMediaListeners() {
    ReceiverMediaListeners::Dependencies listeners;
    listeners.queue = with_.queue;
    listeners.network = with_.network;
    listeners.trust = with_.trust;
    listeners.quic = quic_;
    listeners.ports = portHealth_;
    listeners.pairingInProgress = pairingInProgress_;
    // The block writes to a local by reference, so this relies on whileAlive running it before
    // returning. If the block is not run, the name is empty.
    listeners.advertisedName = [this, hops = with_.hops] {
        std::string name;
        hops.whileAlive([&] { name = advertisedName(); });
        return name;
    };
    listeners.installID = with_.installID;
    listeners.interfaces = with_.interfaces;
    listeners.metered = with_.metered;
    listeners.listenAt = with_.mediaListenAt;
    // Runs inside startTLS() with the port really bound, so a configured port of 0 is announced as
    // the one the system chose. A listener opened later announces itself here again.
    listeners.onTLSListening = [this, hops = with_.hops](uint16_t port) {
        advertiser_->announceMedia(port);
        // Reachable now: a receiver that has not connected yet waits for a computer instead of starting.
        hops.toMain([this] {
            host_.publish([](StreamReceiverPublished& published) {
                if (published.status != kReceiverStartingStatus) return false;
                published.status = kReceiverWaitingStatus;
                return true;
            });
        });
    };
    listeners.onQUICMediaReady = [this](const std::shared_ptr<QUICReceiverGroup>& group) { host_.quicMediaReady(group); };
    mediaListeners_ = std::make_unique<ReceiverMediaListeners>(
        std::move(listeners), [this, hops = with_.hops](std::shared_ptr<ReceiverSessionLink> connection) {
            hops.whileAlive([&] { host_.connectionArrived(std::move(connection)); });
        });
}

void ReceiverListening::makePairingListener() {
    ReceiverPairingListener::Dependencies pairing;
    pairing.queue = with_.queue;
    pairing.main = with_.main;
    pairing.trust = with_.trust;
    pairing.prompt = with_.pairingPrompt;
    pairing.ports = portHealth_;
    pairing.pairingInProgress = pairingInProgress_;
    pairing.installID = with_.installID;
    pairing.displayName = [this, hops = with_.hops] {
        std::string name;
        hops.whileAlive([&] { name = advertisedName(); });
        return name;
    };
    pairing.listenAt = with_.pairingListenAt;
    pairing.onListening = [this](uint16_t port) { advertiser_->announcePairing(port); };
    // Called at the end of incoming and outgoing attempts alike. start() leaves a running TLS
    // listener in place, so for TLS it only fills a gap.
    pairing.finished = [this](bool success) {
        if (!success) return;
        // The new pin is read at each handshake: the listeners stay, and with them a handshake the new
        // sender began the moment its pairing ended.
        mediaListeners_->start();
        with_.hops.toMain([this] {
            host_.publish([](StreamReceiverPublished& published) {
                ++published.pairingSuccessCount;
                return true;
            });
        });
    };
    pairingListener_ = std::make_unique<ReceiverPairingListener>(std::move(pairing));
    if (!with_.pairingPrompt) return;
    // The owner said yes: media connections wait until the pairing has finished.
    with_.pairingPrompt->onAccepted = [box = pairingInProgress_](const PendingPairing&) { box->set(true); };
    // The prompt is held weakly because this callback is stored in the prompt itself: a shared
    // pointer would form a cycle and keep it alive. If it is gone when the task runs, nothing is
    // presented.
    with_.pairingPrompt->onPending = [present = with_.presentPairingPrompt,
                                      weak = std::weak_ptr<PairingPromptModel>(with_.pairingPrompt),
                                      main = with_.main](const PendingPairing& pending) {
        log("pairDebug: onPending peerID=" + pending.peerID);
        if (!present || !main) return;
        main->post([present, weak] {
            if (auto prompt = weak.lock()) present(prompt);
        });
    };
}

void ReceiverListening::start() {
    mediaListeners_->start();
    pairingListener_->start();
    senderBrowser_->start();
}

void ReceiverListening::rearm() { mediaListeners_->rearm(); }

void ReceiverListening::rearmAfterWake() { mediaListeners_->rearmAfterWake(); }

void ReceiverListening::retire() {
    mediaListeners_->retire();
    pairingListener_->retire();
    advertiser_->withdraw();
}

void ReceiverListening::stopBrowsing() { senderBrowser_->stop(); }

void ReceiverListening::setConnectRequestToken(std::optional<std::string> token) {
    advertiser_->setConnectRequestToken(std::move(token));
}

// The order matters: the QUIC listener gets its name through a function that reads
// advertisedName_, so the new name must be stored before reannounceQUIC(). An unchanged name stops
// at the first line and restarts nothing.
void ReceiverListening::rename(const std::string& trimmed) {
    if (!advertiser_->setName(trimmed)) return;
    advertisedName_.set(trimmed);
    log("re-advertising as \"" + trimmed + "\"");
    advertiser_->reannounce();
    mediaListeners_->reannounceQUIC();
}

// Once the flag is set, the attempt has to end in the pairing listener, whose ended() clears it;
// until then media connections are turned away. So a missing resolver and a failed resolution both
// go to failedToBegin() instead of just returning.
void ReceiverListening::pairWithDiscoveredSender(const BrowsedService& result) {
    std::optional<std::string> peer;
    if (result.txt)
        if (auto id = result.txt->find("id"); id != result.txt->end()) peer = id->second;
    // Media connections wait until this pairing has finished.
    pairingInProgress_->set(true);
    if (!with_.resolver) {
        with_.hops.toQueue([this] { pairingListener_->failedToBegin(); });
        return;
    }
    ServiceInstance instance = result.instance;
    if (instance.type.empty()) instance.type = kSenderPairingServiceType;
    senderResolution_ = with_.resolver->resolve(instance, [this, hops = with_.hops, peer](ServiceResolution outcome) {
        hops.whileAlive([&] {
            hops.toQueue([this, peer, outcome = std::move(outcome)] {
                auto* address = std::get_if<ResolvedAddress>(&outcome);
                if (!address) return pairingListener_->failedToBegin();
                pairingListener_->initiate(TcpPairingConnection::dial(address->address, address->port), peer);
            });
        });
    });
}

// With a browser the function captures this and must not be called after the object is gone.
// Without one it is the collaborator's own function, which may be empty.
std::function<bool(const std::string& peer)> ReceiverListening::senderVisibility() const {
    if (!with_.browser) return with_.senderVisibleLocally;
    return [this](const std::string& peer) { return senderBrowser_->sees(peer); };
}

const std::shared_ptr<QUICReceiverGroupRegistry>& ReceiverListening::quicGroups() const { return quic_->groups(); }

}  // namespace velkora
