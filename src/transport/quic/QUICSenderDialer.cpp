/*
 * Runs one QUIC dial at a time as a chain of queue callbacks. dialQUIC() tears down the previous
 * dial and either resolves a service first or goes straight to startQUICGroup(); when the
 * connection is ready, openStreams() opens one stream per channel and offers the control stream to
 * the owner. Callbacks carry their dial's generation and are dropped when it no longer matches the
 * current session or pending resolution. Failures end in one of two reports, one for dials that
 * have a session and one for dials that never got that far, and both finish in the owner's failure
 * policy.
 */
#include "transport/quic/QUICSenderDialer.h"

#include <chrono>

#include "foundation/Log.h"
#include "transport/quic/QUICDialEndpoint.h"
#include "transport/quic/QUICPeerVerification.h"
#include "transport/framing/StreamPreface.h"

namespace velkora {
namespace {

// Shared by two cases: an endpoint kind that cannot be routed at all, and a route that still has
// no host and port when the connection is about to be made.
constexpr const char* kNoRoute = "no QUIC route to this kind of endpoint";

std::optional<NetworkError> networkErrorOf(const std::optional<Error>& error) {
    if (!error) return std::nullopt;
    return networkErrorOf(*error);
}

// Without a network error there is nothing to classify, so the cause stays indeterminate instead
// of being blamed on reachability.
QUICFailureClass classOf(const std::optional<NetworkError>& error) {
    return error ? classifyQUICError(*error) : QUICFailureClass::indeterminate;
}

// Only the failed state carries an error onward; one passed along with another state is dropped
// here.
QUICGroupState groupStateOf(quic::ConnectionState state, const std::optional<Error>& error) {
    switch (state) {
        case quic::ConnectionState::setup: return {QUICGroupState::Kind::setup, std::nullopt};
        case quic::ConnectionState::ready: return {QUICGroupState::Kind::ready, std::nullopt};
        case quic::ConnectionState::failed: return {QUICGroupState::Kind::failed, networkErrorOf(error)};
        case quic::ConnectionState::cancelled: return {QUICGroupState::Kind::cancelled, std::nullopt};
    }
    return {};
}

double secondsBetween(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

// The host text the QUIC layer resolves: an address keeps its scope; a link-local IPv6 address without
// one is scoped to the required interface, the only way to reach it.
std::string hostTextOf(const HostPortEndpoint& endpoint, const std::optional<std::string>& interfaceName) {
    if (const auto* name = std::get_if<std::string>(&endpoint.host)) return *name;
    IPAddress address = std::get<IPAddress>(endpoint.host);
    // An interface found by service resolution wins over the endpoint's own. A direct dial passes
    // none and so falls back to the endpoint's, which may be empty too; the address then stays
    // unscoped.
    if (address.family == IPAddress::Family::v6 && address.isLinkLocal() && !address.interfaceName)
        address.interfaceName = interfaceName ? interfaceName : endpoint.interfaceName;
    return address.text();
}

}  // namespace

// The factory keeps a reference to the queue, so the queue must outlive every copy of the factory.
QUICGroupFactory quicGroupFactory(SerialQueue& queue) {
    return [&queue](quic::DialSettings settings) { return quic::dial(queue, std::move(settings)); };
}

// The queue pointer is dereferenced here and must not be null. It is read from the member because
// the parameter has already been moved from, which works only while dependencies_ is declared
// before queue_.
QUICSenderDialer::QUICSenderDialer(std::weak_ptr<QUICSenderDialOwner> owner, QUICSenderDialDependencies dependencies)
    : owner_(std::move(owner)), dependencies_(std::move(dependencies)), queue_(*dependencies_.queue) {}

template <class Work>
void QUICSenderDialer::hopFrom(const std::weak_ptr<QUICSenderDialer>& weak, Work work) {
    // The queue is reached through the dialer: once the dialer is gone, its queue may be too.
    auto self = weak.lock();
    if (!self) return;
    // The posted work holds the dialer weakly and locks it again when it runs, so queued work
    // neither extends the dialer's life nor touches one destroyed in the meantime.
    self->queue_.post([weak, work = std::move(work)]() mutable {
        if (auto self = weak.lock()) work(*self);
    });
}

bool QUICSenderDialer::dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig& configuration) {
    auto owner = owner_.lock();
    if (!owner || owner->isStopped()) return false;
    // Computed now because the pin check below captures it, but committed only once the identity
    // is accepted. With the counter at 3, a refused dial leaves it at 3 and the running session
    // untouched; an accepted one becomes generation 4.
    const int64_t generation = generationCounter_ + 1;

    quic::TlsSettings options;
    if (configuration.identity.value) {
        options.certificatePem = configuration.identity.value->certificatePem();
        options.privateKeyPem = configuration.identity.value->privateKeyPem();
    }
    options.alpn = kApplicationProtocol;
    if (!configuration.identity.value || !quic::checkIdentity(options)) {
        log("ERROR: sec_identity_create failed — identity unusable, refusing QUIC setup");
        return false;
    }
    // Exactly the receiver's pinned key; the outcome also reaches the dial (on the queue) so that a
    // mismatch is reported as such and a match marks the peer as verified.
    options.acceptPeer = [weak = weak_from_this(), pin = configuration.pinnedPeerSPKI,
                          generation](std::string_view leafCertificateDer) {
        // An empty pin matches no certificate, so a configuration without a pinned key is refused
        // rather than accepted from anyone.
        bool matched = !pin.empty() && quicPeerIsPinned(leafCertificateDer, {pin});
        // Posted before the answer is returned, so the outcome is queued ahead of any state the
        // connection reports because of that answer. A mismatch is then reported as a security
        // failure before the resulting connection failure, which the once-per-session rule drops.
        hopFrom(weak, [generation, matched](QUICSenderDialer& self) { self.handlePinVerification(generation, matched); });
        return matched;
    };

    // From here the old dial is gone: its resolution, deadline and session are dropped before the
    // owner's live connection is cancelled, so callbacks set off by the teardown find no session
    // to act on.
    closeQUIC();
    owner->cancelLiveConnection();
    generationCounter_ = generation;

    auto route = QUICDialEndpoint::from(endpoint);
    switch (route.kind) {
        case QUICDialEndpoint::Kind::direct:
            startQUICGroup(*route.endpoint, std::nullopt, options, generation);
            break;
        case QUICDialEndpoint::Kind::resolveService: {
            log("quic: resolving " + owner->endpointName() + "'s QUIC service generation=" +
                std::to_string(generation));
            const ServiceEndpoint& service = *route.endpoint->asService();
            ServiceResolver& resolver =
                dependencies_.resolver ? *dependencies_.resolver : systemServiceResolver();
            auto resolution = QUICServiceResolver::make(
                resolver, *route.endpoint, queue_, dependencies_.serviceResolutionTimeout, service.interfaceName,
                [weak = weak_from_this(), generation, options](QUICServiceResolver::Outcome outcome) {
                    if (auto self = weak.lock()) self->handleServiceResolution(std::move(outcome), generation, options);
                });
            // Stored before start(), since handleServiceResolution() discards an outcome that has
            // no pending entry of the same generation.
            resolution_ = PendingResolution{generation, resolution};
            resolution->start();
            break;
        }
        case QUICDialEndpoint::Kind::unsupported:
            // Posted instead of called directly, so that dialQUIC() has returned before the
            // owner's failure policy runs and possibly dials again.
            hopFrom(weak_from_this(), [generation](QUICSenderDialer& self) {
                self.reportQUICDialFailure(generation, std::nullopt, QUICFailureClass::reachability, kNoRoute);
            });
            break;
    }
    // True means that the outcome will arrive through the callbacks, and that holds for an
    // unsupported endpoint as well.
    return true;
}

// Each member is emptied before the object it held is cancelled or closed, so a call that comes
// back into the dialer during the teardown sees no resolution or session. Calling this with
// nothing open does nothing.
void QUICSenderDialer::closeQUIC(std::optional<QUICApplicationError> code) {
    if (resolution_) {
        auto resolver = std::move(resolution_->resolver);
        resolution_.reset();
        if (resolver) resolver->cancel();
    }
    if (deadline_) {
        deadline_->cancel();
        deadline_.reset();
    }
    if (auto session = std::move(session_)) {
        session_.reset();
        session->close(code);
    }
}

// The gate for callbacks of a dial that has a session: it answers nullptr once the owner is gone
// or stopped, the session is closed, or a newer dial has taken over. Handlers return silently on
// nullptr.
std::shared_ptr<QUICTransportSession> QUICSenderDialer::sessionForGeneration(int64_t generation) const {
    auto owner = owner_.lock();
    if (!owner || owner->isStopped()) return nullptr;
    if (!session_ || session_->generation != generation) return nullptr;
    return session_;
}

bool QUICSenderDialer::carriesLiveConnection() const {
    if (!session_) return false;
    auto owner = owner_.lock();
    // A missing control stream must count as false here. Passing nullptr on to the owner would ask
    // a different question, namely whether it has no live connection at all.
    auto control = session_->controlStream();
    return owner && control && owner->liveConnectionIs(control.get());
}

void QUICSenderDialer::markApplicationReady() {
    // Only the first call sets the time, so a repeated hello does not restart the live age.
    if (carriesLiveConnection() && !session_->applicationReadyAt) session_->applicationReadyAt = queue_.now();
}

bool QUICSenderDialer::isQUICEstablished() const { return carriesLiveConnection() && session_->isEstablished(); }

std::optional<double> QUICSenderDialer::quicLiveAge() const {
    // The age counts from the receiver's hello, not from the dial or the connection's ready state:
    // ready at 10.0 s and asked at 12.5 s gives 2.5.
    if (!carriesLiveConnection() || !session_->applicationReadyAt) return std::nullopt;
    return secondsBetween(*session_->applicationReadyAt, queue_.now());
}

bool QUICSenderDialer::livePeerPortClosed() const {
    return carriesLiveConnection() && session_->group && session_->group->peerPortClosed();
}

void QUICSenderDialer::handleServiceResolution(QUICServiceResolver::Outcome outcome, int64_t generation,
                                               const quic::TlsSettings& options) {
    if (!resolution_ || resolution_->generation != generation) return;
    // Cleared before either branch: reportQUICDialFailure() ignores failures while a resolution is
    // pending, so leaving the entry in place would swallow the failure reported just below.
    resolution_.reset();
    if (auto* failed = std::get_if<QUICServiceResolver::Failed>(&outcome)) {
        reportQUICDialFailure(generation, failed->error, failed->failureClass, failed->detail);
        return;
    }
    auto& resolved = std::get<QUICServiceResolver::Resolved>(outcome);
    auto owner = owner_.lock();
    if (!owner) return;
    log("quic: resolved " + owner->endpointName() + "'s QUIC service to " + resolved.endpoint.description() +
        (resolved.interfaceName ? " on " + *resolved.interfaceName : std::string()));
    startQUICGroup(resolved.endpoint, resolved.interfaceName, options, generation);
}

void QUICSenderDialer::startQUICGroup(const ConnectionEndpoint& endpoint,
                                      const std::optional<std::string>& interfaceName,
                                      const quic::TlsSettings& options, int64_t generation) {
    auto owner = owner_.lock();
    // Resolution takes time, so the conditions are checked again here: the owner may have stopped
    // or a newer dial begun. An existing session also blocks the start, which keeps it to one
    // connection per dialer.
    if (!owner || owner->isStopped() || generation != generationCounter_ || session_) return;
    const HostPortEndpoint* hostPort = endpoint.asHostPort();
    if (!hostPort) {
        reportQUICDialFailure(generation, std::nullopt, QUICFailureClass::reachability, kNoRoute);
        return;
    }
    quic::DialSettings settings;
    settings.tls = options;
    settings.host = hostTextOf(*hostPort, interfaceName);
    settings.port = hostPort->port;
    auto group = dependencies_.makeGroup(std::move(settings));
    // The session is stored and both handlers are installed before start(), because
    // sessionForGeneration() would drop an early state change if no session were there to match.
    session_ = std::make_shared<QUICTransportSession>(generation, group, queue_.now());

    group->setStateHandler([weak = weak_from_this(), generation](quic::ConnectionState state,
                                                                  const std::optional<Error>& error) {
        hopFrom(weak, [generation, state, error](QUICSenderDialer& self) {
            self.handleGroupState(state, error, generation);
        });
    });
    // The receiver never opens streams toward us: such a stream is reset at once and ends the dial.
    group->setNewStreamHandler([weak = weak_from_this(), generation](std::shared_ptr<quic::Stream> stream) {
        // The reset happens directly in the connection's callback; only the reporting waits for
        // the queue.
        stream->cancel();
        hopFrom(weak, [generation](QUICSenderDialer& self) { self.rejectReceiverStream(generation); });
    });
    group->start();
    log("quic: dialing " + owner->endpointName() + " generation=" + std::to_string(generation));
    // The deadline is armed when the connection starts, so time spent resolving a service is not
    // counted in its 8 seconds. It is not cancelled when the hello arrives; the check then finds
    // applicationReadyAt set and does nothing.
    deadline_ = queue_.schedule(kApplicationHandshakeDeadline, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->checkApplicationHandshakeDeadline(generation);
    });
}

