/*
 * Keeps one QUIC listener running for the receiver and passes its connections to the group
 * registry. A start builds, installs and starts a listener; its ready event announces the service,
 * and its failure clears it and schedules another start. Events carry the listener they came from
 * and count only while it is still current_, so late ones from a replaced listener change nothing.
 * lock_ guards the mutable state, while observers, cancellation and withdrawal of the announcement
 * run after it is released.
 */
#include "transport/quic/QUICReceiverContext.h"

#include "foundation/Log.h"

namespace velkora {

QUICReceiverContext::QUICReceiverContext(QUICReceiverDependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

// The context ends with its receiver session: like a final stop, without telling an observer that may be
// going away too. Live connections close rather than linger with nobody to read them.
QUICReceiverContext::~QUICReceiverContext() {
    // Both are moved out under the lock but cancelled or destroyed after it, as in stop.
    std::shared_ptr<quic::Listener> listener;
    std::unique_ptr<ServiceRegistration> registration;
    {
        std::lock_guard guard(lock_);
        listener = std::move(current_);
        registration = std::move(registration_);
    }
    if (listener) listener->cancel();
    // The loop walks a snapshot because each close removes its group from the registry.
    for (auto& group : groups_->snapshot()) group->close(std::nullopt);
}

// The observer hears later changes only; it is not told the present state, which isListening
// gives.
void QUICReceiverContext::setAvailabilityObserver(std::function<void(bool)> observer) {
    std::lock_guard guard(lock_);
    availabilityObserver_ = std::move(observer);
}

Scheduler& QUICReceiverContext::schedulerFor(const QUICReceiverStart& arguments) const {
    // The fallback dereferences the queue, so callers rely on start having turned away a null one.
    return dependencies_.scheduler ? *dependencies_.scheduler : *arguments.queue;
}

void QUICReceiverContext::start(QUICReceiverStart arguments) {
    if (!arguments.queue) return;
    auto identity = dependencies_.identity ? dependencies_.identity() : nullptr;
    if (!identity) return;
    {
        // With a listener already installed, a second start does nothing and its arguments are
        // dropped.
        std::lock_guard guard(lock_);
        if (current_) return;
    }
    quic::ListenerSettings settings;
    settings.tls.certificatePem = identity->certificatePem();
    settings.tls.privateKeyPem = identity->privateKeyPem();
    settings.tls.alpn = kQUICApplicationProtocol;
    // Each start makes a new verifier, so a restarted listener begins with a fresh refusal
    // throttle.
    settings.tls.acceptPeer = makeQUICPeerVerifier(dependencies_.pinnedKeys);
    settings.port = dependencies_.port;
    settings.maxBidirectionalStreams = 4;
    settings.maxUnidirectionalStreams = 0;
    settings.interactiveVideo = true;
    if (!quic::checkIdentity(settings.tls)) {
        log("ERROR: sec_identity_create failed — identity unusable, refusing QUIC setup");
        return;
    }
    // Nothing is installed yet, so a failure here leaves current_ empty and a later start can try
    // again. No retry is scheduled on this path.
    auto made = dependencies_.makeListener(*arguments.queue, std::move(settings));
    if (!made) {
        log("QUIC listener could not be created: " + made.error().message + " — TCP remains available");
        return;
    }
    std::shared_ptr<quic::Listener> listener = *made;
    // Installed before it starts, because the handlers compare their listener with current_ and
    // would discard a ready event or a connection that came earlier.
    install(listener);

    // Read once for this listener: a changed name is announced only after another start, including
    // the one after a failure.
    std::string serviceName = arguments.advertisedName ? arguments.advertisedName() : std::string();
    // The listener stores these handlers and the context owns the listener, so strong captures
    // would keep both alive in a cycle.
    std::weak_ptr<QUICReceiverContext> weakSelf = weak_from_this();
    std::weak_ptr<quic::Listener> weakListener = listener;
    listener->setNewConnectionHandler([weakSelf, weakListener, arguments](std::shared_ptr<quic::Connection> group) {
        if (auto self = weakSelf.lock())
            self->onNewGroup(weakListener, std::move(group), arguments);
        else
            group->cancel();
    });
    listener->setStateHandler([weakSelf, weakListener, arguments, serviceName](quic::ListenerState state,
                                                                                const std::optional<Error>& error) {
        auto self = weakSelf.lock();
        auto listener = weakListener.lock();
        if (self) self->onListenerState(listener, state, error, arguments, serviceName);
    });
    listener->start();
}

void QUICReceiverContext::install(std::shared_ptr<quic::Listener> listener) {
    std::lock_guard guard(lock_);
    current_ = std::move(listener);
}

// Clears the state only if the given listener is still the current one, and tells the caller
// whether it did. A false result means a stop or a replacement came first, and the caller must not
// restart.
bool QUICReceiverContext::clearIfCurrent(const quic::Listener* listener) {
    std::function<void(bool)> observer;
    std::unique_ptr<ServiceRegistration> registration;
    {
        std::lock_guard guard(lock_);
        if (!listener || current_.get() != listener) return false;
        current_.reset();
        registration = std::move(registration_);
        // The observer is told only if it could have heard that listening began, so a listener
        // that fails before ready causes no notice.
        if (listening_) observer = availabilityObserver_;
        listening_ = false;
    }
    // Called without the lock, since an observer that asks isListening would otherwise block on a
    // mutex its own thread holds.
    if (observer) observer(false);
    return true;
}

void QUICReceiverContext::stop(bool closeGroups) {
    std::shared_ptr<quic::Listener> listener;
    std::function<void(bool)> observer;
    std::unique_ptr<ServiceRegistration> registration;
    {
        std::lock_guard guard(lock_);
        // Counted even when no listener is installed, because a restart may be waiting in just
        // that gap.
        ++stops_;
        listener = std::move(current_);
        registration = std::move(registration_);
        if (listening_) observer = availabilityObserver_;
        listening_ = false;
    }
    if (listener) listener->cancel();
    // Withdrawn explicitly, so the announcement is gone before the observer hears that listening
    // ended.
    registration.reset();
    if (observer) observer(false);
    // Without closeGroups, connections already admitted live on after the listener has gone.
    if (closeGroups)
        for (auto& group : groups_->snapshot()) group->close(std::nullopt);
}

bool QUICReceiverContext::isListening() const {
    std::lock_guard guard(lock_);
    return listening_;
}

std::shared_ptr<quic::Listener> QUICReceiverContext::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

void QUICReceiverContext::onListenerState(const std::shared_ptr<quic::Listener>& listener, quic::ListenerState state,
                                          const std::optional<Error>& error, const QUICReceiverStart& arguments,
                                          const std::string& serviceName) {
    if (state == quic::ListenerState::ready) {
        log("reconnectDebug: listenerReady QUIC udpPort=" + std::to_string(listener ? listener->port() : 0));
        std::function<void(bool)> observer;
        {
            std::lock_guard guard(lock_);
            if (!listener || current_ != listener) return;
            // Only the change from not listening to listening is reported; a repeated ready is
            // silent.
            if (!listening_) observer = availabilityObserver_;
            listening_ = true;
        }
        if (observer) observer(true);
        advertise(listener, arguments, serviceName);
    } else if (state == quic::ListenerState::failed) {
        log("QUIC listener failed: " + (error ? error->message : std::string("unknown error")));
        // The count is taken before the listener is cleared. Taken afterwards, it could already
        // include a stop that came in between, and the restart would wrongly look current.
        uint64_t stops = 0;
        {
            std::lock_guard guard(lock_);
            stops = stops_;
        }
        if (!listener || !clearIfCurrent(listener.get())) return;
        listener->cancel();
        std::weak_ptr<QUICReceiverContext> weakSelf = weak_from_this();
        // If the count was 2 at the failure and stop runs within the delay, it is 3 when this
        // fires and no listener is started. Otherwise start runs again with the same arguments and
        // reads identity and name afresh.
        schedulerFor(arguments).schedule(kRestartDelay, [weakSelf, arguments, stops] {
            auto self = weakSelf.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->lock_);
                if (self->stops_ != stops) return;  // stopped meanwhile: stay stopped
            }
            self->start(arguments);
        });
    }
}

