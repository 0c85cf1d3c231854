#include "routes/RelayClient.h"

#include <random>

#include "transport/policy/RelayRoutes.h"

namespace velkora {

namespace {

double uniformJitter() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.8, 1.2)(engine);
}

}  // namespace

std::shared_ptr<RelayClient> RelayClient::make(RelayConfiguration configuration, RelayRole role,
                                               std::shared_ptr<RelayNetwork> network, Scheduler& queue,
                                               RelayClientEvents events, RelayRoutes& routes,
                                               std::function<double()> jitter) {
    return std::shared_ptr<RelayClient>(new RelayClient(std::move(configuration), role, std::move(network), queue,
                                                        std::move(events), routes, std::move(jitter)));
}

RelayClient::RelayClient(RelayConfiguration configuration, RelayRole role, std::shared_ptr<RelayNetwork> network,
                         Scheduler& queue, RelayClientEvents events, RelayRoutes& routes,
                         std::function<double()> jitter)
    : configuration_(std::move(configuration)), role_(role), network_(std::move(network)), queue_(queue),
      events_(std::move(events)), routes_(routes), jitter_(jitter ? std::move(jitter) : uniformJitter),
      lastHeard_(queue.now()) {}

void RelayClient::start() {
    queue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startNow();
    });
}

void RelayClient::stop() {
    // Holds the client: an owner that lets go of it right after stopping still has it stopped, which
    // finishes its dials and closes its links.
    queue_.post([self = shared_from_this()] { self->stopNow(); });
}

std::shared_ptr<RelayLink> RelayClient::makeLink() {
    if (configuration_.host.empty() || configuration_.port == 0 || !network_) return nullptr;
    auto connection = network_->relayConnection();
    if (!connection) return nullptr;
    return std::make_shared<RelayLink>(std::move(connection));
}

void RelayClient::startNow() {
    if (running_) return;
    running_ = true;
    startWatchdog();
    connectControl();
}

void RelayClient::startWatchdog() {
    watchdog_ = queue_.schedule(kWatchdogInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->running_) return;
        self->startWatchdog();
        self->watchdogFired();
    });
}

void RelayClient::watchdogFired() {
    if (!registeredAt_) return;  // an unconfirmed link is never dropped for silence
    if (queue_.now() - lastHeard_ > kSilenceLimit) dropControl();
}

void RelayClient::connectControl() {
    if (!running_ || control_) return;
    auto link = makeLink();
    if (!link) return scheduleReconnect();
    control_ = link;
    link->connection().setStateHandler(
        [weak = weak_from_this(), weakLink = std::weak_ptr<RelayLink>(link)](RelayConnection::State state) {
            auto self = weak.lock();
            auto link = weakLink.lock();
            if (self && link) self->controlStateChanged(link, state);
        });
    link->connection().start();
}

void RelayClient::controlStateChanged(const std::shared_ptr<RelayLink>& link, RelayConnection::State state) {
    if (link != control_) return;
    using State = RelayConnection::State;
    switch (state) {
        case State::ready: {
            RelayMessage registration;
            registration.op = "register";
            registration.role = std::string(rawValue(role_));
            registration.v = 1;
            link->send(registration);
            std::weak_ptr<RelayClient> weak = weak_from_this();
            std::weak_ptr<RelayLink> weakLink = link;
            link->readLines(
                [weak, weakLink](const RelayMessage& message) {
                    auto self = weak.lock();
                    auto link = weakLink.lock();
                    if (!self || !link || link != self->control_) return false;
                    return self->handleControlMessage(message);
                },
                [weak, weakLink] {
                    auto self = weak.lock();
                    auto link = weakLink.lock();
                    if (self && link && link == self->control_) self->dropControl();
                });
            break;
        }
        case State::waiting:
        case State::failed:
        case State::cancelled: dropControl(); break;
        case State::preparing: break;
    }
}

bool RelayClient::handleControlMessage(const RelayMessage& message) {
    lastHeard_ = queue_.now();
    if (message.op == "status") {
        if (!registeredAt_) {
            registeredAt_ = queue_.now();
            if (events_.onRegistered) events_.onRegistered(true);
        }
        return true;
    }
    if (auto incoming = RelayIncoming::fromMessage(message)) {
        acceptIncoming(*incoming);
        return true;
    }
    if (message.op == "notice") {
        if (events_.onNotice) events_.onNotice(relayFailure(message.error));
        return true;
    }
    if (message.op == "ping") {
        RelayMessage pong;
        pong.op = "pong";
        control_->send(pong);
        return true;
    }
    if (message.op || !message.ok) return true;
    if (registeredAt_) return true;
    dropControl();  // the service refused the registration
    return false;
}

void RelayClient::dropControl() {
    if (registeredAt_ && queue_.now() - *registeredAt_ >= kResetAfterRegistered) retryDelay_ = 1.0;
    closeControl();
    scheduleReconnect();
}

void RelayClient::closeControl() {
    if (control_) control_->close();
    control_.reset();
    if (registeredAt_) {
        registeredAt_.reset();
        if (events_.onRegistered) events_.onRegistered(false);
    }
}

void RelayClient::scheduleReconnect() {
    if (!running_ || retry_) return;
    const double delay = retryDelay_ * jitter_();
    retryDelay_ = std::min(kMaximumDelay, retryDelay_ * 2);
    retry_ = queue_.schedule(fromSeconds(delay), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->retry_.reset();
        self->connectControl();
    });
}

void RelayClient::stopNow() {
    if (!running_) return;
    running_ = false;
    if (auto retry = std::exchange(retry_, nullptr)) retry->cancel();
    if (auto watchdog = std::exchange(watchdog_, nullptr)) watchdog->cancel();
    closeControl();
    auto dials = std::exchange(pendingDials_, {});
    for (auto& [link, cancel] : dials) cancel();
    auto accepting = std::exchange(accepting_, {});
    for (auto& [key, link] : accepting) link->close();
    auto connecting = std::exchange(connectingLocal_, {});
    for (auto& [key, entry] : connecting) {
        entry.first->setStateHandler(nullptr);
        entry.first->cancel();
        entry.second->close();
    }
    auto tunnels = std::exchange(tunnels_, {});
    for (auto& [key, tunnel] : tunnels) tunnel->closeNow();
}

}  // namespace velkora