void QUICSenderDialer::handleGroupState(quic::ConnectionState state, const std::optional<Error>& error,
                                        int64_t generation) {
    auto session = sessionForGeneration(generation);
    if (!session) return;
    // Whether the connection had already been ready is passed in, so the classification can tell a
    // connection that never came up from one that was lost later.
    auto disposition = classifyQUICGroupState(groupStateOf(state, error), session->groupReadyAt.has_value());
    switch (disposition.kind) {
        case QUICGroupStateDisposition::Kind::ready:
            session->groupReadyAt = queue_.now();
            openStreams(session);
            break;
        case QUICGroupStateDisposition::Kind::ignore: break;
        case QUICGroupStateDisposition::Kind::fail:
            reportQUICFailure(generation, state == quic::ConnectionState::failed ? networkErrorOf(error) : std::nullopt,
                              disposition.failureClass, disposition.detail, std::nullopt);
            break;
    }
}

// Opens the streams in the order of allTransportChannels. Each one is recorded in the session,
// given its handler, started and sent its preface before the next is opened.
void QUICSenderDialer::openStreams(const std::shared_ptr<QUICTransportSession>& session) {
    const int64_t generation = session->generation;
    for (TransportChannel channel : allTransportChannels) {
        auto stream = session->group->openStream();
        if (!stream) {
            reportQUICFailure(generation, std::nullopt, QUICFailureClass::indeterminate,
                              "could not open " + std::string(toString(channel)) + " stream", std::nullopt);
            // The report has already closed the session, so no further streams may be opened on
            // it.
            return;
        }
        // Recorded before the handler is installed, because the stream callbacks compare their
        // stream with the one stored for the channel and ignore any other.
        session->streams[channel] = stream;
        if (channel == TransportChannel::control) {
            // The owner adopts the control stream before it starts: its ready state is acted on
            // only if the owner already regards this very stream as the live connection.
            if (auto owner = owner_.lock()) owner->adoptControlStream(stream);
        }
        // A bare pointer serves for comparison only. Capturing the shared pointer in the stream's
        // own handler would make the stream keep itself alive.
        const quic::Stream* identity = stream.get();
        stream->setStateHandler([weak = weak_from_this(), generation, channel, identity](
                                    quic::StreamState state, const std::optional<Error>& error) {
            hopFrom(weak, [=](QUICSenderDialer& self) {
                self.handleStreamState(state, error, channel, identity, generation);
            });
        });
        stream->start();
        auto preface = makeStreamPreface(channel);
        // Sent at once, without waiting for the ready state, and with the stream left open for
        // what follows. The receiver identifies the channel by this preface and allows 5 seconds
        // for it.
        stream->send(std::string(preface.begin(), preface.end()), false, nullptr);
        if (channel != TransportChannel::control) {
            // Nothing is expected here: the one-byte read only notices a receiver that writes anyway.
            stream->receive(1, 1, [weak = weak_from_this(), generation, channel, identity](
                                      std::string data, bool complete, std::optional<Error> error) {
                hopFrom(weak, [=, data = std::move(data)](QUICSenderDialer& self) {
                    self.handleMediaStreamRead(generation, channel, identity, data, complete, error);
                });
            });
        }
    }
}

