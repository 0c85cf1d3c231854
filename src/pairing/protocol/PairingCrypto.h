#pragma once
// The cryptography of a pairing attempt: the hello commitment, the transcript of both hellos, the P-256
// key agreement with the six-digit code derived from it, and the keys that authenticate each side's
// decision and the commit steps. Every byte fed into a hash, key derivation or MAC is fixed here so that
// both sides compute the same values.
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "pairing/protocol/PairingMessages.h"
#include "pairing/protocol/PairingP256.h"

namespace velkora {

// The steps after both owners confirmed, each with its own authenticator byte.
enum class PairingStep : uint8_t { commit = 0x10, commitAck = 0x11, abort = 0x12 };

// u32 of the byte count followed by the bytes.
PairingBytes pairingLengthPrefixed(std::span<const uint8_t> bytes);
PairingBytes pairingLengthPrefixed(std::string_view text);

// The hello's fields in their fixed order, each length-prefixed after the u32 version. Fails with
// malformedMessage for a version that a u32 cannot hold.
PairingResultOf<PairingBytes> pairingHelloBlock(const PairingHello& hello);
// The transcript of both hellos, the initiator's first whichever side computes it.
PairingResultOf<PairingBytes> pairingTranscript(const PairingHello& initiator, const PairingHello& responder);
// "ddd ddd" from the 4 bytes of code material read as a big-endian number, modulo 1,000,000.
std::string pairingCodeText(std::span<const uint8_t, 4> material);

// What the later steps of an attempt need of the key agreement.
class PairingResult {
public:
    PairingResult(PendingPairing pending, PairingBytes localConfirmationKey, PairingBytes peerConfirmationKey,
                  PairingBytes transcriptHash);

    PendingPairing pending;
    const PairingBytes& transcriptHash() const { return transcriptHash_; }

    PairingConfirmation makeConfirmation(bool accepted) const;
    // Success for an authentic acceptance; rejected for an authentic decline; invalidConfirmation otherwise.
    PairingStatus verifyPeerConfirmation(const PairingConfirmation& confirmation) const;
    PairingBytes stepAuthenticator(PairingStep step) const;
    PairingStatus verifyStepAuthenticator(std::span<const uint8_t> authenticator, PairingStep step) const;

private:
    PairingBytes localConfirmationKey_;
    PairingBytes peerConfirmationKey_;
    PairingBytes transcriptHash_;
};

// A pairing error, or the key agreement's own failure passed on unchanged.
using PairingHandshakeFailure = std::variant<PairingError, Error>;

// This side's half of one attempt: its role, its hello and the ephemeral key behind the hello.
class PairingHandshake {
public:
    using Role = PairingRole;

    // A hello with a fresh ephemeral key and nonce.
    static Result<PairingHandshake> make(PairingRole role, std::string deviceID, std::string displayName,
                                         PairingBytes identitySPKI);
    PairingHandshake(PairingRole role, PairingHello localHello, P256PrivateKey ephemeralKey);

    PairingRole role() const { return role_; }
    const PairingHello& localHello() const { return localHello_; }

    // Called once both hellos are known.
    Result<PairingResult, PairingHandshakeFailure> complete(const PairingHello& peerHello) const;

private:
    PairingRole role_;
    PairingHello localHello_;
    P256PrivateKey ephemeralKey_;
};

}  // namespace velkora
