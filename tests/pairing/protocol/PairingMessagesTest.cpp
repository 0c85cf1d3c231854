/*
 * Covers what a pairing message must look like at three stages: validate() judges the fields of a
 * hello, the envelope's encoding and decoding turn messages into JSON and back, and
 * encodedForWire() puts a length in front. Most tests start from a valid hello, change it and look
 * at the error. Decoding and validating are separate steps, so a hello can decode and still be
 * invalid.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PairingTestHellos.h"
#include "foundation/text/Base64.h"
#include "pairing/protocol/PairingMessages.h"

namespace velkora {
namespace {

using testing::kInitiatorID;
using testing::makeHandshake;

// The span points into `text` and copies nothing, so the string has to outlive its use.
std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

PairingHello validHello() { return makeHandshake(PairingRole::initiator, kInitiatorID).localHello(); }

TEST(PairingHelloValidation, EachFaultGivesItsErrorInOrder) {
    struct Case {
        const char* name;
        std::function<void(PairingHello&)> change;
        // Empty means that the hello must validate.
        std::optional<PairingError> expected;
    };
    const auto malformed = PairingError::malformedMessage;
    const std::vector<Case> cases = {
        {"valid", [](PairingHello&) {}, std::nullopt},
        {"lower-case UUID", [](PairingHello& h) { h.deviceID = "6b29fc40-ca47-1067-b31d-00dd010662da"; }, std::nullopt},
        {"version 12 with every other field wrong",
         [](PairingHello& h) {
             // Every later field is broken as well, so this error proves that the version is
             // checked first. A peer of another version is then told about its version, not about
             // a malformed message.
             h.version = 12;
             h.deviceID = "not-a-uuid";
             h.displayName = " ";
             h.identitySPKI.clear();
             h.ephemeralPublicKey.resize(3);
             h.nonce.clear();
         },
         PairingError::unsupportedVersion},
        {"version 14", [](PairingHello& h) { h.version = 14; }, PairingError::unsupportedVersion},
        {"version beyond u32", [](PairingHello& h) { h.version = int64_t(1) << 40; }, PairingError::unsupportedVersion},
        {"UUID without hyphens", [](PairingHello& h) { h.deviceID = "6B29FC40CA471067B31D00DD010662DA0000"; }, malformed},
        {"UUID with a non-hex digit", [](PairingHello& h) { h.deviceID[0] = 'G'; }, malformed},
        {"name of spaces and newlines", [](PairingHello& h) { h.displayName = " \n\t\u00A0\u2028 "; }, malformed},
        {"name of 128 bytes", [](PairingHello& h) { h.displayName = std::string(126, 'a') + "\u00E9"; }, std::nullopt},
        {"name of 129 bytes that trims shorter",
         [](PairingHello& h) { h.displayName = std::string(120, 'a') + std::string(9, ' '); }, malformed},
        {"identity key of 513 bytes", [](PairingHello& h) { h.identitySPKI.resize(513, 0x30); }, malformed},
        {"identity key with a trailing byte", [](PairingHello& h) { h.identitySPKI.push_back(0); }, malformed},
        {"identity key that is not a key", [](PairingHello& h) { h.identitySPKI[30] ^= 0xFF; }, malformed},
        {"ephemeral key of 64 bytes", [](PairingHello& h) { h.ephemeralPublicKey.pop_back(); }, malformed},
        {"ephemeral key of 66 bytes", [](PairingHello& h) { h.ephemeralPublicKey.push_back(1); }, malformed},
        {"ephemeral key off the curve", [](PairingHello& h) { h.ephemeralPublicKey[64] ^= 0x01; }, malformed},
        {"ephemeral key compressed form tag", [](PairingHello& h) { h.ephemeralPublicKey[0] = 0x02; }, malformed},
        {"nonce of 31 bytes", [](PairingHello& h) { h.nonce.pop_back(); }, malformed},
        {"nonce of 33 bytes", [](PairingHello& h) { h.nonce.push_back(0); }, malformed},
    };
    const PairingHello base = validHello();
    for (const auto& c : cases) {
        // Each case changes its own copy, so no fault carries over into the next one.
        PairingHello hello = base;
        c.change(hello);
        auto result = hello.validate();
        if (c.expected) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), *c.expected) << c.name;
        } else {
            ASSERT_TRUE(result.ok()) << c.name;
            // On success validate() hands back the parsed ephemeral key, which must encode to the
            // very bytes it came from.
            EXPECT_EQ(result->x963(), hello.ephemeralPublicKey) << c.name;
        }
    }
}

TEST(PairingEnvelopeCoding, RoundTripsEveryFieldAndFramesWithItsLength) {
    // All optional fields are filled at once, whatever the kind would normally carry: encoding and
    // decoding don't tie fields to kinds.
    PairingEnvelope envelope;
    envelope.kind = PairingEnvelope::Kind::helloReveal;
    envelope.hello = validHello();
    // Quotes, a slash and characters outside ASCII have to survive the JSON escaping.
    envelope.hello->displayName = "K\u00FCche \"iPad\" / \u2603";
    envelope.confirmation = PairingConfirmation{true, PairingBytes(32, 0xAB)};
    envelope.authenticator = PairingBytes{1, 2, 3, 4, 5};
    envelope.helloCommitment = PairingBytes(32, 0x00);

    auto wire = envelope.encodedForWire();
    ASSERT_TRUE(wire.ok());
    ASSERT_GT(wire->size(), 4u);
    // The first four bytes hold the length, big-endian, and count the JSON alone. decode() expects
    // the payload without them, hence the subspan below.
    uint32_t length = uint32_t((*wire)[0]) << 24 | uint32_t((*wire)[1]) << 16 | uint32_t((*wire)[2]) << 8 | (*wire)[3];
    EXPECT_EQ(length, wire->size() - 4);
    auto decoded = PairingEnvelope::decode(std::span(*wire).subspan(4));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, envelope);
}

TEST(PairingEnvelopeCoding, LeavesAbsentFieldsOutAndWritesBytesAsBase64) {
    PairingEnvelope envelope;
    envelope.kind = PairingEnvelope::Kind::commit;
    // The two bytes give the 6-bit groups 62, 63 and 60, written "+", "/" and "8" with one "=" as
    // padding. They tell the standard Base64 alphabet from the URL one, which would write "-" and
    // "_". The exact text also fixes the order of the members.
    envelope.authenticator = PairingBytes{0xFB, 0xFF};
    EXPECT_EQ(*envelope.json(), R"({"kind":"commit","authenticator":"+/8="})");
}

TEST(PairingEnvelopeCoding, DecodingAcceptsOnlyWellFormedEnvelopes) {
    const std::string b64 = base64Encode(PairingBytes(32, 7));
    struct Case {
        std::string json;
        bool decodes;
    };
    // A null member counts as absent, and unknown members are skipped. Base64 must be complete,
    // with its padding at the end and no blanks. The last two hellos differ just in 13.5 against
    // 13; the one that decodes has a device ID that validate() would refuse, because decoding
    // looks at form and types alone. A byte that isn't UTF-8 spoils the message even inside an
    // unknown member.
    const std::vector<Case> cases = {
        {R"({"kind":"commit","hello":null,"authenticator":")" + b64 + R"("})", true},
        {R"({"kind":"abort","authenticator":")" + b64 + R"(","unknown":[1,2]})", true},
        {R"({"kind":"confirmation","confirmation":{"accepted":false,"authenticator":""}})", true},
        {R"({"kind":"handshake"})", false},
        {R"({"kind":"Commit"})", false},
        {R"({"authenticator":")" + b64 + R"("})", false},
        {R"(["kind","commit"])", false},
        {R"({"kind":"commit","authenticator":"AAA"})", false},
        {R"({"kind":"commit","authenticator":"AA=A"})", false},
        {R"({"kind":"commit","authenticator":"AA A"})", false},
        {R"({"kind":"commit","authenticator":7})", false},
        {R"({"kind":"confirmation","confirmation":{"accepted":"yes","authenticator":""}})", false},
        {R"({"kind":"confirmation","confirmation":{"authenticator":""}})", false},
        {R"({"kind":"hello","hello":{"version":13,"deviceID":")" + std::string(kInitiatorID) + R"("}})", false},
        {R"({"kind":"hello","hello":{"version":13.5,"deviceID":"a","displayName":"b","identitySPKI":"",)"
         R"("ephemeralPublicKey":"","nonce":""}})", false},
        {R"({"kind":"hello","hello":{"version":13,"deviceID":"a","displayName":"b","identitySPKI":"",)"
         R"("ephemeralPublicKey":"","nonce":""}})", true},
        {R"({"kind":"commit")", false},
        {"{\"kind\":\"commit\",\"x\":\"\xFF\"}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto result = PairingEnvelope::decode(bytes(c.json));
        EXPECT_EQ(result.ok(), c.decodes) << c.json;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), PairingError::malformedMessage) << c.json;
        }
    }
    // Relies on the first case being the one with "hello":null.
    auto commit = PairingEnvelope::decode(bytes(cases[0].json));
    EXPECT_FALSE(commit->hello.has_value());
}

// A peer's message whose JSON nests past sixteen levels is refused as malformed, whether its brackets
// close or not; a member a newer peer adds, nested within that, is passed over as any unknown member is.
TEST(PairingEnvelopeCoding, RefusesMessagesNestedTooDeep) {
    struct Case {
        const char* name;
        // Three levels surround these arrays in each message built below, so 13 make the permitted
        // sixteen and 14 make seventeen.
        int arrays;  // around an unknown member's value
        bool closed;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"a few levels", 4, true, true},
        {"sixteen levels in all", 13, true, true},
        {"seventeen levels in all", 14, true, false},
        {"a frame's worth", 32'000, true, false},
        {"a million levels", 1'000'000, true, false},
        {"a million levels never closed", 1'000'000, false, false},
    };
    const PairingHello sent = validHello();
    // The lambda is called on the spot and its JSON copied into the string, so the envelope
    // needn't outlive it.
    const std::string hello = *[&] {
        PairingEnvelope envelope;
        envelope.kind = PairingEnvelope::Kind::hello;
        envelope.hello = sent;
        return envelope.json();
    }();
    // Nine is the length of the text searched for, which leaves everything after the hello's
    // opening brace. This works because the hello is the last member written.
    const std::string helloFields = hello.substr(hello.find(R"("hello":{)") + 9);  // the hello's members, "}}"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A parser that called itself for each level without a limit could run out of stack on the
        // million-level cases; here they have to come back as ordinary errors.
        const std::string value = std::string(size_t(c.arrays), '[') + (c.closed ? std::string(size_t(c.arrays), ']') : "");
        // The hello and the confirmation sit one level inside an envelope; on their own they are the top.
        const std::string envelope = R"({"kind":"hello","hello":{"x":[)" + value + "]," + helloFields;
        const auto decoded = PairingEnvelope::decode(bytes(envelope));
        EXPECT_EQ(decoded.ok(), c.decodes);
        if (!decoded.ok()) EXPECT_EQ(decoded.error(), PairingError::malformedMessage);
        // The unknown member must leave no trace in the decoded hello.
        if (decoded.ok()) EXPECT_EQ(decoded->hello, sent);

        // Dropping the last character removes the envelope's closing brace. The second array makes
        // up for the missing envelope level, so the same counts apply.
        const std::string alone = R"({"x":[[)" + value + "]]," + helloFields.substr(0, helloFields.size() - 1);
        EXPECT_EQ(PairingHello::decode(bytes(alone)).ok(), c.decodes);
        const std::string confirmation = R"({"accepted":true,"authenticator":"","x":[[)" + value + "]]}";
        EXPECT_EQ(PairingConfirmation::decode(bytes(confirmation)).ok(), c.decodes);
    }
}

TEST(PairingEnvelopeCoding, SendsUpTo65536BytesOfJson) {
    PairingEnvelope envelope;
    envelope.kind = PairingEnvelope::Kind::hello;
    envelope.hello = validHello();
    // With the name emptied, `base` is the size of everything else. Each "n" then adds exactly one
    // byte, so a name of target minus base letters hits the target.
    envelope.hello->displayName.clear();
    const size_t base = envelope.json()->size();
    for (size_t target : {size_t(65536), size_t(65537)}) {
        envelope.hello->displayName = std::string(target - base, 'n');
        // Guards that arithmetic: if the size were off, the limit below would be tested at the
        // wrong place.
        ASSERT_EQ(envelope.json()->size(), target);
        auto wire = envelope.encodedForWire();
        if (target == 65536) {
            ASSERT_TRUE(wire.ok());
            // 65,536 bytes of JSON and the four length bytes, which don't count towards the limit.
            // A name this long wouldn't validate, but encoding doesn't apply that rule.
            EXPECT_EQ(wire->size(), 65540u);
        } else {
            ASSERT_FALSE(wire.ok());
            EXPECT_EQ(wire.error(), PairingError::malformedMessage);
        }
    }
}

TEST(PairingEnvelopeCoding, TextThatIsNotUtf8IsNotSent) {
    PairingEnvelope envelope;
    envelope.kind = PairingEnvelope::Kind::hello;
    envelope.hello = validHello();
    // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte. Sending must fail and
    // not replace the character silently.
    envelope.hello->displayName = "bad \xC3";
    auto wire = envelope.encodedForWire();
    ASSERT_FALSE(wire.ok());
    EXPECT_EQ(wire.error(), PairingError::malformedMessage);
}

}  // namespace
}  // namespace velkora