void QUICSenderDialer::handleStreamState(quic::StreamState state, const std::optional<Error>& error,
                                         TransportChannel channel, const quic::Stream* stream, int64_t generation) {
    auto session = sessionForGeneration(generation);
    // Besides the generation, the stream itself must still be the one the session holds for this
    // channel.
    if (!session || session->stream(channel).get() != stream) return;
    const std::string name(toString(channel));
    switch (state) {
        case quic::StreamState::failed: {
            auto networkError = networkErrorOf(error);
            reportQUICFailure(generation, networkError, classOf(networkError),
                              name + " stream " + std::string(quic::nameOf(state)), std::nullopt);
            break;
        }
        case quic::StreamState::ready: {
            // Readiness matters only for the control stream and only the first time; a media
            // stream becoming ready needs no action.
            if (channel != TransportChannel::control || session->controlReadyAt) break;
            auto owner = owner_.lock();
            if (!owner || !owner->liveConnectionIs(stream)) break;
            // The time is recorded before the owner is told, so anything the owner does in that
            // call already sees the control stream as ready.
            session->controlReadyAt = queue_.now();
            owner->controlStreamReady(session->controlStream());
            break;
        }
        // The dialer's own teardown does not end up here as a failure: closeQUIC() empties
        // session_ before closing, and the check at the top then returns.
        case quic::StreamState::cancelled:
            reportQUICFailure(generation, std::nullopt, QUICFailureClass::indeterminate, name + " stream cancelled",
                              std::nullopt);
            break;
        case quic::StreamState::setup: break;
    }
}

