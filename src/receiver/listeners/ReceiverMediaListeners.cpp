/*
 * Opens the TLS and QUIC listeners, wraps each accepted TLS connection or QUIC control stream in a
 * session link and passes it to onConnection_. Socket callbacks post to the receiver's queue and
 * check alive_ there before they touch the object. A failed TLS listen goes to retry_, which calls
 * start() again. retired_ blocks start(), rearm() and reannounceQUIC() until rearmAfterWake()
 * clears it.
 */
#include "receiver/listeners/ReceiverMediaListeners.h"

#include <cerrno>

#include "foundation/Log.h"
#include "receiver/listeners/TransportReceiverLinks.h"
#include "transport/tls/TlsContext.h"

namespace velkora {

ReceiverMediaListeners::ReceiverMediaListeners(Dependencies dependencies, ConnectionHandler onConnection)
    : deps_(std::move(dependencies)), onConnection_(std::move(onConnection)),
      retry_(*deps_.queue, deps_.ports, deps_.listenAt.port) {}

ReceiverMediaListeners::~ReceiverMediaListeners() {
    if (tls_) tls_->stop();
}

void ReceiverMediaListeners::start() {
    if (retired_) return;
    startQUIC();
    startTLS();
}

void ReceiverMediaListeners::reannounceQUIC() {
    if (retired_) return;
    // False keeps the running sessions; retire() passes true, which closes them.
    deps_.quic->stop(false);
    startQUIC();
}

void ReceiverMediaListeners::startQUIC() {
    std::weak_ptr<int> alive = alive_;
    QUICReceiverStart quic;
    quic.queue = deps_.network;
    quic.pairingInProgress = deps_.pairingInProgress;
    quic.advertisedName = deps_.advertisedName;
    quic.deviceIdentifier = deps_.installID;
    quic.protocolVersion = 23;
    // A posted task can outlive this object. The weak token lapses with alive_, so a late task
    // drops out before it uses this.
    quic.onControlStream = [this, alive, queue = deps_.queue](std::shared_ptr<quic::Stream> stream) {
        queue->post([this, alive, stream = std::move(stream)]() mutable {
            if (alive.lock()) onQUICControlStream(std::move(stream));
        });
    };
    quic.onMediaReady = [this, alive, queue = deps_.queue](std::shared_ptr<QUICReceiverGroup> group) {
        queue->post([this, alive, group = std::move(group)]() mutable {
            if (alive.lock() && deps_.onQUICMediaReady) deps_.onQUICMediaReady(std::move(group));
        });
    };
    deps_.quic->start(std::move(quic));
}

void ReceiverMediaListeners::startTLS() {
    auto identity = deps_.trust->identity();
    // Also taken when a listener already runs, as on a start() after a pairing, so tls_ is not
    // replaced. No retry is scheduled here or for an unusable identity: only a later start() or
    // rearm() tries again.
    if (tls_ || !identity) {
        log("secure listener unavailable — refusing network media");
        return;
    }
    auto context = TlsContext::forListener({identity}, [trust = deps_.trust] { return trust->pinnedKeys(); });
    if (!context) {
        log("ERROR: sec_identity_create failed — identity unusable, refusing TLS setup");
        log("secure listener unavailable — refusing network media");
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // The accept callback is made before the listener exists, so it shares this box, filled once
    // listen() has returned. Posted tasks read it on the queue this method runs on, hence after it
    // is filled. The pointer serves only for comparison and owns nothing.
    auto listener = std::make_shared<const TlsListener*>(nullptr);
    auto made = TlsListener::listen(
        *deps_.network, deps_.listenAt.address, deps_.listenAt.port, *context,
        [this, alive, listener, queue = deps_.queue](std::shared_ptr<TlsConnection> connection) {
            queue->post([this, alive, listener, connection = std::move(connection)]() mutable {
                if (alive.lock())
                    onTLSConnection(*listener, std::move(connection));
                else
                    connection->cancel();
            });
        });
    if (!made) {
        log("secure listener failed: " + made.error().message);
        return retry_.failed(made.error(), [this] { start(); });
    }
    tls_ = *made;
    *listener = tls_.get();
    log("reconnectDebug: listenerReady TLS port=" + std::to_string(tls_->port()));
    retry_.ready();
    if (deps_.onTLSListening) deps_.onTLSListening(tls_->port());
}

void ReceiverMediaListeners::onTLSConnection(const TlsListener* from, std::shared_ptr<TlsConnection> connection) {
    // A connection accepted just before retire() may be handled after it, when tls_ is empty or
    // already another listener; it is cancelled, not passed on.
    if (!tls_ || tls_.get() != from) return connection->cancel();
    if (deps_.pairingInProgress && deps_.pairingInProgress->get()) {
        log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
        return connection->cancel();
    }
    onConnection_(std::make_shared<TlsReceiverLink>(std::move(connection), *deps_.interfaces, *deps_.metered));
}

void ReceiverMediaListeners::onQUICControlStream(std::shared_ptr<quic::Stream> stream) {
    if (retired_) return stream->cancel();
    // Stays null when no group has this stream as its control stream; the link is then made
    // without an owner.
    std::shared_ptr<QUICReceiverGroup> owner;
    for (const auto& group : deps_.quic->groups()->snapshot())
        if (group->control() == stream) owner = group;
    onConnection_(std::make_shared<QUICReceiverLink>(std::move(stream), owner, *deps_.interfaces, *deps_.metered));
}

void ReceiverMediaListeners::rearm() {
    if (tls_ || retired_) return;
    log("reconnectDebug: retryScheduled TLS listener rearm");
    start();
}

void ReceiverMediaListeners::rearmAfterWake() {
    retired_ = false;
    rearm();
}

void ReceiverMediaListeners::retire() {
    retired_ = true;
    retry_.cancel();
    // tls_ is emptied before the stop, so connections still queued fail the check in
    // onTLSConnection().
    if (auto listener = std::exchange(tls_, nullptr)) listener->stop();
    deps_.quic->stop(true);
}

}  // namespace velkora
