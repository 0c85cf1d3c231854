/*
 * Converts pairing records to and from JSON, checks the fields of a hello and maps the pairing
 * enums to text. Outgoing envelopes are built as an ordered object by json and then size-checked
 * and framed by encodedForWire. Incoming bytes pass a depth-bounded parse and then strict readers,
 * where a missing required member, a wrong type or bad Base64 becomes malformedMessage. Decoding
 * settles only the shape; PairingHello::validate judges the content of a hello as a separate step.
 */
#include "pairing/protocol/PairingMessages.h"

#include <nlohmann/json.hpp>

#include <array>

#include "foundation/text/Base64.h"
#include "foundation/DepthBoundedJSON.h"
#include "foundation/text/UUIDText.h"
#include "pairing/protocol/PairingDisplayName.h"
#include "pairing/protocol/PairingP256.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Counted in bytes, not characters: 32 emoji of four UTF-8 bytes each just fit, a 33rd makes 132
// bytes and is refused.
constexpr size_t kMaxDisplayNameBytes = 128;
constexpr size_t kMaxIdentitySPKIBytes = 512;
// A peer's envelope nests two levels (the envelope, its hello or confirmation); the bound leaves room for
// what a newer peer adds and refuses, before it is built, anything that a later walk of the value (a copy,
// a comparison) would recurse through level by level.
constexpr int kMaxEnvelopeDepth = 16;

// The position is the numeric value of the Kind, in both directions: commitAck is 5 and so is its
// name's index. A new or moved enumerator needs the same change here, or envelopes go out under
// the wrong name.
constexpr std::array<std::string_view, 7> kKindNames = {"helloCommit", "hello",     "helloReveal", "confirmation",
                                                        "commit",      "commitAck", "abort"};

// A required member of `object` holding a JSON string; nothing when missing or of another type.
const std::string* stringMember(const Json& object, const char* key) {
    // The returned pointer refers into `object` and is valid only while that value lives
    // unchanged.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

std::optional<PairingBytes> bytesMember(const Json& object, const char* key) {
    const std::string* text = stringMember(object, key);
    if (!text) return std::nullopt;
    return base64Decode(*text);
}

std::optional<PairingHello> helloFromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    PairingHello hello;
    auto version = object.find("version");
    if (version == object.end()) return std::nullopt;
    // nlohmann reports both signed and unsigned values as number_integer and parses non-negative
    // ones as unsigned. So 13 takes the second branch, -1 the first, and 13.0 is a float and is
    // refused. 9223372036854775808 is one above INT64_MAX and is refused before the cast could
    // turn it negative.
    if (version->is_number_integer() && !version->is_number_unsigned()) {
        hello.version = version->get<int64_t>();
    } else if (version->is_number_unsigned()) {
        auto value = version->get<uint64_t>();
        if (value > uint64_t(INT64_MAX)) return std::nullopt;
        // Any version that fits is let through here, so that validate can answer
        // unsupportedVersion for it instead of malformedMessage.
        hello.version = int64_t(value);
    } else {
        return std::nullopt;
    }
    const std::string* deviceID = stringMember(object, "deviceID");
    const std::string* displayName = stringMember(object, "displayName");
    if (!deviceID || !displayName) return std::nullopt;
    hello.deviceID = *deviceID;
    hello.displayName = *displayName;
    auto spki = bytesMember(object, "identitySPKI");
    auto ephemeral = bytesMember(object, "ephemeralPublicKey");
    auto nonce = bytesMember(object, "nonce");
    // Members with other names are not looked at, so extra ones do not make a hello invalid.
    if (!spki || !ephemeral || !nonce) return std::nullopt;
    hello.identitySPKI = std::move(*spki);
    hello.ephemeralPublicKey = std::move(*ephemeral);
    hello.nonce = std::move(*nonce);
    return hello;
}

std::optional<PairingConfirmation> confirmationFromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto accepted = object.find("accepted");
    // Only a JSON true or false counts; 1 or "true" makes the whole confirmation invalid.
    if (accepted == object.end() || !accepted->is_boolean()) return std::nullopt;
    auto authenticator = bytesMember(object, "authenticator");
    if (!authenticator) return std::nullopt;
    return PairingConfirmation{accepted->get<bool>(), std::move(*authenticator)};
}

OrderedJson helloJson(const PairingHello& hello) {
    // The ordered type writes members in the order they are assigned, where plain nlohmann::json
    // would sort them by name. Moving these lines changes the encoded text.
    OrderedJson object = OrderedJson::object();
    object["version"] = hello.version;
    object["deviceID"] = hello.deviceID;
    object["displayName"] = hello.displayName;
    object["identitySPKI"] = base64Encode(hello.identitySPKI);
    object["ephemeralPublicKey"] = base64Encode(hello.ephemeralPublicKey);
    object["nonce"] = base64Encode(hello.nonce);
    return object;
}

