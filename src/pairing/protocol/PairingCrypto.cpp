/*
 * Turns two exchanged hellos into a short code for the owners and a pair of keys that authenticate
 * the later messages. Both hellos are serialised into one transcript, whose hash enters every
 * derivation, so a difference in any hello field gives the two sides different values.
 * PairingHandshake holds the ephemeral key until complete runs; the PairingResult it returns then
 * signs with the local key and checks with the peer's.
 */
#include "pairing/protocol/PairingCrypto.h"

#include <openssl/crypto.h>

#include <cstdio>

#include "pairing/protocol/PairingDisplayName.h"

namespace velkora {
namespace {

// Fixed strings both sides of every pairing mix in; changing one breaks pairing with other builds.
constexpr std::string_view kCommitmentLabel = "Velkora-Pairing-HelloCommitment-v13";
// Differs from the commitment label so that a commitment hash and a transcript hash never share
// the same input.
constexpr std::string_view kTranscriptLabel = "Velkora-PairingTranscript-ECDH-v13";
constexpr std::string_view kPairingInfo = "Velkora-Pairing-Key-v13";
constexpr std::string_view kCodeSalt = "SAS";
constexpr std::string_view kConfirmationSalt = "Confirmation";
// Catches an edit that changes a label's length; one that keeps the length still compiles and
// still breaks pairing.
static_assert(kCommitmentLabel.size() == 35 && kTranscriptLabel.size() == 34 && kPairingInfo.size() == 23 &&
              kCodeSalt.size() == 3 && kConfirmationSalt.size() == 12);

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Most significant byte first whatever the machine's byte order: 35 becomes 00 00 00 23.
void appendU32(PairingBytes& out, uint32_t n) {
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
}

void append(PairingBytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Appends the byte that says what is being authenticated. Decisions use 0x00 and 0x01 and steps
// use 0x10 to 0x12, so an authenticator for one cannot pass as another.
PairingBytes decided(const PairingBytes& transcriptHash, uint8_t last) {
    PairingBytes message = transcriptHash;
    message.push_back(last);
    return message;
}

}  // namespace

// The prefix keeps field boundaries unambiguous: "ab" then "c" and "a" then "bc" would otherwise
// join to the same bytes.
PairingBytes pairingLengthPrefixed(std::span<const uint8_t> bytes) {
    PairingBytes out;
    appendU32(out, uint32_t(bytes.size()));
    append(out, bytes);
    return out;
}

PairingBytes pairingLengthPrefixed(std::string_view text) { return pairingLengthPrefixed(bytesOf(text)); }

PairingResultOf<PairingBytes> pairingHelloBlock(const PairingHello& hello) {
    // Checked before the cast below, which would wrap: 4294967297 would be written as version 1.
    if (hello.version < 0 || hello.version > int64_t(UINT32_MAX)) return unexpected(PairingError::malformedMessage);
    PairingBytes out;
    appendU32(out, uint32_t(hello.version));
    // The order is part of the protocol; moving a field changes the commitment, the transcript and
    // the code.
    for (std::span<const uint8_t> field : {bytesOf(hello.deviceID), bytesOf(hello.displayName),
                                           std::span<const uint8_t>(hello.identitySPKI),
                                           std::span<const uint8_t>(hello.ephemeralPublicKey),
                                           std::span<const uint8_t>(hello.nonce)})
        append(out, pairingLengthPrefixed(field));
    return out;
}

// Covers the whole hello, including the ephemeral key and nonce, so a hello altered after its
// commitment was sent no longer matches it.
PairingResultOf<PairingBytes> PairingHello::commitment() const {
    auto block = pairingHelloBlock(*this);
    if (!block) return unexpected(block.error());
    PairingBytes input = pairingLengthPrefixed(kCommitmentLabel);
    input.push_back(0x01);
    append(input, *block);
    return crypto::sha256(input);
}

PairingResultOf<PairingBytes> pairingTranscript(const PairingHello& initiator, const PairingHello& responder) {
    auto first = pairingHelloBlock(initiator);
    auto second = pairingHelloBlock(responder);
    if (!first || !second) return unexpected(PairingError::malformedMessage);
    PairingBytes out = pairingLengthPrefixed(kTranscriptLabel);
    // A role byte precedes each block, so the same two hellos with their roles swapped give
    // another transcript.
    out.push_back(uint8_t(PairingRole::initiator));
    append(out, *first);
    out.push_back(uint8_t(PairingRole::responder));
    append(out, *second);
    return out;
}

std::string pairingCodeText(std::span<const uint8_t, 4> material) {
    uint32_t value = uint32_t(material[0]) << 24 | uint32_t(material[1]) << 16 | uint32_t(material[2]) << 8 |
                     uint32_t(material[3]);
    // Bytes 00 0F 42 41 read as 1,000,001, leave 1 and print as "000 001"; the padding keeps
    // leading zeros.
    unsigned code = value % 1'000'000;
    // Seven characters and the terminating null fill the buffer exactly.
    char text[8];
    std::snprintf(text, sizeof text, "%03u %03u", code / 1000, code % 1000);
    return text;
}

PairingResult::PairingResult(PendingPairing pending, PairingBytes localConfirmationKey,
                             PairingBytes peerConfirmationKey, PairingBytes transcriptHash)
    : pending(std::move(pending)),
      localConfirmationKey_(std::move(localConfirmationKey)),
      peerConfirmationKey_(std::move(peerConfirmationKey)),
      transcriptHash_(std::move(transcriptHash)) {}

PairingConfirmation PairingResult::makeConfirmation(bool accepted) const {
    return {accepted, crypto::hmacSha256(localConfirmationKey_, decided(transcriptHash_, accepted ? 0x01 : 0x00))};
}

PairingStatus PairingResult::verifyPeerConfirmation(const PairingConfirmation& confirmation) const {
    // The expected value is computed for the decision the message claims, so flipping accepted in
    // transit makes the check fail.
    auto expected =
        crypto::hmacSha256(peerConfirmationKey_, decided(transcriptHash_, confirmation.accepted ? 0x01 : 0x00));
    // Compared in constant time so that timing does not show how many leading bytes matched. This
    // comes before accepted is looked at, so a forged decline ends as invalidConfirmation and not
    // as rejected.
    if (!constantTimeEquals(expected, confirmation.authenticator))
        return unexpected(PairingError::invalidConfirmation);
    if (!confirmation.accepted) return unexpected(PairingError::rejected);
    return {};
}

// Signed with the local key, which the other side holds as its peer key and uses in
// verifyStepAuthenticator.
PairingBytes PairingResult::stepAuthenticator(PairingStep step) const {
    return crypto::hmacSha256(localConfirmationKey_, decided(transcriptHash_, uint8_t(step)));
}

PairingStatus PairingResult::verifyStepAuthenticator(std::span<const uint8_t> authenticator, PairingStep step) const {
    auto expected = crypto::hmacSha256(peerConfirmationKey_, decided(transcriptHash_, uint8_t(step)));
    if (!constantTimeEquals(expected, authenticator)) return unexpected(PairingError::invalidConfirmation);
    return {};
}

Result<PairingHandshake> PairingHandshake::make(PairingRole role, std::string deviceID, std::string displayName,
                                                PairingBytes identitySPKI) {
    // A new key for each handshake, so no two attempts share a secret; a generation failure is
    // passed on before any hello exists.
    auto key = P256PrivateKey::generate();
    if (!key) return unexpected(key.error());
    PairingHello hello;
    hello.version = kPairingProtocolVersion;
    hello.deviceID = std::move(deviceID);
    hello.displayName = std::move(displayName);
    hello.identitySPKI = std::move(identitySPKI);
    hello.ephemeralPublicKey = key->publicKey().x963();
    hello.nonce = crypto::randomBytes(32);
    return PairingHandshake(role, std::move(hello), std::move(*key));
}

PairingHandshake::PairingHandshake(PairingRole role, PairingHello localHello, P256PrivateKey ephemeralKey)
    : role_(role), localHello_(std::move(localHello)), ephemeralKey_(std::move(ephemeralKey)) {}

// Needs no state from earlier calls and changes none; every check runs before a key is derived,
// and the first failure ends it.
Result<PairingResult, PairingHandshakeFailure> PairingHandshake::complete(const PairingHello& peerHello) const {
    using Failure = PairingHandshakeFailure;
    auto fail = [](PairingError error) { return unexpected(Failure(error)); };
    if (auto local = localHello_.validate(); !local) return fail(local.error());
    if (auto peer = peerHello.validate(); !peer) return fail(peer.error());
    // Together with the key check below, refuses a hello that carries this device's own identity,
    // such as its own hello sent back.
    if (peerHello.deviceID == localHello_.deviceID) return fail(PairingError::malformedMessage);
    if (peerHello.identitySPKI == localHello_.identitySPKI) return fail(PairingError::malformedMessage);
    auto peerKey = P256PublicKey::fromX963(peerHello.ephemeralPublicKey);
    if (!peerKey) return fail(PairingError::invalidKey);
    auto secret = ephemeralKey_.sharedSecret(*peerKey);
    // Passed on as the Error alternative, while the failures above are PairingError values.
    if (!secret) return unexpected(Failure(secret.error()));

    bool initiator = role_ == PairingRole::initiator;
    // Ordered by role and not by local and peer, otherwise the two sides would hash different
    // transcripts.
    auto transcript = initiator ? pairingTranscript(localHello_, peerHello) : pairingTranscript(peerHello, localHello_);
    if (!transcript) return fail(transcript.error());
    auto transcriptHash = crypto::sha256(*transcript);
    // Here the transcript hash is the salt and the label the info; the code below swaps them. Both
    // sides must keep each argument in its place.
    auto masterKey = crypto::hkdfSha256(*secret, transcriptHash, bytesOf(kPairingInfo), 32);
    auto material = crypto::hkdfSha256(masterKey, bytesOf(kCodeSalt), transcriptHash, 4);

    const uint8_t localRole = uint8_t(role_);
    const uint8_t peerRole = uint8_t(initiator ? PairingRole::responder : PairingRole::initiator);
    // The role byte separates the two directions: the initiator's local key equals the responder's
    // peer key. An authenticator echoed back to its sender therefore fails.
    auto localKey = crypto::hkdfSha256(masterKey, bytesOf(kConfirmationSalt), std::span(&localRole, 1), 32);
    auto peerKeyBytes = crypto::hkdfSha256(masterKey, bytesOf(kConfirmationSalt), std::span(&peerRole, 1), 32);

    // Wiped once the last derivation is done; OPENSSL_cleanse is used because a plain memset
    // before destruction may be optimised away.
    OPENSSL_cleanse(secret->data(), secret->size());
    OPENSSL_cleanse(masterKey.data(), masterKey.size());

    PendingPairing pending;
    pending.peerID = peerHello.deviceID;
    // Only the name shown to the owner is cleaned; the transcript above used the name as it was
    // announced.
    pending.peerName = sanitizedDisplayName(peerHello.displayName);
    pending.peerSPKI = peerHello.identitySPKI;
    pending.sas = pairingCodeText(std::span<const uint8_t, 4>(material.data(), 4));
    // A starting value, since the handshake does not consult the trust store; classifyPending
    // supplies the real classification.
    pending.classification = PairingClassification::newPeer;
    pending.changesRemoteEndpoint = false;
    return PairingResult(std::move(pending), std::move(localKey), std::move(peerKeyBytes), std::move(transcriptHash));
}

}  // namespace velkora
