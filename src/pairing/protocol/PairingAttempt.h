#pragma once
// What both pairing flows share around one attempt: its inputs, the per-attempt objects with the owner's
// cancel handler, the owner's decision through the role's prompt, the 65-second attempt timer, ending
// the attempt towards the prompt, and the classification of a pending pairing against the trust store.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "pairing/protocol/PairingAbortSlot.h"
#include "pairing/protocol/PairingCommitGate.h"
#include "pairing/connection/PairingConnection.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/protocol/PairingTransport.h"
#include "pairing/protocol/PeerTrustStoring.h"

namespace velkora {

inline constexpr Duration kPairingAttemptTimeLimit = std::chrono::seconds(65);

struct PairingFlowInputs {
    std::shared_ptr<PairingConnection> connection;  // not yet started; the caller closes it afterwards
    std::string localDeviceID;                      // this device's installation ID
    std::string localDisplayName;
    std::shared_ptr<PairingPromptModel> prompt;     // the role's prompt
    Executor* mainActor = nullptr;                  // where the prompt lives
    Scheduler* queue = nullptr;                     // the flow's serial context, clock and timers
    bool allowIdentityChange = false;
    PairingToken token;
    PeerTrustStoring* trustStore = nullptr;         // the role's trust store
};

struct PairingAttemptObjects {
    std::shared_ptr<PairingTransport> transport;
    std::shared_ptr<PairingCommitGate> gate;
    std::shared_ptr<PairingAbortSlot> abortSlot;
};

// The owner's cancel: false once the gate committed; otherwise cancels the gate and closes the
// connection, after sending the prepared abort when there is one.
std::function<bool()> makePairingCancelHandler(std::shared_ptr<PairingCommitGate> gate,
                                               std::shared_ptr<PairingAbortSlot> abortSlot,
                                               std::shared_ptr<PairingConnection> connection);

// Creates the transport, an open gate and an empty abort slot, and registers the cancel handler with the
// prompt under the token (on the main actor, replacing any earlier one).
PairingAttemptObjects preparePairingAttempt(const PairingFlowInputs& inputs);

// The owner's decision on `pairing`; an outcome error the prompt recorded for the token is the failure.
// `done` runs on the main actor.
void askOwner(const PairingFlowInputs& inputs, PendingPairing pairing, PairingCompletion<bool> done);

// After 65 seconds logs "pairDebug: pairing timed out" and cancels the connection.
Timer startAttemptTimer(Scheduler& timers, const std::shared_ptr<PairingConnection>& connection);

// Tells the prompt that the attempt is over (fire and forget).
void endPairingAttempt(const PairingFlowInputs& inputs);

// `pairing` with its classification from the peer's pin: none → new peer, the same key → re-pair,
// another key → identity changed.
PendingPairing classifyPending(PendingPairing pairing, const PeerTrustStoring& trustStore);

}  // namespace velkora