OrderedJson confirmationJson(const PairingConfirmation& confirmation) {
    OrderedJson object = OrderedJson::object();
    object["accepted"] = confirmation.accepted;
    object["authenticator"] = base64Encode(confirmation.authenticator);
    return object;
}

// Text of a JSON value; nothing when a string in it is not UTF-8.
std::optional<std::string> dumped(const OrderedJson& value) {
    try {
        // The indent of -1 gives compact text on one line. The strict handler throws on invalid
        // UTF-8, such as a display name with a lone 0xFF byte, instead of replacing it. Both JSON
        // types share one exception class, so the catch below covers this one.
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The peer's JSON; a discarded value when it is not JSON or nests deeper than kMaxEnvelopeDepth.
Json parsed(std::span<const uint8_t> bytes) {
    auto value = parseDepthBoundedJSON(bytes, kMaxEnvelopeDepth);
    // A discarded value is not an object, so the callers' is_object checks refuse it and need no
    // separate path for parse failures.
    if (!value) return Json(Json::value_t::discarded);
    return std::move(*value);
}

}  // namespace

std::string pairingErrorText(PairingError error) {
    switch (error) {
    case PairingError::malformedMessage: return "Invalid pairing message";
    case PairingError::unsupportedVersion: return "This device must be updated before pairing";
    // The three verification failures share one text, so the user is not told which check failed;
    // pairingErrorName keeps them apart.
    case PairingError::invalidKey:
    case PairingError::invalidConfirmation:
    case PairingError::commitmentMismatch: return "Pairing could not be verified";
    case PairingError::rejected:
    case PairingError::cancelledLocally: return "Pairing was cancelled";
    case PairingError::identityChanged: return "Device identity changed";
    case PairingError::cancelledByPeer: return "Pairing was cancelled on the other device";
    case PairingError::ownerAuthenticationFailed: return "Device owner authentication failed";
    case PairingError::trustStateChanged: return "Trust changed during pairing. Try again";
    case PairingError::tooManyAttempts: return "Too many pairing attempts. Try again in 30 seconds.";
    }
    // Reached only for a value that is no enumerator. Leaving out a default case lets the compiler
    // warn when a new error has no text.
    return "Invalid pairing message";
}

std::string_view pairingErrorName(PairingError error) {
    switch (error) {
    case PairingError::malformedMessage: return "malformedMessage";
    case PairingError::unsupportedVersion: return "unsupportedVersion";
    case PairingError::invalidKey: return "invalidKey";
    case PairingError::invalidConfirmation: return "invalidConfirmation";
    case PairingError::rejected: return "rejected";
    case PairingError::identityChanged: return "identityChanged";
    case PairingError::cancelledByPeer: return "cancelledByPeer";
    case PairingError::cancelledLocally: return "cancelledLocally";
    case PairingError::ownerAuthenticationFailed: return "ownerAuthenticationFailed";
    case PairingError::trustStateChanged: return "trustStateChanged";
    case PairingError::commitmentMismatch: return "commitmentMismatch";
    case PairingError::tooManyAttempts: return "tooManyAttempts";
    }
    return "malformedMessage";
}

// The index is not range-checked, so `kind` must be a declared enumerator.
std::string_view pairingEnvelopeKindName(PairingEnvelope::Kind kind) { return kKindNames[size_t(kind)]; }

std::optional<PairingEnvelope::Kind> pairingEnvelopeKindNamed(std::string_view name) {
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name) return PairingEnvelope::Kind(i);
    // Matching is exact and case-sensitive. An unknown name gives nothing, which makes decode
    // refuse the envelope.
    return std::nullopt;
}

std::string_view pairingClassificationName(PairingClassification classification) {
    switch (classification) {
    case PairingClassification::newPeer: return "newPeer";
    case PairingClassification::rePairSameKey: return "rePairSameKey";
    case PairingClassification::identityChanged: return "identityChanged";
    }
    return "newPeer";
}