// The three results are tested in order of weight, as one read can deliver several. One byte
// together with the end of the stream is a protocol violation, not a plain close, and only that
// case sends an application error code to the receiver.
void QUICSenderDialer::handleMediaStreamRead(int64_t generation, TransportChannel channel, const quic::Stream* stream,
                                             const std::string& data, bool complete,
                                             const std::optional<Error>& error) {
    auto session = sessionForGeneration(generation);
    if (!session || session->stream(channel).get() != stream) return;
    const std::string name(toString(channel));
    if (!data.empty()) {
        reportQUICFailure(generation, std::nullopt, QUICFailureClass::protocolViolation,
                          "receiver wrote on the " + name + " stream", QUICApplicationError::protocolViolation);
    } else if (error) {
        auto networkError = networkErrorOf(*error);
        reportQUICFailure(generation, networkError, classifyQUICError(networkError), name + " stream failed",
                          std::nullopt);
    } else if (complete) {
        reportQUICFailure(generation, std::nullopt, QUICFailureClass::indeterminate,
                          name + " stream closed by receiver", std::nullopt);
    }
}

void QUICSenderDialer::rejectReceiverStream(int64_t generation) {
    reportQUICFailure(generation, std::nullopt, QUICFailureClass::protocolViolation, "receiver-initiated stream",
                      QUICApplicationError::protocolViolation);
}

