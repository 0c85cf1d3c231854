// Envelopes from a peer: decoding either fails cleanly or gives a record that encodes and decodes back to
// itself; what the flows then compute from a decoded hello never crashes.
#include <cstdlib>
#include <string>

#include "pairing/protocol/PairingCrypto.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto envelope = PairingEnvelope::decode({data, size});
    if (!envelope) {
        if (envelope.error() != PairingError::malformedMessage) std::abort();
        return 0;
    }
    auto json = envelope->json();
    if (!json) return 0;
    auto again = PairingEnvelope::decode({reinterpret_cast<const uint8_t*>(json->data()), json->size()});
    if (!again || !(*again == *envelope)) std::abort();
    (void)envelope->encodedForWire();
    if (envelope->hello) {
        (void)envelope->hello->validate();
        (void)envelope->hello->commitment();
    }
    return 0;
}
