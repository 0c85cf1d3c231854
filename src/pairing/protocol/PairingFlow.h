#pragma once
// The entry points of a pairing attempt over one connection. The responder accepted the connection; the
// initiator dialled it, commits to its hello first and pins only after the responder acknowledged the
// commit. `done` runs once, on the inputs' queue, with the pending pairing that is now pinned or with the
// failure. Neither flow closes the connection; its caller does.
#include <memory>
#include <optional>
#include <string>

#include "pairing/protocol/PairingAttempt.h"
#include "pairing/protocol/PairingAttemptFlags.h"
#include "pairing/protocol/PairingCommitThrottle.h"
#include "transport/tls/PreAuthSlots.h"

namespace velkora {

struct PairingResponderInputs : PairingFlowInputs {
    PairingCommitThrottleGate* throttle = nullptr;  // the role's commit throttle
    PreAuthSlots* slots = nullptr;                  // the process-wide pairing slots
    std::shared_ptr<PairingAttemptValidity> validity;  // remote entry only
};

struct PairingInitiatorInputs : PairingFlowInputs {
    std::optional<std::string> expectedPeerID;  // the device ID discovery reported, when known
};

void pairAsResponder(PairingResponderInputs inputs, PairingCompletion<PendingPairing> done);
// The "Pair over Remote" entry: also fails with `rejected` once `inputs.validity` is invalidated.
void pairAsRemoteResponder(PairingResponderInputs inputs, PairingCompletion<PendingPairing> done);
void pairAsInitiator(PairingInitiatorInputs inputs, PairingCompletion<PendingPairing> done);

}  // namespace velkora
