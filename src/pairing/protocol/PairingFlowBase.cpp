/*
 * Carries the shared steps from this device's key to the stored pin. startDecision relies on
 * objects_, result_ and pending_ being filled in, and storePin writes the peer described by
 * pending_. Failures are returned to the calling flow, which has to end the attempt itself.
 */
#include "pairing/protocol/PairingFlowBase.h"

#include "foundation/Log.h"

namespace velkora {

std::optional<PairingFailure> PairingFlowBase::makeHandshake(PairingRole role) {
    auto own = base_.trustStore->ownSPKI();
    if (!own) return PairingFailure(PairingError::invalidKey);
    auto handshake = PairingHandshake::make(role, base_.localDeviceID, base_.localDisplayName,
                                            PairingBytes(own->begin(), own->end()));
    if (!handshake) return PairingFailure(handshake.error());
    handshake_.emplace(std::move(*handshake));
    return std::nullopt;
}

void PairingFlowBase::startDecision() {
    log(std::string("pairDebug: classification=") + std::string(pairingClassificationName(pending_.classification)));
    log("pairDebug: SAS ready");
    // Stored before the pump starts, so that an owner's cancel from here on can send an
    // authenticated abort. It cannot be built earlier, as the key comes from result_.
    objects_.abortSlot->store(withAuthenticator(PairingEnvelope::Kind::abort, PairingStep::abort));
    // The callbacks capture copies and not this, so they do not depend on the flow's lifetime;
    // they post because the prompt lives on the main actor.
    pump_ = PairingFramePump::create(objects_.transport, *result_,
                                     [mainActor = base_.mainActor, prompt = base_.prompt, token = base_.token] {
                                         mainActor->post([prompt, token] { prompt->peerAborted(token); });
                                     },
                                     [mainActor = base_.mainActor, prompt = base_.prompt, token = base_.token] {
                                         mainActor->post([prompt, token] { prompt->connectionEnded(token); });
                                     });
}

std::optional<PairingFailure> PairingFlowBase::storePin() {
    const std::string spki(pending_.peerSPKI.begin(), pending_.peerSPKI.end());
    // The pin is read again because it may have changed since classification. If it is gone or
    // holds another key, the re-pair the owner was asked about no longer applies.
    if (pending_.classification == PairingClassification::rePairSameKey) {
        auto pinned = base_.trustStore->pin(pending_.peerID);
        if (!pinned || *pinned != spki) return PairingFailure(PairingError::trustStateChanged);
    }
    // The last argument is true only for an attempt classified as identityChanged. A refusal by
    // the store is reported as identityChanged whatever the classification was.
    if (!base_.trustStore->setPin(pending_.peerID, spki, pending_.peerName,
                                  pending_.classification == PairingClassification::identityChanged))
        return PairingFailure(PairingError::identityChanged);
    return std::nullopt;
}

}  // namespace velkora
