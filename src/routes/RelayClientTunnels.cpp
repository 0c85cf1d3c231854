// The client's tunnels: dials, accepts, the loopback listener of a dialled tunnel and the splice.
#include <algorithm>

#include "routes/RelayClient.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

namespace {
using State = RelayConnection::State;
}

std::shared_ptr<RelayPendingDial> RelayClient::dial(std::string to, RelayService service,
                                                    RelayDialCompletion completion) {
    auto pending = std::make_shared<RelayPendingDial>();
    queue_.post([weak = weak_from_this(), pending, to = std::move(to), service, completion]() mutable {
        auto self = weak.lock();
        if (!self) return completion(RelayFailure::transport);
        self->startDial(pending, std::move(to), service, std::move(completion));
    });
    return pending;
}

void RelayClient::startDial(std::shared_ptr<RelayPendingDial> pending, std::string to, RelayService service,
                            RelayDialCompletion completion) {
    auto link = running_ ? makeLink() : nullptr;
    if (!link) return completion(RelayFailure::transport);
    std::weak_ptr<RelayClient> weak = weak_from_this();
    const RelayLink* key = link.get();
    auto done = std::make_shared<bool>(false);
    auto finish = std::make_shared<std::function<void(RelayDialResult)>>();
    *finish = [weak, done, pending, weakLink = std::weak_ptr<RelayLink>(link), key, completion](RelayDialResult result) {
        if (*done) {
            if (auto* tunnel = std::get_if<std::shared_ptr<RelayTunnel>>(&result)) (*tunnel)->closeNow();
            return;
        }
        *done = true;
        if (auto self = weak.lock()) self->pendingDials_.erase(key);
        pending->onCancel = nullptr;
        if (std::holds_alternative<RelayFailure>(result)) {
            if (auto link = weakLink.lock()) link->close();
        }
        completion(std::move(result));
    };
    // The pending entry keeps the link alive until the dial finishes.
    auto cancel = [finish, link] { (*finish)(RelayFailure::cancelled); };
    pending->onCancel = cancel;
    pendingDials_[key] = cancel;

    auto replied = std::make_shared<bool>(false);
    auto reply = [weak, replied, done, weakLink = std::weak_ptr<RelayLink>(link), finish, to,
                  service](std::optional<RelayFailure> failure) {
        if (std::exchange(*replied, true)) return;
        auto link = weakLink.lock();
        if (link) link->connection().setStateHandler(nullptr);
        if (failure) return (*finish)(*failure);
        auto self = weak.lock();
        if (self && link && !*done) self->openTunnelListener(link, to, service, *finish);
    };
    RelayMessage request;
    request.op = "dial";
    request.to = to;
    request.service = std::string(rawValue(service));
    sendRequestWhenReady(link, request, reply);
    link->connection().start();
    queue_.schedule(kDialTimeout, [reply] { reply(RelayFailure::transport); });
}

void RelayClient::sendRequestWhenReady(const std::shared_ptr<RelayLink>& link, RelayMessage request,
                                       std::function<void(std::optional<RelayFailure>)> reply) {
    link->connection().setStateHandler(
        [weakLink = std::weak_ptr<RelayLink>(link), request, reply](State state) {
            auto link = weakLink.lock();
            if (!link) return;
            switch (state) {
                case State::ready:
                    link->send(request);
                    link->readLines(
                        [reply](const RelayMessage& message) {
                            if (message.op || !message.ok) return true;  // not the reply
                            reply(*message.ok ? std::nullopt : std::optional(relayFailure(message.error)));
                            return false;
                        },
                        [reply] { reply(RelayFailure::transport); });
                    break;
                case State::waiting:
                case State::failed:
                case State::cancelled: reply(RelayFailure::transport); break;
                case State::preparing: break;
            }
        });
}

void RelayClient::openTunnelListener(std::shared_ptr<RelayLink> link, std::string to, RelayService service,
                                     std::function<void(RelayDialResult)> finish) {
    auto listener = network_->loopbackListener();
    if (!listener) return finish(RelayFailure::transport);
    auto holder = std::make_shared<std::shared_ptr<RelayTunnel>>();
    std::weak_ptr<RelayClient> weak = weak_from_this();
    listener->setConnectionHandler([weak, holder](std::shared_ptr<RelayConnection> connection, uint16_t sourcePort) {
        auto self = weak.lock();
        auto tunnel = *holder;
        if (!self || !tunnel || tunnel->closed_ || tunnel->taken_) return connection->cancel();
        tunnel->offer(std::move(connection), sourcePort);
    });
    std::weak_ptr<RelayListener> weakListener = listener;
    listener->setStateHandler([weak, holder, weakListener, link, to, service, finish](RelayListener::State state) {
        auto self = weak.lock();
        if (state == RelayListener::State::failed) {
            if (*holder) return (*holder)->closeNow();
            return finish(RelayFailure::transport);
        }
        auto listener = weakListener.lock();
        if (!self || !listener || *holder) return;
        auto port = listener->port();
        if (!port) return;
        auto tunnel = std::make_shared<RelayTunnel>(*port, to, service, self->queue_);
        tunnel->listener_ = listener;
        tunnel->link_ = link;
        std::weak_ptr<RelayTunnel> weakTunnel = tunnel;
        tunnel->take_ = [weak, weakTunnel](std::shared_ptr<RelayConnection> connection) {
            auto self = weak.lock();
            auto tunnel = weakTunnel.lock();
            if (!self || !tunnel || tunnel->closed_) return connection->cancel();
            tunnel->taken_ = true;
            if (auto listener = std::exchange(tunnel->listener_, nullptr)) listener->cancel();
            connection->start();
            self->splice(std::move(connection), tunnel->link_, tunnel);
        };
        *holder = tunnel;
        self->registerTunnel(tunnel);
        self->queue_.schedule(kTunnelWait, [weakTunnel] {
            if (auto tunnel = weakTunnel.lock(); tunnel && !tunnel->taken_) tunnel->closeNow();
        });
        finish(tunnel);
    });
    listener->start();
}