void QUICSenderDialer::checkApplicationHandshakeDeadline(int64_t generation) {
    auto session = sessionForGeneration(generation);
    // Only the receiver's hello satisfies the deadline. A ready connection with a ready control
    // stream but no hello still fails.
    if (!session || session->applicationReadyAt) return;
    // Reachability is claimed only when nothing shows that the receiver was reached. If its key
    // was verified or the connection became ready, and then no hello came, the failure is
    // indeterminate.
    auto failureClass = !session->groupReadyAt && !session->peerVerifiedAt ? QUICFailureClass::reachability
                                                                           : QUICFailureClass::indeterminate;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kApplicationHandshakeDeadline).count();
    reportQUICFailure(generation, std::nullopt, failureClass,
                      "no authenticated application handshake within " + std::to_string(seconds) + "s",
                      std::nullopt);
}

// A match is remembered because it later rules out reachability as a cause; a mismatch ends the
// dial with the security class.
void QUICSenderDialer::handlePinVerification(int64_t generation, bool matched) {
    auto session = sessionForGeneration(generation);
    if (!session) return;
    if (matched) {
        session->peerVerifiedAt = queue_.now();
        return;
    }
    reportQUICFailure(generation, std::nullopt, QUICFailureClass::security,
                      "receiver certificate does not match its pin", std::nullopt);
}

