#pragma once
// The recovery a device session runs with in this program: it does not reconnect. What the connection
// admitted ends with it (the capture stops), and a lost connection, a third refused dial, a failed QUIC
// session or a change of transport ends the session, reported once. Lives on the session's queue.
#include <functional>
#include <string>

#include "sender/SenderRecovery.h"

namespace velkora {

class SessionEndRecovery final : public SenderRecovery {
public:
    static constexpr int kDialRefusalLimit = 3;

    // `endCapture` stops what the connection admitted; `gone` reports the end of the session with the
    // user's text. Both run on the session's queue.
    SessionEndRecovery(std::function<void()> endCapture, std::function<void(std::string reason)> gone)
        : endCapture_(std::move(endCapture)), gone_(std::move(gone)) {}

    void invalidateSession(std::string_view reason) override;
    void handleConnectionLoss(std::string reason) override;
    void applyReconnectPolicy(bool automaticRetry) override;
    void countDialRefusal() override;
    void reportGone(std::string reason) override;
    void switchTransport(const SenderTransport& transport) override;
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override;

private:
    std::function<void()> endCapture_;
    std::function<void(std::string)> gone_;
    int dialRefusals_ = 0;
    bool reported_ = false;
};

}  // namespace velkora
