#include "pairing/remote/RemoteKnock.h"

#include <unistd.h>

#include <cerrno>

#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsContext.h"
#include "wire/RemoteConnectRequestPolicy.h"

namespace velkora {

std::string_view remoteKnockResultName(RemoteKnockResult::Kind kind) {
    using K = RemoteKnockResult::Kind;
    switch (kind) {
    case K::identityMismatch: return "identityMismatch";
    case K::delivered: return "delivered";
    case K::notAccepted: return "notAccepted";
    case K::timedOut: return "timedOut";
    case K::refused: return "refused";
    case K::unreachable: return "unreachable";
    case K::dnsFailed: return "dnsFailed";
    case K::failed: return "failed";
    case K::cancelled: return "cancelled";
    }
    return "failed";
}

RemoteKnock::RemoteKnock(std::string expected, OtherPeer otherPeer, Completion completion)
    : expected_(std::move(expected)), otherPeer_(std::move(otherPeer)), completion_(std::move(completion)) {}

void RemoteKnock::setConnection(std::shared_ptr<TlsConnection> connection, std::string frame) {
    std::lock_guard lock(lock_);
    connection_ = std::move(connection);
    frame_ = std::move(frame);
}

void RemoteKnock::notePresentedKey(const std::optional<std::string>& presented) {
    std::lock_guard lock(lock_);
    presented_ = presented;
}

RemoteKnock::Event RemoteKnock::eventOf(const TlsConnection::Failure& failure) {
    if (failure.dnsError) return OwnEvent::dns;
    if (failure.tlsError) return OwnEvent::tls;
    if (failure.posixError != 0) return failure.posixError;
    return OwnEvent::other;
}

void RemoteKnock::handleState(TlsConnection::State state, const std::optional<TlsConnection::Failure>& failure) {
    if (state == TlsConnection::State::failed) return finish(failure ? eventOf(*failure) : Event(OwnEvent::other));
    if (state != TlsConnection::State::ready) return;
    std::shared_ptr<TlsConnection> connection;
    std::string frame;
    {
        std::lock_guard lock(lock_);
        connection = connection_;
        frame = frame_;
    }
    if (!connection) return;
    std::weak_ptr<RemoteKnock> weak = weak_from_this();
    bool queued = connection->send(std::move(frame), [weak, connection](std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return self->finish(OwnEvent::other);
        {
            std::lock_guard lock(self->lock_);
            self->frameSent_ = true;
        }
        connection->receive(1, [weak](Result<std::string> reply) {
            auto self = weak.lock();
            if (!self) return;
            if (reply) return self->finish(OwnEvent::received);
            self->finish(reply.error().code != 0 ? Event(reply.error().code) : Event(OwnEvent::other));
        });
    });
    if (!queued) finish(OwnEvent::other);
}

RemoteKnockResult RemoteKnock::decide(const Event& event, const std::optional<std::string>& presented,
                                      bool frameSent) const {
    using K = RemoteKnockResult::Kind;
    if (presented && *presented != expected_)
        return RemoteKnockResult::identityMismatch(otherPeer_ ? otherPeer_(*presented) : std::nullopt);
    if (auto* own = std::get_if<OwnEvent>(&event)) {
        switch (*own) {
        case OwnEvent::received: return RemoteKnockResult::of(K::delivered);
        case OwnEvent::timer: return RemoteKnockResult::of(frameSent ? K::delivered : K::timedOut);
        case OwnEvent::tls:
            return RemoteKnockResult::of(presented && peerKeyMatchesPin(*presented, expected_) ? K::notAccepted : K::failed);
        case OwnEvent::dns: return RemoteKnockResult::of(frameSent ? K::delivered : K::dnsFailed);
        case OwnEvent::other: return RemoteKnockResult::of(frameSent ? K::delivered : K::failed);
        }
    }
    if (frameSent) return RemoteKnockResult::of(K::delivered);
    switch (std::get<int>(event)) {
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH: return RemoteKnockResult::of(K::unreachable);
    case ETIMEDOUT: return RemoteKnockResult::of(K::timedOut);
    case ECONNREFUSED: return RemoteKnockResult::of(K::refused);
    default: return RemoteKnockResult::of(K::failed);
    }
}

void RemoteKnock::finish(Event event) {
    std::shared_ptr<TlsConnection> connection;
    RemoteKnockResult result;
    {
        std::lock_guard lock(lock_);
        if (finished_) return;
        finished_ = true;
        result = decide(event, presented_, frameSent_);
        connection = std::move(connection_);
        connection_.reset();
    }
    if (connection) {
        connection->setStateHandler(nullptr);
        connection->cancel();
    }
    completion_(std::move(result));
}

std::shared_ptr<RemoteKnock> startRemoteKnock(RemoteKnockRequest request, SerialQueue& queue, Scheduler& timers,
                                              RemoteKnock::Completion completion) {
    auto knock = std::make_shared<RemoteKnock>(request.expectedKey, std::move(request.otherPeer), std::move(completion));
    std::weak_ptr<RemoteKnock> weak = knock;
    if (request.port < 1 || request.port > 65535) {
        if (request.boundSocket >= 0) ::close(request.boundSocket);
        queue.post([knock] { knock->abandon(); });
        return knock;
    }
    TLSSessionConfig config{request.identity, request.expectedKey, ""};
    // Logs "ERROR: sec_identity_create failed ..." itself when the identity is unusable.
    auto context = TlsContext::forDial(config, {}, [weak](const std::optional<std::string>& presented) {
        if (auto self = weak.lock()) self->notePresentedKey(presented);
    });
    if (!context) {
        if (request.boundSocket >= 0) ::close(request.boundSocket);
        queue.post([knock] { knock->abandon(); });
        return knock;
    }
    auto endpoint = ConnectionEndpoint::hostPort(request.host, uint16_t(request.port));
    auto connection = request.boundSocket >= 0 ? TlsConnection::dialFrom(queue, request.boundSocket, std::move(endpoint), *context)
                                               : TlsConnection::dial(queue, std::move(endpoint), *context);
    knock->setConnection(connection, RemoteConnectRequestPolicy::encode(request.intent));
    connection->setStateHandler([weak](TlsConnection::State state, const std::optional<TlsConnection::Failure>& failure) {
        if (auto self = weak.lock()) self->handleState(state, failure);
    });
    connection->start();
    timers.schedule(kRemoteKnockTimeLimit, [knock] { knock->timeLimitReached(); });
    return knock;
}

}  // namespace velkora
