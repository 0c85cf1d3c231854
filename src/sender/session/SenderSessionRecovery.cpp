// The session as its recovery coordinator sees it, and the owner's reconnect operations that reach the
// coordinator through the queue.
#include "sender/connection/SenderConnectionControl.h"
#include "sender/recovery/SenderRecoveryCoordinator.h"
#include "sender/session/SenderSession.h"

namespace velkora {

class SenderSession::RecoveryHost final : public SenderRecoveryHost {
public:
    explicit RecoveryHost(SenderSession& session) : s_(session) {}

    bool stopped() const override { return s_.stoppedMirror_.get(); }
    const std::string& endpointName() const override { return s_.settings_.endpointName; }
    std::optional<SenderTransport> transport() const override { return s_.settings_.transport; }
    void setTransport(SenderTransport transport) override { s_.settings_.transport = std::move(transport); }
    NetworkTransportPreference networkPreference() const override { return s_.settings_.networkPreference; }
    TransportProtocolSelector& protocolSelector() override { return s_.dial_->protocolSelector(); }
    SenderConnectionControl* connection() override { return s_.connection_.get(); }
    bool quicDialUsedDiscoveryHint() const override { return s_.dial_->quicDialUsedDiscoveryHint(); }
    void forgetDiscoveryHintUse() override { s_.dial_->forgetDiscoveryHintUse(); }
    bool everConnected() const override { return s_.everConnected_; }
    std::optional<Instant> disconnectedSince() const override { return s_.disconnectedSince_; }
    void setDisconnectedSince(std::optional<Instant> since) override { s_.disconnectedSince_ = since; }
    uint64_t activeConnectionGeneration() const override { return s_.facts_.connectionGeneration; }

    void endAdmittedSession(uint64_t generation) override {
        if (generation == 0 || generation == s_.authenticatedSession_.generation()) s_.authenticatedSession_.invalidate();
        const bool hadInputGrant = s_.sessionAuthorization_.with([](SenderSessionAuthorizationState& state) {
            state.transportGeneration.reset();
            state.verifiedGeneration.reset();
            return std::exchange(state.inputGrantGeneration, std::nullopt).has_value();
        });
        s_.releaseSessionResources(hadInputGrant);
    }
    void releaseWakeStabilization() override {
        if (s_.wakeStabilization_) s_.wakeStabilization_->release();
    }
    void releaseHeldInput() override { s_.releaseInjectorInput(); }
    void dropUSBBridge() override {
        s_.dial_->dropUSBBridge();
    }
    void resetSendState() override {
        auto& pipeline = s_.media_->pipelineState();
        {
            std::lock_guard guard(pipeline.lock);
            pipeline.pendingSends = 0;
            pipeline.pendingAudioSends = 0;
            ++pipeline.sendEpoch;
        }
        std::lock_guard guard(pipeline.lock);
        pipeline.pendingEncodes = 0;
    }
    void dial() override { s_.dial(); }
    void redialIfCurrent(uint64_t dialGeneration) override {
        SenderSession::redialIfCurrent(s_.selfBox_, *s_.queue_, dialGeneration);
    }
    void endOnCertificateRejected() override { s_.endOnCertificateRejected(); }
    void endOnQUICProtocolViolation(const std::string& detail) override { s_.endOnQUICProtocolViolation(detail); }
    void postStatus(std::string text) override { s_.postStatus(std::move(text)); }
    void reportDisconnected() override {
        runOnMainActor([sink = s_.statusSink_] {
            if (sink->onDisconnected) sink->onDisconnected();
        });
    }
    void clearTransportPath() override {
        runOnMainActor([sink = s_.statusSink_] {
            if (sink->onNetworkProtocol) sink->onNetworkProtocol(std::nullopt);
        });
    }
    void log(std::string_view line) override { s_.logLine(line); }

private:
    SenderSession& s_;
};

void SenderSession::makeRecoveryCoordinator(QUICDiscoveryHintStore& hints) {
    if (recovery_) return;  // the environment brought its own
    recoveryHost_ = std::make_shared<RecoveryHost>(*this);
    recoveryCoordinator_ = std::make_shared<SenderRecoveryCoordinator>(*queue_, *recoveryHost_, quicCooldowns_, hints);
    recoveryCoordinator_->setAutoReconnectEnabled(settings_.autoReconnectEnabled);
    recovery_ = recoveryCoordinator_;
}

void SenderSession::armSessionStabilization(uint64_t generation) {
    assertOnQueue("armSessionStabilization");
    if (sessionStabilizationArmedGeneration_ == generation) return;
    sessionStabilizationArmedGeneration_ = generation;
    if (!wakeStabilization_)
        wakeStabilization_ = std::make_unique<WakeStabilization>(queue_, sleepInhibitors_,
                                                                 [this](std::string_view line) { logLine(line); });
    std::optional<std::string> route;
    if (connection_)
        if (auto current = connection_->currentRoute()) route = std::string(rawValue(*current));
    wakeStabilization_->arm(generation, route);
}

void SenderSession::withRecoveryCoordinator(std::function<void(SenderRecoveryCoordinator&)> step) {
    postThroughSelfBox([step = std::move(step)](SenderSession& sender) {
        if (sender.recoveryCoordinator_) step(*sender.recoveryCoordinator_);
    });
}

void SenderSession::switchTransport(SenderTransport transport) {
    postThroughSelfBox([transport = std::move(transport)](SenderSession& sender) {
        if (sender.recovery_) sender.recovery_->switchTransport(transport);
    });
}

void SenderSession::endWhenReceiverGone() {
    withRecoveryCoordinator([](SenderRecoveryCoordinator& c) { c.endWhenReceiverGone(); });
}

void SenderSession::redialNow() {
    withRecoveryCoordinator([](SenderRecoveryCoordinator& c) { c.redialNow(); });
}

void SenderSession::requestManualReconnect() {
    withRecoveryCoordinator([](SenderRecoveryCoordinator& c) { c.requestManualReconnect(); });
}

void SenderSession::setAutoReconnectEnabled(bool enabled) {
    withRecoveryCoordinator([enabled](SenderRecoveryCoordinator& c) { c.setAutoReconnectEnabled(enabled); });
}

}  // namespace velkora
