#pragma once
// The user's requests to connect to a sender now: each stores a `ManualConnectRequest` (30 s) in the
// reconnect context, starts the pipeline's reconnect run for it and publishes a fresh one-time token
// ("cr", 8 s) in the receiver's announcement so that a sender nearby dials. Withdrawing takes the
// request and the token back; Reconnect starts over from a resting phase. Receiver queue only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "receiver/session/ReceiverSessionState.h"
#include "receiver/reconnect/ReconnectContext.h"

namespace velkora {

class ReceiverManualConnect {
public:
    static constexpr Duration kRequestLifetime = std::chrono::seconds(30);
    static constexpr Duration kTokenLifetime = std::chrono::seconds(8);

    struct Effects {
        std::function<void(const std::string& requestID)> beginManualConnect;
        std::function<void(const std::string& requestID)> endManualConnect;
        std::function<void(std::optional<std::string> token)> advertiseToken;
        // Runs a disconnect's pending finish now (the sender need not answer first).
        std::function<void()> finishPendingDisconnect;
        std::function<void()> rearmListeners;
        std::function<ReceiverSessionPhase()> phase;
        std::function<std::string()> newID;
    };

    ReceiverManualConnect(Scheduler& queue, std::shared_ptr<ReconnectContext> reconnect, Effects effects);
    ~ReceiverManualConnect();

    // Connect to `peer` now (none: whichever sender answers).
    void request(const std::optional<std::string>& peer);
    // Keeps a standing request alive another 30 s with a fresh token.
    void refresh();
    void withdraw(const std::string& peer);
    // The user's Reconnect.
    void reconnectNow();

private:
    void publishToken(const std::string& requestID);
    void clearToken();

    Scheduler& queue_;
    const std::shared_ptr<ReconnectContext> reconnect_;
    const Effects effects_;
    std::optional<std::string> token_;
    Timer expiry_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
