#pragma once
// A sender session's recovery steps recorded as "step:argument", in the order the session asked for them.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sender/recovery/SenderRecovery.h"

namespace velkora::testing {

class RecordingRecovery final : public SenderRecovery {
public:
    void invalidateSession(std::string_view reason) override { events.push_back("invalidate:" + std::string(reason)); }
    void handleConnectionLoss(std::string reason) override { events.push_back("loss:" + reason); }
    void applyReconnectPolicy(bool automaticRetry) override {
        events.push_back(std::string("reconnect:") + (automaticRetry ? "auto" : "manual"));
    }
    void handleOrderlyEnd() override { events.push_back("orderlyEnd"); }
    void notePeerLeaving() override { events.push_back("leaving"); }
    void countDialRefusal() override { events.push_back("refusal"); }
    void reportGone(std::string reason) override { events.push_back("gone:" + reason); }
    void switchTransport(const SenderTransport& transport) override {
        events.push_back(std::holds_alternative<SenderTransport::Tcp>(transport.route) ? "switch:tcp" : "switch:usb");
    }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        events.push_back("quicFailure:" + failure.detail);
    }
    std::vector<std::string> events;
};

}  // namespace velkora::testing
