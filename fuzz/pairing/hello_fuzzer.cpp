// A hello on its own: decoding and the full validation never crash, and a hello that validates encodes
// back to itself and can be committed to.
#include <cstdlib>

#include "pairing/protocol/PairingCrypto.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto hello = PairingHello::decode({data, size});
    if (!hello) return 0;
    auto key = hello->validate();
    if (!key) return 0;
    if (key->x963() != hello->ephemeralPublicKey) std::abort();
    if (!hello->commitment()) std::abort();
    PairingEnvelope envelope;
    envelope.kind = PairingEnvelope::Kind::hello;
    envelope.hello = *hello;
    auto json = envelope.json();
    if (!json) std::abort();
    auto again = PairingEnvelope::decode({reinterpret_cast<const uint8_t*>(json->data()), json->size()});
    if (!again || again->hello != hello.value()) std::abort();
    return 0;
}
