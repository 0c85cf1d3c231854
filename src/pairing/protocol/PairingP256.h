#pragma once
// P-256 keys and the hash, MAC and key-derivation primitives pairing is built from (OpenSSL libcrypto).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace velkora {

class P256PublicKey {
public:
    // An uncompressed X9.63 point (65 bytes, 0x04 first) on the curve.
    static std::optional<P256PublicKey> fromX963(std::span<const uint8_t> point);
    // A DER SubjectPublicKeyInfo of a P-256 key whose re-encoding gives back exactly these bytes.
    static std::optional<P256PublicKey> fromCanonicalSPKI(std::span<const uint8_t> der);

    std::vector<uint8_t> x963() const;
    std::vector<uint8_t> spki() const;
    EVP_PKEY* pkey() const { return key_.get(); }

private:
    explicit P256PublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
    friend class P256PrivateKey;
};

class P256PrivateKey {
public:
    // A fresh key from the system random source.
    static Result<P256PrivateKey> generate();

    P256PublicKey publicKey() const;
    // ECDH: the 32-byte x-coordinate of the shared point.
    Result<std::vector<uint8_t>> sharedSecret(const P256PublicKey& peer) const;

private:
    explicit P256PrivateKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

namespace crypto {

std::vector<uint8_t> sha256(std::span<const uint8_t> data);
std::vector<uint8_t> hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);
// HKDF (extract then expand) with SHA-256.
std::vector<uint8_t> hkdfSha256(std::span<const uint8_t> inputKey, std::span<const uint8_t> salt,
                                std::span<const uint8_t> info, size_t length);
// Bytes from the system random source (RAND_bytes).
std::vector<uint8_t> randomBytes(size_t count);

}  // namespace crypto

// Equality of two byte strings in time that depends only on their lengths.
bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace velkora