void QUICSenderDialer::reportQUICFailure(int64_t generation, std::optional<NetworkError> error,
                                         QUICFailureClass failureClass, const std::string& detail,
                                         std::optional<QUICApplicationError> code) {
    auto session = sessionForGeneration(generation);
    // One session reports one failure. The first cause wins, and the cancellations and errors that
    // follow from it are dropped here.
    if (!session || session->failureReported) return;
    session->failureReported = true;
    // A receiver that has proved its key was evidently reached, so a later reachability error is
    // downgraded. For example, a network error classed as reachability after a matched pin goes to
    // the owner as indeterminate.
    if (session->peerVerifiedAt && failureClass == QUICFailureClass::reachability)
        failureClass = QUICFailureClass::indeterminate;

    // The facts are gathered while the session is still open, since closeQUIC() below closes it.
    // The local shared pointer keeps the object valid to the end of this method.
    QUICTransportFailure failure;
    failure.error = error;
    failure.failureClass = failureClass;
    failure.established = session->isEstablished();
    failure.detail = detail;
    failure.peerPortClosed = session->group && session->group->peerPortClosed();
    // Left unset when no hello arrived, so the policy can tell a failed dial from a lost live
    // session.
    if (session->applicationReadyAt) failure.liveAge = secondsBetween(*session->applicationReadyAt, queue_.now());

    std::string line = "quic: failure class=" + std::string(rawValue(failureClass)) +
                       " established=" + (failure.established ? "true" : "false") + " " + detail;
    if (error) line += " error=" + error->description;
    if (code) line += " appError=" + std::string(toString(*code));
    if (failure.peerPortClosed) line += " peerPortClosed=true";
    log(line);

    // The dialer is cleared before the policy runs, so a new dial started from within the policy
    // begins without an old session or deadline.
    closeQUIC(code);
    auto owner = owner_.lock();
    if (!owner) return;
    auto control = session->controlStream();
    // The owner's connection is forgotten only if it belongs to this session. With a control
    // stream, it must be that stream; without one, the call goes ahead only if nothing is live,
    // and then merely clears the ready flag. A connection the owner took from elsewhere is left
    // alone.
    if (control ? owner->liveConnectionIs(control.get()) : owner->liveConnectionIs(nullptr))
        owner->forgetLiveConnection();
    owner->applyQUICFailurePolicy(failure);
}

// For failures before a session exists, such as a failed resolution or an endpoint with no route.
// There is nothing to close, so it only logs and informs the owner.
void QUICSenderDialer::reportQUICDialFailure(int64_t generation, std::optional<NetworkError> error,
                                             QUICFailureClass failureClass, const std::string& detail) {
    auto owner = owner_.lock();
    // A late report must not disturb a newer dial: the generation has to be current, and an
    // existing session or pending resolution means that the dial is still under way.
    if (!owner || owner->isStopped() || generation != generationCounter_ || session_ || resolution_) return;
    std::string line =
        "quic: failure class=" + std::string(rawValue(failureClass)) + " established=false " + detail;
    if (error) line += " error=" + error->description;
    log(line);
    QUICTransportFailure failure;
    failure.error = std::move(error);
    failure.failureClass = failureClass;
    failure.detail = detail;
    owner->applyQUICFailurePolicy(failure);
}

}  // namespace velkora
