#pragma once
// Reads every incoming envelope of an attempt after the key agreement and delivers the ordinary ones, in
// order and without loss, to the flow. An abort that carries this attempt's abort authenticator sets
// `peerAborted`, runs the on-abort action and ends delivery with `cancelledByPeer`; any other abort ends
// it with `malformedMessage`. Reading stops at the first receive failure (the connection ended), which
// runs the on-lost action.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "pairing/protocol/PairingAttemptFlags.h"
#include "pairing/protocol/PairingCrypto.h"
#include "pairing/protocol/PairingTransport.h"

namespace velkora {

class PairingFramePump : public std::enable_shared_from_this<PairingFramePump> {
public:
    // Starts reading at once.
    static std::shared_ptr<PairingFramePump> create(std::shared_ptr<PairingTransport> transport, PairingResult result,
                                                    std::function<void()> onAbort, std::function<void()> onLost = {});

    // The next delivered envelope; once delivery ended, its error (`malformedMessage` when it ended
    // without one). One call at a time.
    void next(PairingCompletion<PairingEnvelope> done);
    bool peerAborted() const { return peerAborted_.value(); }
    // The attempt is over: a late abort or end of the connection runs neither action any more (their
    // queue may be gone by then). Once this returns, no action is running.
    void stopReporting();

    PairingFramePump(std::shared_ptr<PairingTransport> transport, PairingResult result, std::function<void()> onAbort,
                     std::function<void()> onLost);

private:
    void readNext();
    void deliver(std::optional<PairingEnvelope> envelope, std::optional<PairingFailure> end);

    std::shared_ptr<PairingTransport> transport_;
    const PairingResult result_;
    void report(const std::function<void()>& action);

    std::mutex reportLock_;  // held while an action runs
    std::function<void()> onAbort_;
    std::function<void()> onLost_;
    PairingFlag peerAborted_;

    std::mutex mutex_;
    std::deque<PairingEnvelope> delivered_;
    std::optional<PairingFailure> end_;
    bool ended_ = false;
    PairingCompletion<PairingEnvelope> waiter_;
};

}  // namespace velkora
