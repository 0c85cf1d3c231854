// The cable-path probes of the sender's transport controller: while the live path uses Wi-Fi, rounds of
// short pinned TLS dials to the receiver's advertised addresses through other interfaces; the first one
// that answers over a path without Wi-Fi becomes the live connection.
#include <algorithm>

#include "foundation/Log.h"
#include "transport/sender/CableCandidateSelection.h"
#include "transport/sender/SenderTransportController.h"

namespace velkora {

bool SenderTransportController::isProbingAllowed() const {
    // The probes are TLS over TCP, so a migration ends a QUIC session: not for a device that asked for QUIC.
    if (!quicCarriesLiveConnection()) return true;
    auto d = delegate();
    return d && d->networkPreference() != NetworkTransportPreference::quic;
}

void SenderTransportController::startUpgradeProbing() {
    lastLoggedCandidates_.clear();
    if (upgradeTimer_) upgradeTimer_->cancel();
    upgradeTimer_.reset();
    scheduleProbeTick(kFirstProbeDelay);

    if (wiredPathMonitor_) wiredPathMonitor_->cancel();
    wiredPathWasSatisfied_.reset();
    wiredPathMonitor_ = environment_.makePathMonitor();
    std::weak_ptr<SenderTransportController> weak = weak_from_this();
    Scheduler* queue = &queue_;
    const uint64_t token = ++wiredPathToken_;
    auto report = [weak, token] {
        auto self = weak.lock();
        if (!self || self->wiredPathToken_ != token) return;
        self->handleWiredPath(self->wiredPathSatisfied());
    };
    wiredPathMonitor_->start([weak, queue, report] {
        if (!weak.lock()) return;
        queue->post(report);
    });
    // The first report gives the state at the start.
    queue_.post(report);
}

void SenderTransportController::scheduleProbeTick(Duration after) {
    const uint64_t token = ++probeTimerToken_;
    std::weak_ptr<SenderTransportController> weak = weak_from_this();
    upgradeTimer_ = queue_.schedule(after, [weak, token] {
        auto self = weak.lock();
        if (!self || self->probeTimerToken_ != token) return;
        self->runProbeRound(false);
        if (self->probeTimerToken_ == token && !self->stopped_) self->scheduleProbeTick(kProbeInterval);
    });
}

void SenderTransportController::stopUpgradeProbing() {
    if (upgradeTimer_) upgradeTimer_->cancel();
    upgradeTimer_.reset();
    ++probeTimerToken_;
    if (wiredPathMonitor_) wiredPathMonitor_->cancel();
    wiredPathMonitor_.reset();
    ++wiredPathToken_;
    wiredPathWasSatisfied_.reset();
    ++probeRoundGeneration_;
    cancelProbes();
}

void SenderTransportController::cancelProbes() {
    auto probes = std::move(upgradeProbes_);
    upgradeProbes_.clear();
    for (auto& probe : probes) retire(probe);
}

bool SenderTransportController::wiredPathSatisfied() const {
    for (const auto& entry : environment_.interfaces->addresses())
        if (entry.up && entry.running && environment_.interfaces->type(entry.name) == InterfaceType::wiredEthernet)
            return true;
    return false;
}

void SenderTransportController::handleWiredPath(bool satisfied) {
    if (satisfied && wiredPathWasSatisfied_ == false) {
        log("local wired path appeared — probing cable paths now");
        runProbeRound(true);
        wiredPathWasSatisfied_ = true;
        return;
    }
    wiredPathWasSatisfied_ = satisfied;
}

void SenderTransportController::runProbeRound(bool restart) {
    auto d = delegate();
    if (!d) return;
    auto transport = d->transport();
    if (!transport) return;
    probeCablePaths(*transport, d->peerAddrs(), restart);
}

void SenderTransportController::probeCablePaths(const SenderTransport& transport,
                                                   const std::vector<std::string>& addresses, bool restart) {
    if (stopped_ || !connectionReady_) return;
    if (!currentPathUsesWiFi_ && !forceUpgradeProbe()) return;
    if (!isProbingAllowed()) return;
    if (std::holds_alternative<SenderTransport::Usb>(transport.route) || addresses.empty()) return;
    if (restart) cancelProbes();
    else if (!upgradeProbes_.empty()) return;

    const auto scopes = environment_.linkLocalScopes();
    const auto selection =
        CableCandidateSelection::candidates(addresses, scopes, kProbeCandidateLimit, environment_.wifiInterfaceNames);
    if (selection.candidates.empty()) return;

    std::vector<std::string> hosts;
    for (const auto& candidate : selection.candidates) hosts.push_back(candidate.host);
    if (hosts != lastLoggedCandidates_) {
        lastLoggedCandidates_ = hosts;
        std::string scopeList;
        for (size_t i = 0; i < scopes.size(); ++i) scopeList += (i ? "," : "") + scopes[i];
        log("probing " + std::to_string(hosts.size()) + " candidate cable paths (direct " +
            std::to_string(selection.directCount) + ", fe80 scopes " + scopeList + ") — repeats every 10s");
    }

    const uint64_t generation = ++probeRoundGeneration_;
    std::weak_ptr<SenderTransportController> weak = weak_from_this();
    Scheduler* queue = &queue_;
    for (const auto& host : hosts) {
        auto probe = environment_.dialProbe(host, kProbePort, transport.tls());
        if (!probe) continue;  // an unusable identity: the TLS setup logged it
        upgradeProbes_.push_back(probe);
        std::weak_ptr<SenderTransportConnection> weakProbe = probe;
        probe->setStateHandler([weak, weakProbe, queue](SenderTransportConnection::State state, const auto&) {
            if (!weak.lock()) return;
            queue->post([weak, weakProbe, state] {
                auto self = weak.lock();
                auto probe = weakProbe.lock();
                if (self && probe) self->handleProbeState(probe, state);
            });
        });
        probe->start();
    }
    queue_.schedule(kProbeRoundLifetime, [weak, generation] {
        if (auto self = weak.lock()) self->expireProbeRound(generation);
    });
}

void SenderTransportController::expireProbeRound(uint64_t generation) {
    if (generation != probeRoundGeneration_) return;
    cancelProbes();
}

void SenderTransportController::handleProbeState(const ConnectionPtr& probe, SenderTransportConnection::State state) {
    auto it = std::find(upgradeProbes_.begin(), upgradeProbes_.end(), probe);
    if (it == upgradeProbes_.end()) return;
    using State = SenderTransportConnection::State;
    if (state == State::failed) {
        upgradeProbes_.erase(it);
        retire(probe);
        return;
    }
    if (state != State::ready) return;
    auto path = probe->currentPath();
    auto d = delegate();
    auto transport = d ? d->transport() : std::nullopt;
    if (path && !path->usesInterfaceType(InterfaceType::wifi) && transport) {
        migrateToCablePath(probe, *transport);
        return;
    }
    upgradeProbes_.erase(it);
    retire(probe);
}

void SenderTransportController::migrateToCablePath(const ConnectionPtr& probe, const SenderTransport& transport) {
    auto path = probe->currentPath();
    const std::string names = path ? [&] {
        std::string out;
        for (const auto& name : path->interfaceNames()) out += (out.empty() ? "" : ",") + name;
        return out;
    }() : "?";
    log("cable path answered (" + names + ") — migrating the session off WiFi");
    if (auto d = delegate())
        if (auto injector = d->inputInjector()) injector->releaseAll();
    upgradeProbes_.erase(std::remove(upgradeProbes_.begin(), upgradeProbes_.end(), probe), upgradeProbes_.end());
    stopUpgradeProbing();
    ++dialGeneration_;
    retire(connection_);
    closeQUIC();
    connection_ = probe;
    std::weak_ptr<SenderTransportController> weak = weak_from_this();
    std::weak_ptr<SenderTransportConnection> weakProbe = probe;
    Scheduler* queue = &queue_;
    probe->setStateHandler([weak, weakProbe, queue](SenderTransportConnection::State state,
                                                    const std::optional<SenderTransportConnection::Failure>& failure) {
        if (!weak.lock()) return;
        queue->post([weak, weakProbe, state, failure] {
            auto self = weak.lock();
            auto connection = weakProbe.lock();
            if (self && connection) self->handleConnectionState(connection, state, failure);
        });
    });
    handleConnectionReady(probe, transport);
}

}  // namespace velkora
