// A peer's confirmation: decoding never crashes and checking it against a real key agreement can only
// fail with the verification errors.
#include <cstdlib>
#include <optional>

#include "pairing/protocol/PairingCrypto.h"

using namespace velkora;

namespace {

const PairingResult& agreement() {
    static std::optional<PairingResult> result = [] {
        auto identity = [] { return P256PrivateKey::generate().value().publicKey().spki(); };
        auto initiator = PairingHandshake::make(PairingRole::initiator, "6B29FC40-CA47-1067-B31D-00DD010662DA",
                                                "Fuzz Mac", identity()).value();
        auto responder = PairingHandshake::make(PairingRole::responder, "9F1C2E7A-4B3D-4E8F-A1B2-C3D4E5F60718",
                                                "Fuzz Pad", identity()).value();
        return std::optional<PairingResult>(initiator.complete(responder.localHello()).value());
    }();
    return *result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto confirmation = PairingConfirmation::decode({data, size});
    if (!confirmation) return 0;
    auto verdict = agreement().verifyPeerConfirmation(*confirmation);
    if (verdict.ok()) std::abort();  // nothing but the peer's key can make an authentic acceptance
    if (verdict.error() != PairingError::invalidConfirmation && verdict.error() != PairingError::rejected) std::abort();
    (void)agreement().verifyStepAuthenticator(confirmation->authenticator, PairingStep::abort);
    return 0;
}