void RelayClient::acceptIncoming(const RelayIncoming& incoming) {
    if (!running_) return;
    auto port = events_.portForIncoming ? events_.portForIncoming(incoming) : std::nullopt;
    if (!port) return;
    auto link = makeLink();
    if (!link) return;
    const RelayLink* key = link.get();
    accepting_[key] = link;
    std::weak_ptr<RelayClient> weak = weak_from_this();
    auto replied = std::make_shared<bool>(false);
    auto reply = [weak, replied, key, port = *port, incoming](std::optional<RelayFailure> failure) {
        if (std::exchange(*replied, true)) return;
        auto self = weak.lock();
        if (!self) return;
        auto found = self->accepting_.find(key);
        if (found == self->accepting_.end()) return;  // the client stopped and closed it
        auto link = found->second;
        self->accepting_.erase(found);
        link->connection().setStateHandler(nullptr);
        if (!failure && self->running_) return self->connectLocal(port, link, incoming);
        link->close();
    };
    RelayMessage request;
    request.op = "accept";
    request.tunnel = incoming.tunnel;
    sendRequestWhenReady(link, request, reply);
    link->connection().start();
    queue_.schedule(kAcceptTimeout, [reply] { reply(RelayFailure::transport); });
}

void RelayClient::connectLocal(uint16_t port, std::shared_ptr<RelayLink> link, RelayIncoming incoming) {
    auto connection = network_->loopbackConnection(port);
    if (!connection) return link->close();
    // Kept here until it is up or failed, so that a stop closes it too.
    const RelayConnection* key = connection.get();
    connectingLocal_[key] = {connection, link};
    std::weak_ptr<RelayClient> weak = weak_from_this();
    connection->setStateHandler([weak, key, incoming](State state) {
        if (state == State::preparing) return;
        auto self = weak.lock();
        if (!self) return;
        auto found = self->connectingLocal_.find(key);
        if (found == self->connectingLocal_.end()) return;
        auto [connection, link] = found->second;
        self->connectingLocal_.erase(found);
        connection->setStateHandler(nullptr);
        auto local = state == State::ready ? connection->localPort() : std::nullopt;
        if (!self->running_ || !local) {
            connection->cancel();
            return link->close();
        }
        auto tunnel = std::make_shared<RelayTunnel>(*local, incoming.from, incoming.service, self->queue_);
        tunnel->link_ = link;
        tunnel->taken_ = true;
        self->registerTunnel(tunnel);
        self->splice(connection, link, tunnel);
    });
    connection->start();
}

void RelayClient::registerTunnel(const std::shared_ptr<RelayTunnel>& tunnel) {
    routes_.setEntry(tunnel->localPort(), RelayRoutes::Entry{tunnel->peerRelayID(), std::string(rawValue(tunnel->service()))});
    tunnels_[tunnel.get()] = tunnel;
    if (tunnel->listener_) {
        // The program's own dial names its source port here, from whichever thread it runs on.
        routes_.setCallerHook(tunnel->localPort(), [weakTunnel = std::weak_ptr<RelayTunnel>(tunnel)](uint16_t sourcePort) {
            if (auto tunnel = weakTunnel.lock()) tunnel->expectPeer(sourcePort);
        });
    }
    tunnel->onClosed_ = [weak = weak_from_this(), key = tunnel.get(), port = tunnel->localPort()] {
        auto self = weak.lock();
        if (!self) return;
        self->routes_.removeEntry(port);
        self->tunnels_.erase(key);
    };
}

void RelayClient::splice(std::shared_ptr<RelayConnection> local, std::shared_ptr<RelayLink> link,
                         const std::shared_ptr<RelayTunnel>& tunnel) {
    // Bytes that came with or right behind the reply line are the first of the tunnel.
    std::string first = link->buffer().takePending();
    auto splice = std::make_shared<RelaySplice>(queue_, local, link->connectionPointer(),
                                                [weakTunnel = std::weak_ptr<RelayTunnel>(tunnel)] {
                                                    if (auto tunnel = weakTunnel.lock()) tunnel->close();
                                                });
    tunnel->splice_ = splice;
    splice->start(std::move(first));
}

