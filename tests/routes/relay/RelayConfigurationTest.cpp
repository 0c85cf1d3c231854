/*
 * Checks how relay settings are read from bundle JSON and how peers are recognised by their keys.
 * The settings tests feed small JSON texts through BundleInfo and look at the host, port and pin
 * that result. The trust tests turn a public key into a relay ID and then ask which local port an
 * incoming tunnel may reach. Two helpers supply the keys: a fixed P-256 key with a known ID, and
 * an Ed25519 key that is valid but of a kind that has no relay ID.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/BundleInfo.h"
#include "pairing/protocol/PairingP256.h"
#include "routes/RelayConfiguration.h"

namespace velkora {
namespace {

// The DER SubjectPublicKeyInfo of the P-256 key whose point is the curve's generator G.
std::string generatorSPKI() {
    // The leading 04 marks an uncompressed point; X and Y follow with 32 bytes each, 65 bytes in
    // all.
    const std::string hex = "04"
                            "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                            "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
    std::vector<uint8_t> point;
    // Two digits make one byte: "6b" becomes 107.
    for (size_t i = 0; i < hex.size(); i += 2) point.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    auto key = P256PublicKey::fromX963(point);
    // An empty result makes the ID comparison fail, where using the missing key would be
    // undefined.
    if (!key) return {};
    auto der = key->spki();
    return std::string(der.begin(), der.end());
}

// Makes a new key on each call, which is enough because the tests depend on its type and not on
// its value.
std::string ed25519SPKI() {
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &pkey);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself and returns its length. The
    // bytes are copied into the string before OPENSSL_free releases that buffer.
    const int length = i2d_PUBKEY(pkey, &der);
    std::string out(reinterpret_cast<char*>(der), size_t(length));
    OPENSSL_free(der);
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// Written out as a constant, so the ID is compared with a fixed value and not with the result of
// the same code.
const char* kGeneratorRelayID = "698bea63dc44a344663ff1429aea10842df27b6b991ef25866b2c6c02cdcc5be";

TEST(RelayConfiguration, HostIsTrimmedAndABlankOneMeansNoRelay) {
    // A blank host, a missing one and one that is not a string all give no configuration, even
    // when a port is present.
    EXPECT_FALSE(RelayConfiguration::fromBundle(BundleInfo::fromJson(R"({"VelkoraRelayHost":"  "})")));
    EXPECT_FALSE(RelayConfiguration::fromBundle(BundleInfo::fromJson(R"({"VelkoraRelayPort":8443})")));
    EXPECT_FALSE(RelayConfiguration::fromBundle(BundleInfo::fromJson(R"({"VelkoraRelayHost":7})")));
    // In the raw string the backslash and n stay two characters, which the JSON parser turns into
    // a newline, so this covers the trimming of line ends as well as spaces.
    auto configuration = RelayConfiguration::fromBundle(BundleInfo::fromJson(R"({"VelkoraRelayHost":"relay.example\n"})"));
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->host, "relay.example");
    EXPECT_EQ(configuration->port, 443);
    EXPECT_FALSE(configuration->pinnedServerKeySHA256);
}

TEST(RelayConfiguration, OnlyAWholeNumberInRangeIsThePort) {
    // The port is JSON text pasted in as it stands, so the quoted 8443 is a string and not a
    // number; a null pointer leaves the key out.
    struct Case {
        const char* port;
        uint16_t expected;
    } cases[] = {{nullptr, 443}, {"0", 443}, {"65536", 443}, {"\"8443\"", 443}, {"8443.5", 443},
                 {"-1", 443},    {"18446744073709551615", 443}, {"8443", 8443}, {"1", 1}, {"65535", 65535}};
    // A bad port falls back to 443 and does not discard the configuration. The largest 64-bit
    // value is among the cases because cutting it to 16 bits would give 65535, which looks valid.
    for (const auto& c : cases) {
        std::string json = R"({"VelkoraRelayHost":"relay.example")";
        if (c.port) json += std::string(R"(,"VelkoraRelayPort":)") + c.port;
        json += "}";
        auto configuration = RelayConfiguration::fromBundle(BundleInfo::fromJson(json));
        ASSERT_TRUE(configuration) << json;
        EXPECT_EQ(configuration->port, c.expected) << json;
    }
}

TEST(RelayConfiguration, PinsAreLowerCasedAndKeptOnlyAsSixtyFourHexDigits) {
    EXPECT_EQ(RelayConfiguration::normalisedPin(std::string(64, 'A')), std::string(64, 'a'));
    EXPECT_EQ(RelayConfiguration::normalisedPin(std::string(63, 'a')), std::nullopt);
    EXPECT_EQ(RelayConfiguration::normalisedPin(std::string(65, 'a')), std::nullopt);
    // The length is right here, so only the check of the digits can reject it.
    EXPECT_EQ(RelayConfiguration::normalisedPin(std::string(63, 'a') + "g"), std::nullopt);
}

TEST(RelayTrust, RelayIDHashesTheUncompressedPointOfAP256Key) {
    EXPECT_EQ(RelayTrust::relayID(generatorSPKI()), kGeneratorRelayID);
    // A readable key of another type and bytes that are no key both give no ID.
    EXPECT_EQ(RelayTrust::relayID(ed25519SPKI()), std::nullopt);
    EXPECT_EQ(RelayTrust::relayID("not a key"), std::nullopt);
}

TEST(RelayTrust, OnlyPairedPeersGetAPortAndOnlyForTheirRolesService) {
    // The key without a relay ID comes first, so the search has to pass over it to find the
    // matching one.
    const std::vector<std::string> paired{ed25519SPKI(), generatorSPKI()};
    const std::string stranger(64, 'b');
    // A port needs both a paired sender and the service that fits the role: knock on 9003 for the
    // sender role, media on 9001 for the receiver role.
    struct Case {
        RelayRole role;
        RelayService service;
        std::string from;
        std::optional<uint16_t> port;
    } cases[] = {
        {RelayRole::sender, RelayService::knock, kGeneratorRelayID, 9003},
        {RelayRole::sender, RelayService::media, kGeneratorRelayID, std::nullopt},
        {RelayRole::receiver, RelayService::media, kGeneratorRelayID, 9001},
        {RelayRole::receiver, RelayService::knock, kGeneratorRelayID, std::nullopt},
        {RelayRole::sender, RelayService::knock, stranger, std::nullopt},
        {RelayRole::receiver, RelayService::media, stranger, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RelayTrust::localPort(RelayIncoming{"t", c.from, c.service}, c.role, paired), c.port)
            << rawValue(c.role) << " " << rawValue(c.service) << " " << c.from;
    }
    // The same request that gets 9003 above gets nothing when no key is paired.
    EXPECT_EQ(RelayTrust::localPort(RelayIncoming{"t", kGeneratorRelayID, RelayService::knock}, RelayRole::sender, {}),
              std::nullopt);
}

}  // namespace
}  // namespace velkora
