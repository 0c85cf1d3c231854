/*
 * Wraps libcrypto for pairing: P-256 keys and key agreement, SHA-256, HMAC, HKDF, random bytes and
 * a constant-time comparison. Public keys come in as a raw point or as DER, and both ways check
 * that the point is on the curve before returning a key. Unusable key input gives an empty
 * optional, and failed key generation or agreement an error result. Failures while encoding keys,
 * hashing, deriving or drawing random bytes end the process through cryptoFailure.
 */
#include "pairing/protocol/PairingP256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>

#include "foundation/Log.h"

namespace velkora {
namespace {

// Takes over the caller's reference. Wrapping a key right after it is created lets the later early
// returns release it.
std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

bool isP256(EVP_PKEY* key) {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return false;
    // OpenSSL's own name for P-256 is prime256v1. A key on another curve, such as secp384r1, is
    // refused here.
    return std::string(group, length) == "prime256v1";
}

// A failure of libcrypto on well-formed input (allocation, a broken provider) is not something pairing
// can recover from or report to a peer: stop rather than go on with wrong bytes.
[[noreturn]] void cryptoFailure(const char* what) {
    log(std::string("ERROR: libcrypto failed: ") + what);
    // Flushed first because abort ends the process without the usual cleanup at exit.
    logging::flush();
    std::abort();
}

}  // namespace

std::optional<P256PublicKey> P256PublicKey::fromX963(std::span<const uint8_t> point) {
    // Only the uncompressed form is taken: 0x04, then 32 bytes of X and 32 of Y. A compressed
    // point has 33 bytes and starts with 0x02 or 0x03.
    if (point.size() != 65 || point[0] != 0x04) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (!ctx) return std::nullopt;
    // A mutable array because the parameter constructor takes a non-const pointer. The parameters
    // only refer to it and to the point, so both must outlive the fromdata call. The size 0 below
    // means the length is taken from the terminating zero.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    bool made = EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!made || !key) return std::nullopt;
    auto owned = own(key);
    // fromdata decodes the point; make sure it lies on the curve and is not the point at infinity.
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // A context that could not be created counts as invalid, and the free below accepts null.
    bool valid = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!valid) return std::nullopt;
    return P256PublicKey(owned);
}

std::optional<P256PublicKey> P256PublicKey::fromCanonicalSPKI(std::span<const uint8_t> der) {
    if (der.empty()) return std::nullopt;
    const unsigned char* cursor = der.data();
    // d2i_PUBKEY moves the pointer it is given, hence the separate cursor. It does not complain
    // about bytes left after the key; the comparison at the end catches those.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, long(der.size()));
    if (!key) return std::nullopt;
    auto owned = own(key);
    if (!isP256(key)) return std::nullopt;
    // Pinned keys are always written with the uncompressed point: a compressed one never re-encodes equal.
    char form[] = "uncompressed";
    if (EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, form) != 1)
        return std::nullopt;
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    bool valid = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!valid) return std::nullopt;
    P256PublicKey parsed(owned);
    auto reencoded = parsed.spki();
    // Only the exact canonical encoding passes, so one key has one accepted byte form and stored
    // keys can be compared as bytes. A P-256 key normally takes 91 bytes here; with one extra byte
    // behind it the input has 92, the re-encoding 91, and it is refused.
    if (reencoded.size() != der.size() || !std::equal(reencoded.begin(), reencoded.end(), der.begin()))
        return std::nullopt;
    return parsed;
}

std::vector<uint8_t> P256PublicKey::x963() const {
    size_t length = 0;
    // The first call passes no buffer and only asks for the size; the second one fills the vector.
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &length) != 1)
        cryptoFailure("public point size");
    std::vector<uint8_t> out(length);
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(),
                                        &length) != 1)
        cryptoFailure("public point");
    out.resize(length);
    return out;
}

std::vector<uint8_t> P256PublicKey::spki() const {
    unsigned char* der = nullptr;
    // With a null pointer passed in, libcrypto allocates the buffer itself. It is copied and then
    // released with OPENSSL_free, the counterpart of that allocation.
    int length = i2d_PUBKEY(key_.get(), &der);
    if (length <= 0) cryptoFailure("SubjectPublicKeyInfo");
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

Result<P256PrivateKey> P256PrivateKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) return failure("could not create a P-256 key");
    return P256PrivateKey(own(key));
}

P256PublicKey P256PrivateKey::publicKey() const {
    // Rebuild from the encoded point so the public half carries no private material.
    auto point = P256PublicKey(key_).x963();
    auto key = P256PublicKey::fromX963(point);
    if (!key) cryptoFailure("own public key");
    return *key;
}

Result<std::vector<uint8_t>> P256PrivateKey::sharedSecret(const P256PublicKey& peer) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr);
    if (!ctx) return failure("key agreement could not start");
    std::vector<uint8_t> secret(32);
    // Holds the buffer's capacity going in and the bytes written coming out. The shared secret of
    // P-256 is one 32-byte coordinate, so any other length counts as failure.
    size_t length = secret.size();
    bool ok = EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer.pkey()) == 1 &&
              EVP_PKEY_derive(ctx, secret.data(), &length) == 1 && length == 32;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return failure("key agreement failed");
    return secret;
}

namespace crypto {

std::vector<uint8_t> sha256(std::span<const uint8_t> data) {
    std::vector<uint8_t> out(32);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        cryptoFailure("SHA-256");
    return out;
}

std::vector<uint8_t> hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty span may have a null data pointer, which EVP_MAC_init would read as no key given.
    // This address stands in for it; the length is 0, so the byte itself is not used.
    static const uint8_t emptyKey = 0;
    std::vector<uint8_t> out(32);
    size_t length = 0;
    bool ok = ctx && EVP_MAC_init(ctx, key.empty() ? &emptyKey : key.data(), key.size(), params) == 1 &&
              EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
              EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1 && length == 32;
    // Both frees accept null, so a failure at any step of the chain still releases what was
    // created.
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) cryptoFailure("HMAC-SHA256");
    return out;
}

std::vector<uint8_t> hkdfSha256(std::span<const uint8_t> inputKey, std::span<const uint8_t> salt,
                                std::span<const uint8_t> info, size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    char digest[] = "SHA256";
    // Room for exactly four parameters and the end marker; one more needs a larger array.
    OSSL_PARAM params[5];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(inputKey.data()),
                                                    inputKey.size());
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()),
                                                    salt.size());
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()),
                                                    info.size());
    params[n] = OSSL_PARAM_construct_end();
    std::vector<uint8_t> out(length);
    // HKDF fills the whole buffer or fails. With SHA-256 it yields at most 255 blocks of 32 bytes,
    // so a length above 8160 ends in cryptoFailure.
    bool ok = ctx && EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    if (!ok) cryptoFailure("HKDF-SHA256");
    return out;
}

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    // RAND_bytes takes an int, so `count` has to fit in one. A count of 0 skips the call and
    // returns an empty vector.
    if (count && RAND_bytes(out.data(), int(count)) != 1) cryptoFailure("RAND_bytes");
    return out;
}

}  // namespace crypto

bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;
    uint8_t accumulator = 0;
    // Collects the differing bits of all bytes without leaving early, so the time does not show
    // where the first difference is. For example, 0x0F against 0x0E leaves 0x01, which later equal
    // bytes cannot clear. Unequal lengths return at once, so only the contents are covered, not
    // the length.
    for (size_t i = 0; i < a.size(); ++i) accumulator |= uint8_t(a[i] ^ b[i]);
    return accumulator == 0;
}

}  // namespace velkora