void RelayTunnel::close() {
    queue_.post([self = shared_from_this()] { self->closeNow(); });
}

void RelayTunnel::expectPeer(uint16_t sourcePort) {
    queue_.post([self = shared_from_this(), sourcePort] {
        if (self->closed_ || self->taken_ || self->expectedPeer_) return;
        self->expectedPeer_ = sourcePort;
        auto held = std::exchange(self->held_, {});
        auto ports = std::exchange(self->heldPorts_, {});
        for (size_t i = 0; i < held.size(); ++i) self->offer(std::move(held[i]), ports[i]);
    });
}

void RelayTunnel::offer(std::shared_ptr<RelayConnection> connection, uint16_t sourcePort) {
    if (closed_ || taken_) return connection->cancel();
    if (!expectedPeer_) {
        held_.push_back(std::move(connection));
        heldPorts_.push_back(sourcePort);
        if (held_.size() > kMostHeld) {
            held_.front()->cancel();
            held_.erase(held_.begin());
            heldPorts_.erase(heldPorts_.begin());
        }
        return;
    }
    if (sourcePort != *expectedPeer_) return connection->cancel();  // not the caller's own connection
    if (take_) take_(std::move(connection));
}

void RelayTunnel::closeNow() {
    if (closed_) return;
    closed_ = true;
    if (auto onClosed = std::exchange(onClosed_, nullptr)) onClosed();
    if (auto listener = std::exchange(listener_, nullptr)) listener->cancel();
    if (auto splice = std::exchange(splice_, nullptr)) splice->end();
    if (auto link = std::exchange(link_, nullptr)) link->close();
    for (auto& connection : std::exchange(held_, {})) connection->cancel();
    heldPorts_.clear();
    take_ = nullptr;
}

void RelaySplice::start(std::string first) {
    if (a_->movesNow() && b_->movesNow()) {
        auto inward = std::make_shared<Direction>(Direction{*b_, *a_, std::move(first)});
        inward->filled = inward->chunk.size();
        inward->chunk.resize(std::max(inward->chunk.size(), kChunk));
        run(std::make_shared<Direction>(Direction{*a_, *b_, std::string(kChunk, '\0')}));
        run(inward);
        return;
    }
    if (!first.empty()) a_->send(std::move(first), [](bool) {});
    pump(*a_, *b_);
    pump(*b_, *a_);
}

void RelaySplice::run(const std::shared_ptr<Direction>& direction) {
    using Now = RelayConnection::Now;
    Direction& d = *direction;
    for (int turn = 0; turn < kChunksPerTurn; ++turn) {
        if (isEnded()) return;
        while (d.written < d.filled) {
            auto moved = d.to.writeNow(d.chunk.data() + d.written, d.filled - d.written);
            if (moved.status == Now::wouldBlock) return wait(direction, d.to, false);
            if (moved.status != Now::moved) return end();
            d.written += moved.count;
        }
        // Whatever the destination still holds of this chunk goes out before the source is waited for.
        auto flushed = d.to.writeNow(nullptr, 0);
        if (flushed.status == Now::wouldBlock) return wait(direction, d.to, false);
        if (flushed.status != Now::moved) return end();
        d.filled = d.written = 0;
        auto read = d.from.readNow(d.chunk.data(), kChunk);
        if (read.status == Now::wouldBlock) return wait(direction, d.from, true);
        if (read.status != Now::moved) return end();  // the end of the stream, or a failure: nothing came with it
        d.filled = read.count;
    }
    queue_.post([self = shared_from_this(), direction] { self->run(direction); });
}

void RelaySplice::wait(const std::shared_ptr<Direction>& direction, RelayConnection& on, bool reading) {
    on.whenReady(reading, [self = shared_from_this(), direction](bool ready) {
        if (!ready) return self->end();
        self->run(direction);
    });
}

void RelaySplice::pump(RelayConnection& from, RelayConnection& to) {
    from.receive(kChunk, [self = shared_from_this(), &from, &to](RelayConnection::Received received) {
        if (received.bytes.empty()) {
            if (received.ended || received.failed) return self->end();
            return self->pump(from, to);
        }
        const bool last = received.ended || received.failed;
        to.send(std::move(received.bytes), [self, &from, &to, last](bool sent) {
            if (!sent || last) return self->end();
            self->pump(from, to);
        });
    });
}

bool RelaySplice::isEnded() {
    std::lock_guard lock(lock_);
    return ended_;
}

void RelaySplice::end() {
    {
        std::lock_guard lock(lock_);
        if (std::exchange(ended_, true)) return;
    }
    a_->cancel();
    b_->cancel();
    if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
}

}  // namespace velkora
