#pragma once
// The records a pairing connection carries (hello, confirmation and the envelope around them), their JSON
// form and the values that describe a pairing in progress.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "pairing/protocol/PairingP256.h"

namespace velkora {

using PairingBytes = std::vector<uint8_t>;

// Version of the pairing protocol every hello carries.
inline constexpr int64_t kPairingProtocolVersion = 13;
// Largest encoded envelope either side sends or reads.
inline constexpr size_t kPairingMaxEnvelopeBytes = 65536;

enum class PairingError {
    malformedMessage,
    unsupportedVersion,
    invalidKey,
    invalidConfirmation,
    rejected,
    identityChanged,
    cancelledByPeer,
    cancelledLocally,
    ownerAuthenticationFailed,
    trustStateChanged,
    commitmentMismatch,
    tooManyAttempts,
};

// The user-facing description of a pairing failure.
std::string pairingErrorText(PairingError error);
// The case name, for log lines ("ownerAuthenticationFailed").
std::string_view pairingErrorName(PairingError error);

template <class T>
using PairingResultOf = Result<T, PairingError>;
using PairingStatus = Result<void, PairingError>;

struct PairingHello {
    int64_t version = kPairingProtocolVersion;
    std::string deviceID;
    std::string displayName;
    PairingBytes identitySPKI;
    PairingBytes ephemeralPublicKey;
    PairingBytes nonce;

    bool operator==(const PairingHello&) const = default;

    // Checks every field in order; the result is the hello's ephemeral key agreement key.
    PairingResultOf<P256PublicKey> validate() const;
    // SHA-256 commitment to this hello (the initiator sends it before it sees the responder's hello).
    // Fails with malformedMessage for a version that a u32 cannot hold.
    PairingResultOf<PairingBytes> commitment() const;

    // Reads the JSON object of a hello alone (every field required); every fault is malformedMessage.
    static PairingResultOf<PairingHello> decode(std::span<const uint8_t> json);
};

struct PairingConfirmation {
    bool accepted = false;
    PairingBytes authenticator;

    bool operator==(const PairingConfirmation&) const = default;

    static PairingResultOf<PairingConfirmation> decode(std::span<const uint8_t> json);
};

struct PairingEnvelope {
    enum class Kind { helloCommit, hello, helloReveal, confirmation, commit, commitAck, abort };

    Kind kind = Kind::helloCommit;
    std::optional<PairingHello> hello;
    std::optional<PairingConfirmation> confirmation;
    std::optional<PairingBytes> authenticator;
    std::optional<PairingBytes> helloCommitment;

    bool operator==(const PairingEnvelope&) const = default;

    // The JSON encoding; fails with malformedMessage for text that is not UTF-8.
    PairingResultOf<std::string> json() const;
    // The JSON encoding behind its 4-byte big-endian length; an encoding over 65,536 bytes fails with
    // malformedMessage and nothing is to be sent.
    PairingResultOf<PairingBytes> encodedForWire() const;
    // Reads one envelope's JSON; every fault is malformedMessage.
    static PairingResultOf<PairingEnvelope> decode(std::span<const uint8_t> json);
};

std::string_view pairingEnvelopeKindName(PairingEnvelope::Kind kind);
std::optional<PairingEnvelope::Kind> pairingEnvelopeKindNamed(std::string_view name);

enum class PairingRole : uint8_t { initiator = 1, responder = 2 };

enum class PairingClassification { newPeer, rePairSameKey, identityChanged };
std::string_view pairingClassificationName(PairingClassification classification);

// The pairing shown to the owner for confirmation.
struct PendingPairing {
    std::string peerID;
    std::string peerName;
    PairingBytes peerSPKI;
    std::string sas;
    PairingClassification classification = PairingClassification::newPeer;
    bool changesRemoteEndpoint = false;

    bool operator==(const PendingPairing&) const = default;
};



}  // namespace velkora