PairingResultOf<P256PublicKey> PairingHello::validate() const {
    // The version comes first, so a hello of version 12 with fields this side would refuse is
    // still reported as unsupportedVersion, which tells the user to update, and not as malformed.
    if (version != kPairingProtocolVersion) return unexpected(PairingError::unsupportedVersion);
    if (!isUUIDText(deviceID)) return unexpected(PairingError::malformedMessage);
    if (trimmedPairingWhitespace(displayName).empty()) return unexpected(PairingError::malformedMessage);
    // Trimming serves only the emptiness test above; the limit applies to the name as sent. One
    // letter followed by 128 spaces is 129 bytes and fails.
    if (displayName.size() > kMaxDisplayNameBytes) return unexpected(PairingError::malformedMessage);
    // The size is limited before the DER parser sees the bytes. The parse then also refuses other
    // curves and encodings that are not canonical.
    if (identitySPKI.size() > kMaxIdentitySPKIBytes) return unexpected(PairingError::malformedMessage);
    if (!P256PublicKey::fromCanonicalSPKI(identitySPKI)) return unexpected(PairingError::malformedMessage);
    // An uncompressed P-256 point is the byte 0x04 and two coordinates of 32 bytes, 65 in all.
    if (ephemeralPublicKey.size() != 65) return unexpected(PairingError::malformedMessage);
    if (nonce.size() != 32) return unexpected(PairingError::malformedMessage);
    auto key = P256PublicKey::fromX963(ephemeralPublicKey);
    if (!key) return unexpected(PairingError::malformedMessage);
    return *key;
}

PairingResultOf<PairingHello> PairingHello::decode(std::span<const uint8_t> json) {
    auto hello = helloFromJson(parsed(json));
    if (!hello) return unexpected(PairingError::malformedMessage);
    return std::move(*hello);
}

PairingResultOf<PairingConfirmation> PairingConfirmation::decode(std::span<const uint8_t> json) {
    auto confirmation = confirmationFromJson(parsed(json));
    if (!confirmation) return unexpected(PairingError::malformedMessage);
    return std::move(*confirmation);
}

PairingResultOf<std::string> PairingEnvelope::json() const {
    OrderedJson object = OrderedJson::object();
    object["kind"] = std::string(pairingEnvelopeKindName(kind));
    // Unset fields are left out rather than written as null; decode reads both forms as absent.
    if (hello) object["hello"] = helloJson(*hello);
    if (confirmation) object["confirmation"] = confirmationJson(*confirmation);
    if (authenticator) object["authenticator"] = base64Encode(*authenticator);
    if (helloCommitment) object["helloCommitment"] = base64Encode(*helloCommitment);
    auto text = dumped(object);
    if (!text) return unexpected(PairingError::malformedMessage);
    return std::move(*text);
}

PairingResultOf<PairingBytes> PairingEnvelope::encodedForWire() const {
    auto text = json();
    if (!text) return unexpected(text.error());
    // The limit counts the JSON text without the length prefix: 65,536 bytes pass, 65,537 do not.
    if (text->size() > kPairingMaxEnvelopeBytes) return unexpected(PairingError::malformedMessage);
    auto frame = makeLengthPrefixedFrame(*text);
    if (!frame) return unexpected(PairingError::malformedMessage);
    return std::move(*frame);
}

PairingResultOf<PairingEnvelope> PairingEnvelope::decode(std::span<const uint8_t> json) {
    Json object = parsed(json);
    if (!object.is_object()) return unexpected(PairingError::malformedMessage);
    const std::string* kindText = stringMember(object, "kind");
    // A missing kind, a kind that is no string and an unknown name all end in the same error.
    auto kind = kindText ? pairingEnvelopeKindNamed(*kindText) : std::nullopt;
    if (!kind) return unexpected(PairingError::malformedMessage);
    PairingEnvelope envelope;
    envelope.kind = *kind;
    // A missing key and a JSON null both mean absent; anything else must have the field's type.
    auto present = [&](const char* key) -> const Json* {
        auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    if (const Json* hello = present("hello")) {
        envelope.hello = helloFromJson(*hello);
        // A field that is present but unreadable fails the whole envelope; it is not treated as
        // absent.
        if (!envelope.hello) return unexpected(PairingError::malformedMessage);
    }
    if (const Json* confirmation = present("confirmation")) {
        envelope.confirmation = confirmationFromJson(*confirmation);
        if (!envelope.confirmation) return unexpected(PairingError::malformedMessage);
    }
    // Each pair holds a pointer to the envelope's own optional, so assigning through `field` fills
    // the envelope directly.
    for (auto [key, field] : {std::pair{"authenticator", &envelope.authenticator},
                              std::pair{"helloCommitment", &envelope.helloCommitment}}) {
        if (const Json* value = present(key)) {
            if (!value->is_string()) return unexpected(PairingError::malformedMessage);
            *field = base64Decode(value->get_ref<const std::string&>());
            if (!*field) return unexpected(PairingError::malformedMessage);
        }
    }
    // Nothing here ties the fields to the kind: an envelope of kind hello without a hello decodes
    // fine. Whoever uses it must check both, as the initiator does in peerHello.
    return envelope;
}

}  // namespace velkora
