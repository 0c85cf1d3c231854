#pragma once
// The sender session's link to the network: its transport controller, seen through the two operations
// the session uses. Lives on the session's queue, like the controller.
#include <memory>

#include "sender/connection/SenderTransportLink.h"
#include "transport/sender/SenderTransportController.h"

namespace velkora {

class ControllerTransportLink final : public SenderTransportLink {
public:
    explicit ControllerTransportLink(std::shared_ptr<SenderTransportController> controller)
        : controller_(std::move(controller)) {}

    bool send(TransportChannel channel, std::string framed, SendCompletion completion) override;
    bool connectionReady() const override { return controller_->connectionReady(); }
    void limitUnsentBytes(size_t bytes) override { controller_->limitUnsentBytes(bytes); }

    const std::shared_ptr<SenderTransportController>& controller() const { return controller_; }

private:
    std::shared_ptr<SenderTransportController> controller_;
};

}  // namespace velkora
