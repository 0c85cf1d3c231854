/*
 * Checks how a peer's key is taken from its certificate, compared with the accepted keys and
 * shortened for display. Certificates are generated for each test, and certificateSPKI supplies
 * the pinned form that the other checks build on. The verification test passes callbacks that
 * record what verifyPinnedPeer reports, so the reports are checked along with the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestCertificates.h"
#include "pairing/identity/PeerKeys.h"
#include "transport/tls/PeerPin.h"

using namespace velkora;
using velkora::testing::makeTestCertificate;
using velkora::testing::makeTestKey;
using velkora::testing::TestKeyType;

namespace {

TEST(PeerKeys, PinnedFormOnlyForP256Keys) {
    auto p256 = makeTestCertificate(TestKeyType::p256);
    auto spki = certificateSPKI(p256.der());
    ASSERT_TRUE(spki.has_value());
    // A P-256 key in this form has 26 bytes of DER header and a 65-byte uncompressed point: the
    // marker 0x04, then X and Y with 32 bytes each.
    EXPECT_EQ(spki->size(), 91u);
    EXPECT_EQ(spki, subjectPublicKeyInfoOfCertificate(p256.der())) << "a named-curve P-256 key keeps its DER";

    EXPECT_FALSE(certificateSPKI(makeTestCertificate(TestKeyType::p384).der()).has_value());
    EXPECT_FALSE(certificateSPKI(makeTestCertificate(TestKeyType::rsa2048).der()).has_value());
    EXPECT_FALSE(certificateSPKI(std::string("\x30\x03\x02\x01\x01", 5)).has_value());
    EXPECT_FALSE(certificateSPKI(p256.der() + "x").has_value()) << "trailing bytes are not one certificate";
}

TEST(PeerKeys, PointRebuildRejectsPointsOffTheCurve) {
    auto spki = *certificateSPKI(makeTestCertificate(TestKeyType::p256).der());
    // Skips the 26-byte header, leaving the point with the last byte of Y at index 64.
    std::string point = spki.substr(26);
    EXPECT_EQ(pinnedKeyFromPoint(point), spki);
    point[64] ^= 1;  // Y no longer matches X
    EXPECT_FALSE(pinnedKeyFromPoint(point).has_value());
    // 33 bytes is the length of a compressed point, but these still begin with the uncompressed
    // marker, so they form neither.
    EXPECT_FALSE(pinnedKeyFromPoint(point.substr(0, 33)).has_value());
}

// Keeps each call in a list rather than the last value, so a callback that runs twice or not at
// all shows up as a wrong length.
struct Observed {
    std::vector<std::optional<std::string>> presented;
    std::vector<bool> verdicts;
    int providerCalls = 0;
};

TEST(PeerKeys, VerifyPinnedPeerAcceptsExactlyALeafWithAnAcceptedKey) {
    auto pinnedCert = makeTestCertificate(TestKeyType::p256);
    auto otherCert = makeTestCertificate(TestKeyType::p256);
    auto rsaCert = makeTestCertificate(TestKeyType::rsa2048);
    const std::string pinned = *certificateSPKI(pinnedCert.der());
    const std::string other = *certificateSPKI(otherCert.der());
    // A leaf for an unpinned key issued by the pinned key: the chain's second certificate is the pinned one.
    auto unpinnedLeaf = makeTestCertificate(makeTestKey(TestKeyType::p256), "leaf", pinnedCert.key);
    // Index 60 lies in the Y half of the point, so the header and X still match and only a
    // comparison of the whole key tells the two apart.
    std::string oneByteOff = pinned;
    oneByteOff[60] ^= 0x01;

    struct Case {
        const char* name;
        std::vector<std::string> chain;
        std::vector<std::string> accepted;
        bool expected;
        std::optional<std::string> presented;
    };
    // The presented key is reported on refusal too. For the RSA leaf it is the raw public key,
    // since certificateSPKI gives nothing for RSA.
    const Case cases[] = {
        {"pinned leaf", {pinnedCert.der()}, {pinned}, true, pinned},
        {"one of several keys", {pinnedCert.der()}, {other, pinned}, true, pinned},
        {"empty provider", {pinnedCert.der()}, {}, false, pinned},
        {"key one byte off", {pinnedCert.der()}, {oneByteOff}, false, pinned},
        {"pinned key only later in the chain", {unpinnedLeaf.der(), pinnedCert.der()}, {pinned}, false,
         certificateSPKI(unpinnedLeaf.der())},
        {"RSA leaf", {rsaCert.der()}, {pinned}, false, rawPublicKeyOfCertificate(rsaCert.der())},
        {"no chain", {}, {pinned}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Observed seen;
        bool result = verifyPinnedPeer(
            c.chain, [&](const std::optional<std::string>& key) { seen.presented.push_back(key); },
            [&] {
                ++seen.providerCalls;
                return c.accepted;
            },
            [&](bool verdict) { seen.verdicts.push_back(verdict); });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(seen.presented, std::vector<std::optional<std::string>>{c.presented});
        EXPECT_EQ(seen.verdicts, std::vector<bool>{c.expected});
        // Zero calls are allowed, because a chain without a usable leaf key can be refused without
        // asking for the accepted keys.
        EXPECT_LE(seen.providerCalls, 1);
    }
    // Without this check, the RSA row above could pass with nothing on both sides.
    EXPECT_TRUE(rawPublicKeyOfCertificate(rsaCert.der()).has_value());
    EXPECT_EQ(peerCertificate(std::vector<std::string>{unpinnedLeaf.der(), pinnedCert.der()}),
              certificateSPKI(unpinnedLeaf.der()));
    // The P-256 certificate in second place must not stand in for the RSA leaf.
    EXPECT_EQ(peerCertificate(std::vector<std::string>{rsaCert.der(), pinnedCert.der()}), std::nullopt);
}

TEST(PeerKeys, ShortIDAndHex) {
    EXPECT_EQ(upperHexString(std::string("\x0a\xff", 2)), "0AFF");
    EXPECT_EQ(upperHexString(""), "");
    auto key = *certificateSPKI(makeTestCertificate(TestKeyType::p256).der());
    const std::string id = shortID(key);
    ASSERT_EQ(id.size(), 4u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(shortID(key), id);
    // HKDF-SHA256(salt = the pairing label, ikm = "", info = the short-ID label), first two bytes.
    EXPECT_EQ(shortID(""), "A945");
}

}  // namespace
