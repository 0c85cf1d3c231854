/*
 * Makes QUIC listeners and lets a new one take over the UDP socket an earlier one left on the same
 * port. `make` builds the TLS context, then finds or binds an endpoint and claims it under a fresh
 * owner token. After `start` the endpoint passes connections, or its failure, to the listener
 * through an acceptor. Handlers and state are touched on the endpoint's strand, while the claim is
 * released at once on the caller's thread.
 */
#include "quic/QuicListener.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "foundation/LockBox.h"
#include "quic/QuicEngine.h"

namespace velkora::quic {
namespace {

using detail::Endpoint;

// Endpoints by port, so that a listener started again on a port whose connections still live takes over
// the same socket instead of failing to bind it.
LockBox<std::map<uint16_t, std::weak_ptr<Endpoint>>>& endpointsByPort() {
    // The entries are weak, so the map keeps no socket open; an entry whose endpoint is gone just
    // fails to lock.
    static LockBox<std::map<uint16_t, std::weak_ptr<Endpoint>>> box;
    return box;
}

uint64_t nextOwnerToken() {
    // The first token is 1, so none equals 0, the value an endpoint's claim starts with.
    static std::atomic<uint64_t> next{0};
    return ++next;
}

class ListenerImpl final : public Listener, public std::enable_shared_from_this<ListenerImpl> {
public:
    // Members initialise in declaration order: the strand is read before `endpoint` is moved from,
    // the port from `endpoint_` after it.
    ListenerImpl(std::shared_ptr<Endpoint> endpoint, uint64_t owner, std::shared_ptr<const detail::TlsContext> tls,
                 ListenerSettings settings)
        : strand_(endpoint->strand()), endpoint_(std::move(endpoint)), owner_(owner), tls_(std::move(tls)),
          settings_(std::move(settings)), port_(endpoint_->local().port()) {}
    ~ListenerImpl() override {
        endpoint_->releaseClaim(owner_);
        // The listener is going away, so the task carries the endpoint and token instead of
        // `this`.
        asio::post(strand_, [endpoint = endpoint_, owner = owner_] { endpoint->clearAcceptor(owner); });
    }

    void setStateHandler(StateHandler handler) override {
        asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
            self->stateHandler_ = std::move(handler);
        });
    }
    void setNewConnectionHandler(NewConnectionHandler handler) override {
        asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
            self->connectionHandler_ = std::move(handler);
        });
    }
    void start() override {
        asio::post(strand_, [self = shared_from_this()] {
            if (self->state_ != ListenerState::setup) return;
            // The endpoint keeps these callbacks and the listener keeps the endpoint; a strong
            // capture would be a cycle.
            std::weak_ptr<ListenerImpl> weak = self;
            self->endpoint_->setAcceptor(self->owner_, Endpoint::Acceptor{
                self->tls_, self->settings_,
                [weak](std::shared_ptr<detail::ConnectionImpl> connection) {
                    auto me = weak.lock();
                    // With no listener or handler left to take the connection, it is cancelled
                    // rather than left running without an owner.
                    if (!me || !me->connectionHandler_) return connection->cancel();
                    me->connectionHandler_(std::move(connection));
                },
                [weak](Error error) {
                    if (auto me = weak.lock()) me->finish(ListenerState::failed, std::move(error));
                }});
            self->endpoint_->startReceiving();
            self->state_ = ListenerState::ready;
            self->deliver(std::nullopt);
        });
    }
    void cancel() override {
        endpoint_->releaseClaim(owner_);  // at once, so that a listener made right after can take the port
        asio::post(strand_, [self = shared_from_this()] { self->finish(ListenerState::cancelled, std::nullopt); });
    }
    uint16_t port() const override { return port_; }

private:
    void finish(ListenerState state, std::optional<Error> error) {
        // The first ending wins: a cancel after a failure changes and reports nothing.
        if (state_ == ListenerState::failed || state_ == ListenerState::cancelled) return;
        state_ = state;
        endpoint_->clearAcceptor(owner_);
        deliver(std::move(error));
    }
    void deliver(std::optional<Error> error) {
        if (stateHandler_) asio::post(strand_, [handler = stateHandler_, state = state_, error] { handler(state, error); });
    }

    Strand strand_;
    std::shared_ptr<Endpoint> endpoint_;
    uint64_t owner_;
    std::shared_ptr<const detail::TlsContext> tls_;
    ListenerSettings settings_;
    uint16_t port_;
    StateHandler stateHandler_;
    NewConnectionHandler connectionHandler_;
    ListenerState state_ = ListenerState::setup;
};

}  // namespace

Result<std::shared_ptr<Listener>> Listener::make(SerialQueue& queue, ListenerSettings settings) {
    auto tls = detail::TlsContext::make(settings.tls, true);
    if (!tls) return unexpected(tls.error());
    std::shared_ptr<Endpoint> endpoint;
    std::optional<Error> error;
    uint64_t owner = nextOwnerToken();
    endpointsByPort().with([&](auto& byPort) {
        if (settings.port != 0) {
            if (auto existing = byPort[settings.port].lock()) {
                // A granted claim reuses the socket, a refused one on an open endpoint gives
                // EADDRINUSE, and a refused one on a closed endpoint falls through to a fresh
                // bind.
                if (existing->claimForListener(owner))
                    endpoint = existing;
                else if (existing->isOpen())
                    error = Error{"UDP port " + std::to_string(settings.port) + " is already served", EADDRINUSE};
            }
        }
        if (endpoint || error) return;
        auto bound = Endpoint::bindServer(strandOf(queue), settings.port, settings.interactiveVideo);
        if (!bound) {
            error = bound.error();
            return;
        }
        endpoint = *bound;
        endpoint->claimForListener(owner);
        // Keyed by the port really bound: if a request for 0 got 50123, a later `make` for 50123
        // finds this endpoint.
        byPort[endpoint->local().port()] = endpoint;
    });
    if (error) return unexpected(*error);
    return std::shared_ptr<Listener>(std::make_shared<ListenerImpl>(endpoint, owner, *tls, std::move(settings)));
}

}  // namespace velkora::quic