void QUICReceiverContext::advertise(const std::shared_ptr<quic::Listener>& listener,
                                    const QUICReceiverStart& arguments, const std::string& serviceName) {
    if (!dependencies_.advertiser) return;
    ServiceAdvertisement ad;
    ad.name = serviceName;
    ad.type = kQUICServiceType;
    // The announced port is the one the listener reports, not the configured one.
    ad.port = listener->port();
    ad.txt = {{"id", arguments.deviceIdentifier},
              {"pv", std::to_string(arguments.protocolVersion)},
              {"qv", "1"}};
    auto registration = dependencies_.advertiser->advertise(
        std::move(ad), [](std::string error) { log("quicListener: service announcement failed: " + error); });
    // A registration is only ever withdrawn (destroyed) outside our lock: withdrawing takes the
    // advertiser's lock, and the advertiser may call into us while it holds it.
    std::unique_ptr<ServiceRegistration> withdrawn;
    {
        std::lock_guard guard(lock_);
        // The announcement was requested without the lock, so the listener may have been stopped
        // or replaced by now. If it is still current, any earlier registration is swapped out; if
        // not, the new one is withdrawn at once.
        if (current_ == listener) {
            withdrawn = std::move(registration_);
            registration_ = std::move(registration);
        } else {
            withdrawn = std::move(registration);  // the listener was replaced meanwhile
        }
    }
}

void QUICReceiverContext::onNewGroup(const std::weak_ptr<quic::Listener>& from,
                                     std::shared_ptr<quic::Connection> group, const QUICReceiverStart& arguments) {
    auto listener = from.lock();
    {
        std::lock_guard guard(lock_);
        // A listener that is gone, stopped or replaced ends as null here, so one test below
        // refuses its late connections.
        if (!listener || current_ != listener) listener.reset();
    }
    if (!listener) return group->cancel();
    // The flag is read for each connection, so pairing that begins after start still holds
    // connections off. Without a flag there is no such gate.
    if (arguments.pairingInProgress && arguments.pairingInProgress->get()) {
        log("pairDebug: QUIC media auto-connect suppressed reason=pairingInProgress");
        return group->cancel();
    }
    // Captures the handler alone, so a group can deliver its control stream without reaching back
    // into the context.
    auto onControl = [handler = arguments.onControlStream](std::shared_ptr<quic::Stream> stream) {
        log("reconnectDebug: incoming QUIC control stream");
        if (handler) handler(std::move(stream));
    };
    Scheduler& scheduler = schedulerFor(arguments);
    std::weak_ptr<QUICReceiverGroupRegistry> registry = groups_;
    // The factory captures locals by reference and so is valid only during this call. An empty
    // result means the registry is full.
    auto admitted = groups_->admit([&](int64_t id) {
        return std::make_shared<QUICReceiverGroup>(id, group, registry, scheduler, onControl, arguments.onMediaReady);
    });
    if (!admitted) {
        log("quicListener: refused a connection — " + std::to_string(QUICReceiverGroupRegistry::maxLiveGroups) +
            " already live");
        return group->cancel();
    }
    // Started only after admission, because a group that fails during start removes itself from
    // the registry by its id.
    admitted->start();
}

}  // namespace velkora
