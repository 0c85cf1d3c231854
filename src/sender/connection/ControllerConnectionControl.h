#pragma once
// The sender's transport controller as the session's connection handling uses it.
#include <memory>

#include "sender/connection/SenderConnectionControl.h"
#include "transport/sender/SenderTransportController.h"

namespace velkora {

class ControllerConnectionControl final : public SenderConnectionControl {
public:
    explicit ControllerConnectionControl(std::shared_ptr<SenderTransportController> controller)
        : controller_(std::move(controller)) {}

    bool isCurrentConnection(const void* connection) const override {
        return connection && controller_->connection().get() == connection;
    }
    // Closes the QUIC session, if any, and cancels the live connection.
    void closeQUICAndCancelConnection() override { controller_->closeConnection(); }
    bool currentPathDirectLink() const override { return controller_->currentPathDirectLink(); }
    void adopt(std::shared_ptr<SenderTransportConnection> connection) override {
        controller_->adoptConnection(std::move(connection));
    }
    uint64_t dialGeneration() const override { return controller_->dialGeneration(); }
    uint64_t advanceDialGeneration() override { return controller_->bumpDialGeneration(); }
    void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>& connection,
                               const SenderTransport& transport) override {
        controller_->handleConnectionReady(connection, transport);
    }
    std::optional<NetworkTransportProtocol> activeProtocol() const override { return controller_->activeProtocol(); }
    bool dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig& tls) override {
        return controller_->dialQUIC(endpoint, tls);
    }
    void markApplicationReady() override { controller_->markApplicationReady(); }
    bool peerIsNetworkGateway() const override { return controller_->receiverHostsNetwork(); }
    std::optional<std::string> peerCertificate() const override {
        const auto& live = controller_->connection();
        return live ? live->peerCertificate() : std::nullopt;
    }

    void stop() override { controller_->stop(); }
    bool connectionReady() const override { return controller_->connectionReady(); }
    void clearConnectionReady() override { controller_->clearConnectionReady(); }
    std::optional<double> liveQUICAge() const override { return controller_->quicLiveAge(); }
    bool liveQUICPeerPortClosed() const override { return controller_->quicPeerPortClosed(); }
    uint64_t cancelConnectionForRedial() override { return controller_->prepareRedial(); }
    void cancelConnectionAndProbes() override { controller_->resetForTransportSwitch(); }
    std::optional<ConnectionRoute> currentRoute() const override { return controller_->currentRoute(); }
    std::optional<NetworkCost::EndpointReport> currentCostReport() const override {
        return controller_->currentCostReport();
    }
    uint64_t routeEpoch() const override { return controller_->routeEpochValue(); }
    void refreshPathForHello(const SenderTransport& transport, const std::optional<std::string>& deviceKind) override {
        const auto live = controller_->connection();
        if (!live) return;
        controller_->updateDirectLink(live, transport, deviceKind);
        controller_->reportPathDescription(live);
    }
    bool probesCablePaths() const override { return controller_->isProbing(); }
    void probeCablePathsNow(const SenderTransport& transport, const std::vector<std::string>& addresses) override {
        controller_->probeCablePaths(transport, addresses, true);
    }

    const std::shared_ptr<SenderTransportController>& controller() const { return controller_; }

private:
    std::shared_ptr<SenderTransportController> controller_;
};

}  // namespace velkora
