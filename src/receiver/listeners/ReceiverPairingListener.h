#pragma once
// The receiver's pairing listener on TCP port 9002 (the pairing protocol secures itself): each connection
// runs one responder attempt, asking the local owner through the role's prompt. While the owner's yes
// turns into a pairing, media connections are turned away; the attempt's end is logged as
// "pairDebug: pairing finished success=…" and a success starts a media listener that is missing. A port
// that cannot be used is recorded and tried again 1.0 s later. Receiver queue only; accepted connections
// hop onto it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "pairing/protocol/PairingAttempt.h"
#include "pairing/protocol/PairingCommitThrottle.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/connection/TcpPairingListener.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/listeners/ReceiverListenerRetry.h"
#include "receiver/listeners/ReceiverMediaListeners.h"
#include "receiver/listeners/ReceiverPortHealth.h"
#include "transport/tls/PreAuthSlots.h"

namespace velkora {

class ReceiverPairingListener {
public:
    struct Dependencies {
        Scheduler* queue = nullptr;  // the receiver's queue, also the pairing flows' context
        Executor* main = nullptr;    // where the prompt lives
        TrustStore* trust = nullptr;
        std::shared_ptr<PairingPromptModel> prompt;
        std::shared_ptr<ReceiverPortHealth> ports;
        std::shared_ptr<LockBox<bool>> pairingInProgress;
        std::string installID;
        std::function<std::string()> displayName;
        ReceiverListenAddress listenAt{"::", 9002};
        // The listener listens on this port (to announce it).
        std::function<void(uint16_t port)> onListening;
        // After each attempt: whether it paired.
        std::function<void(bool success)> finished;
    };

    explicit ReceiverPairingListener(Dependencies dependencies);
    ~ReceiverPairingListener();

    void start();
    void retire();
    // This receiver pairs with a sender it found nearby, over `connection` to the sender's pairing
    // listener: the same prompt, trust store and ending as a pairing that came in.
    void initiate(std::shared_ptr<PairingConnection> connection, std::optional<std::string> expectedPeer);
    // A pairing that could not begin (the sender could not be reached) ends as a failed one.
    void failedToBegin();
    bool listening() const { return listener_ != nullptr; }
    uint16_t port() const { return listener_ ? listener_->port() : 0; }

private:
    void respond(std::shared_ptr<PairingConnection> connection);
    void ended(bool success, bool respondedToStranger = false);
    // What every pairing of this receiver starts from: the connection, its identity, prompt and trust store.
    void fill(PairingFlowInputs& inputs, std::shared_ptr<PairingConnection> connection) const;

    Dependencies deps_;
    std::shared_ptr<TcpPairingListener> listener_;
    ReceiverListenerRetry retry_;
    bool retired_ = false;
    PairingCommitThrottleGate throttle_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
