/*
 * Builds pairing handshakes, each around a newly generated P-256 key, so two calls with the same
 * device ID still carry different identity keys.
 */
#pragma once
// Valid hellos with real keys for pairing tests.
#include <string>

#include "pairing/protocol/PairingCrypto.h"

namespace velkora::testing {

// Only the public half is returned, so a test cannot sign for this identity later.
inline PairingBytes freshIdentitySPKI() { return P256PrivateKey::generate()->publicKey().spki(); }

inline PairingHandshake makeHandshake(PairingRole role, std::string deviceID, std::string name = "Test Device") {
    return PairingHandshake::make(role, std::move(deviceID), std::move(name), freshIdentitySPKI()).value();
}

inline constexpr const char* kInitiatorID = "6B29FC40-CA47-1067-B31D-00DD010662DA";
inline constexpr const char* kResponderID = "9f1c2e7a-4b3d-4e8f-a1b2-c3d4e5f60718";

}  // namespace velkora::testing
