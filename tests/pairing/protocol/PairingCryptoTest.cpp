/*
 * Exercises the pairing handshake from both ends and the hash, MAC and key derivation functions
 * beneath it. The handshake tests build an initiator and a responder, hand each the other's local
 * hello through complete(), and then let one side verify what the other produced. Altered copies
 * of valid hellos show what complete() refuses and which changes reach the commitment and the
 * transcript. The remaining tests compare encodings, code texts and primitives with fixed values.
 */
#include <gtest/gtest.h>

#include "PairingTestHellos.h"
#include "pairing/protocol/PairingCrypto.h"

namespace velkora {
namespace {

using testing::kInitiatorID;
using testing::kResponderID;
using testing::makeHandshake;

struct Pair {
    PairingHandshake initiator = makeHandshake(PairingRole::initiator, kInitiatorID, "Studio Mac");
    // The name starts with a right-to-left override and ends in two spaces, so the test of a
    // completed pairing can see that the peer's name is cleaned before it is shown.
    PairingHandshake responder = makeHandshake(PairingRole::responder, kResponderID, "\u202EdaPi  ");
};

// For hellos that are expected to be accepted: the EXPECT records a failure but doesn't stop, and
// the value is taken regardless.
PairingResult completed(const PairingHandshake& side, const PairingHello& peer) {
    auto result = side.complete(peer);
    EXPECT_TRUE(result.ok());
    return std::move(result).value();
}

// If the failure holds something other than a PairingError, std::get throws and the test ends
// there, so the returned error is never a made-up one.
PairingError pairingErrorOf(const Result<PairingResult, PairingHandshakeFailure>& result) {
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(std::holds_alternative<PairingError>(result.error()));
    return std::get<PairingError>(result.error());
}

// The prefix is the byte count as four big-endian bytes, so "abc" gives 0, 0, 0, 3 and then its
// letters. An empty string still contributes its four zero bytes and doesn't vanish from the
// encoding.
TEST(PairingCrypto, LengthPrefixedEncoding) {
    EXPECT_EQ(pairingLengthPrefixed(std::string_view("")), (PairingBytes{0, 0, 0, 0}));
    EXPECT_EQ(pairingLengthPrefixed(std::string_view("abc")), (PairingBytes{0, 0, 0, 3, 0x61, 0x62, 0x63}));
}

// The four bytes are read as a big-endian number, reduced modulo 1,000,000 and padded to six
// digits. 0x000F4240 is 1,000,000 and gives "000 000"; 0xFFFFFFFF is 4,294,967,295 and gives "967
// 295"; 0x2A is 42 and keeps its leading zeros.
TEST(PairingCrypto, CodeTextFromMaterial) {
    struct Case {
        std::array<uint8_t, 4> material;
        const char* code;
    };
    for (const auto& c : {Case{{0x00, 0x0F, 0x42, 0x40}, "000 000"}, Case{{0xFF, 0xFF, 0xFF, 0xFF}, "967 295"},
                          Case{{0x00, 0x00, 0x00, 0x2A}, "000 042"}, Case{{0x00, 0x0F, 0x42, 0x3F}, "999 999"}})
        EXPECT_EQ(pairingCodeText(c.material), c.code);
}

TEST(PairingCrypto, BothSidesDeriveTheSameCodeAndDirectionalKeys) {
    Pair pair;
    PairingResult atInitiator = completed(pair.initiator, pair.responder.localHello());
    PairingResult atResponder = completed(pair.responder, pair.initiator.localHello());

    EXPECT_EQ(atInitiator.transcriptHash(), atResponder.transcriptHash());
    EXPECT_EQ(atInitiator.pending.sas, atResponder.pending.sas);
    // Six digits and the space at index 3.
    EXPECT_EQ(atInitiator.pending.sas.size(), 7u);
    EXPECT_EQ(atInitiator.pending.sas[3], ' ');
    EXPECT_EQ(atInitiator.pending.peerID, kResponderID);
    EXPECT_EQ(atInitiator.pending.peerName, "daPi");
    EXPECT_EQ(atInitiator.pending.peerSPKI, pair.responder.localHello().identitySPKI);
    EXPECT_EQ(atResponder.pending.peerName, "Studio Mac");
    EXPECT_EQ(atResponder.pending.classification, PairingClassification::newPeer);

    // The initiator's acceptance verifies only where the responder's peer key checks it.
    auto accepted = atInitiator.makeConfirmation(true);
    EXPECT_TRUE(atResponder.verifyPeerConfirmation(accepted).ok());
    // Each direction has its own key, so a confirmation reflected to its sender doesn't pass as
    // the peer's.
    auto onItself = atInitiator.verifyPeerConfirmation(accepted);
    ASSERT_FALSE(onItself.ok());
    EXPECT_EQ(onItself.error(), PairingError::invalidConfirmation);

    // An authentic decline is a rejection; the same authenticator with the decision flipped is forged.
    auto declined = atResponder.makeConfirmation(false);
    auto rejection = atInitiator.verifyPeerConfirmation(declined);
    ASSERT_FALSE(rejection.ok());
    EXPECT_EQ(rejection.error(), PairingError::rejected);
    // The decision is covered by the authenticator. Were it not, flipping this flag would turn a
    // decline into an acceptance.
    declined.accepted = true;
    auto forged = atInitiator.verifyPeerConfirmation(declined);
    ASSERT_FALSE(forged.ok());
    EXPECT_EQ(forged.error(), PairingError::invalidConfirmation);

    // Step authenticators are bound to their step and their direction.
    auto commit = atInitiator.stepAuthenticator(PairingStep::commit);
    EXPECT_TRUE(atResponder.verifyStepAuthenticator(commit, PairingStep::commit).ok());
    // The same bytes, valid a line earlier as a commit, must not count as the acknowledgement of
    // one.
    auto asAck = atResponder.verifyStepAuthenticator(commit, PairingStep::commitAck);
    ASSERT_FALSE(asAck.ok());
    EXPECT_EQ(asAck.error(), PairingError::invalidConfirmation);
    EXPECT_FALSE(atInitiator.verifyStepAuthenticator(commit, PairingStep::commit).ok());
    auto ack = atResponder.stepAuthenticator(PairingStep::commitAck);
    EXPECT_TRUE(atInitiator.verifyStepAuthenticator(ack, PairingStep::commitAck).ok());
    // An authenticator cut by its last byte fails; a matching prefix isn't enough.
    EXPECT_FALSE(atInitiator.verifyStepAuthenticator(PairingBytes(ack.begin(), ack.end() - 1), PairingStep::commitAck).ok());
}

TEST(PairingCrypto, TranscriptOrdersByRoleAndBindsEveryByte) {
    Pair pair;
    const PairingHello& a = pair.initiator.localHello();
    const PairingHello& b = pair.responder.localHello();
    auto transcript = *pairingTranscript(a, b);
    // The arguments have fixed places, initiator first. Swapping them changes the transcript, so
    // both sides must order the hellos by role and not by local and remote.
    EXPECT_NE(transcript, *pairingTranscript(b, a));

    PairingHello changed = a;
    // One flipped bit in the last of the 32 nonce bytes must reach both the commitment and the
    // transcript.
    changed.nonce[31] ^= 0x01;
    EXPECT_NE(*changed.commitment(), *a.commitment());
    EXPECT_NE(*pairingTranscript(changed, b), transcript);
    EXPECT_EQ(a.commitment()->size(), 32u);

    // A responder that treated its peer as the responder too computes a different code.
    PairingHandshake wrongRole(PairingRole::initiator, b, P256PrivateKey::generate().value());
    auto confused = wrongRole.complete(a);
    ASSERT_TRUE(confused.ok());
    EXPECT_NE(confused->transcriptHash(), completed(pair.initiator, b).transcriptHash());
}

TEST(PairingCrypto, KeyAgreementRefusesBadOrEchoedHellos) {
    Pair pair;
    // Each of these hellos is a valid one with a single field changed, so the error can be traced
    // to that field. A peer that presents the local device ID or the local identity key is refused
    // as malformed.
    PairingHello echoID = pair.responder.localHello();
    echoID.deviceID = pair.initiator.localHello().deviceID;
    PairingHello echoKey = pair.responder.localHello();
    echoKey.identitySPKI = pair.initiator.localHello().identitySPKI;
    PairingHello oldPeer = pair.responder.localHello();
    oldPeer.version = 12;
    PairingHello badNonce = pair.responder.localHello();
    badNonce.nonce.resize(16);

    EXPECT_EQ(pairingErrorOf(pair.initiator.complete(echoID)), PairingError::malformedMessage);
    EXPECT_EQ(pairingErrorOf(pair.initiator.complete(echoKey)), PairingError::malformedMessage);
    EXPECT_EQ(pairingErrorOf(pair.initiator.complete(oldPeer)), PairingError::unsupportedVersion);
    EXPECT_EQ(pairingErrorOf(pair.initiator.complete(badNonce)), PairingError::malformedMessage);

    // The local hello is checked first.
    PairingHello brokenLocal = pair.initiator.localHello();
    brokenLocal.version = 99;
    PairingHandshake broken(PairingRole::initiator, brokenLocal, P256PrivateKey::generate().value());
    EXPECT_EQ(pairingErrorOf(broken.complete(pair.responder.localHello())), PairingError::unsupportedVersion);
}

TEST(PairingCrypto, CommitmentToAVersionBeyondU32FailsInsteadOfWrapping) {
    Pair pair;
    PairingHello hello = pair.initiator.localHello();
    // The second version is 4,294,967,309. Cut to 32 bits it would become 13, a version that
    // validates, and the commitment would match that of an honest hello.
    for (int64_t version : {int64_t(-1), int64_t(UINT32_MAX) + 1 + 13}) {
        hello.version = version;
        auto commitment = hello.commitment();
        ASSERT_FALSE(commitment.ok());
        EXPECT_EQ(commitment.error(), PairingError::malformedMessage);
    }
}

// Reads two digits at a time; a leftover odd digit at the end is dropped.
PairingBytes hex(std::string_view text) {
    PairingBytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(PairingCrypto, PrimitivesMatchTheirStandardsTestVectors) {
    EXPECT_EQ(crypto::sha256(PairingBytes{'a', 'b', 'c'}),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    std::string_view key = "Jefe", data = "what do ya want for nothing?";
    EXPECT_EQ(crypto::hmacSha256(PairingBytes(key.begin(), key.end()), PairingBytes(data.begin(), data.end())),
              hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // The arguments are key material, salt, info and length. 42 bytes are more than one 32-byte
    // SHA-256 block, so the expansion has to chain a second block and cut it short.
    EXPECT_EQ(crypto::hkdfSha256(PairingBytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42),
              hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

// Inputs of different length are unequal even when the shorter is a prefix of the longer, and two
// empty inputs are equal. The results are checked here, not the timing.
TEST(PairingCrypto, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals(PairingBytes{}, PairingBytes{}));
    EXPECT_TRUE(constantTimeEquals(PairingBytes{1, 2, 3}, PairingBytes{1, 2, 3}));
    EXPECT_FALSE(constantTimeEquals(PairingBytes{1, 2, 3}, PairingBytes{1, 2, 4}));
    EXPECT_FALSE(constantTimeEquals(PairingBytes{1, 2, 3}, PairingBytes{1, 2}));
}

}  // namespace
}  // namespace velkora
