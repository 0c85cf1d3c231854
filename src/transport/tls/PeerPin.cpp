#include "transport/tls/PeerPin.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace velkora {

namespace {

constexpr size_t kCoordinateBytes = 32;
// DER of SEQUENCE { AlgorithmIdentifier { id-ecPublicKey, prime256v1 }, BIT STRING (65 bytes) } up to
// the point itself (RFC 5480).
constexpr std::string_view kP256SpkiPrefix(
    "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07\x03\x42\x00", 26);

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

X509Ptr parseCertificate(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
    // Trailing bytes after the certificate make the input something other than one certificate.
    if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) cert.reset();
    ERR_clear_error();
    return cert;
}

std::string bignumBytes(const BIGNUM* n, size_t width) {
    std::string out(width, '\0');
    if (BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), int(width)) < 0) return {};
    return out;
}

// The uncompressed point 0x04 || X || Y of an EC key, whatever its curve; nothing for other key types.
std::optional<std::string> uncompressedPoint(EVP_PKEY* key) {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return std::nullopt;
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    std::optional<std::string> out;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1) {
        size_t width = size_t((EVP_PKEY_get_bits(key) + 7) / 8);
        std::string xs = bignumBytes(x, width), ys = bignumBytes(y, width);
        if (!xs.empty() && !ys.empty()) out = "\x04" + xs + ys;
    }
    BN_free(x);
    BN_free(y);
    ERR_clear_error();
    return out;
}

std::optional<std::string> rawPublicKey(EVP_PKEY* key) {
    if (auto point = uncompressedPoint(key)) return point;
    unsigned char* der = nullptr;
    int len = i2d_PublicKey(key, &der);
    std::optional<std::string> out;
    if (len > 0) out = std::string(reinterpret_cast<char*>(der), size_t(len));
    OPENSSL_free(der);
    ERR_clear_error();
    return out;
}

}  // namespace

bool peerKeyMatchesPin(std::string_view presentedSpki, std::string_view pinnedSpki) {
    if (presentedSpki.empty() || pinnedSpki.empty() || presentedSpki.size() != pinnedSpki.size()) return false;
    return CRYPTO_memcmp(presentedSpki.data(), pinnedSpki.data(), pinnedSpki.size()) == 0;
}

std::optional<std::string> subjectPublicKeyInfoOfCertificate(std::string_view certificateDer) {
    X509Ptr cert = parseCertificate(certificateDer);
    if (!cert) return std::nullopt;
    std::optional<std::string> out;
    if (X509_PUBKEY* key = X509_get_X509_PUBKEY(cert.get())) {
        unsigned char* der = nullptr;
        int len = i2d_X509_PUBKEY(key, &der);
        if (len > 0) out = std::string(reinterpret_cast<char*>(der), size_t(len));
        OPENSSL_free(der);
    }
    return out;
}

std::optional<std::string> pinnedKeyFromPoint(std::string_view point) {
    if (point.size() != 1 + 2 * kCoordinateBytes || point[0] != '\x04') return std::nullopt;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    std::optional<std::string> out;
    if (build && ctx && OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) && EVP_PKEY_fromdata_init(ctx) == 1 &&
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1) {
        EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        if (check && EVP_PKEY_public_check(check) == 1) {
            unsigned char* der = nullptr;
            int len = i2d_PUBKEY(key, &der);
            if (len > 0) out = std::string(reinterpret_cast<char*>(der), size_t(len));
            OPENSSL_free(der);
        }
        EVP_PKEY_CTX_free(check);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    ERR_clear_error();
    return out;
}

Result<std::string, PinnedKeyFailure> pinnedKeyOfCertificate(const X509* certificate) {
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    if (!key) {
        ERR_clear_error();
        return unexpected(PinnedKeyFailure::noKey);
    }
    auto raw = rawPublicKey(key);
    if (!raw) return unexpected(PinnedKeyFailure::noRepresentation);
    char group[64] = {0};
    size_t groupLength = 0;
    bool p256 = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
                EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) == 1 &&
                std::strcmp(group, "prime256v1") == 0 && raw->size() == 1 + 2 * kCoordinateBytes;
    ERR_clear_error();
    if (!p256) return unexpected(PinnedKeyFailure::notP256);
    // The certificate parser accepted the point only on the curve, so the pinned form is the fixed
    // prefix followed by the uncompressed point.
    return std::string(kP256SpkiPrefix) + *raw;
}

std::optional<std::string> certificateSPKI(const X509* certificate) {
    auto key = pinnedKeyOfCertificate(certificate);
    if (!key) return std::nullopt;
    return std::move(*key);
}

std::optional<std::string> certificateSPKI(std::string_view certificateDer) {
    X509Ptr cert = parseCertificate(certificateDer);
    return cert ? certificateSPKI(cert.get()) : std::nullopt;
}

std::optional<std::string> rawPublicKeyOfCertificate(std::string_view certificateDer) {
    X509Ptr cert = parseCertificate(certificateDer);
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    ERR_clear_error();
    return key ? rawPublicKey(key) : std::nullopt;
}

bool verifyPinnedPeer(const X509* leaf, const PresentedKeyObserver& presentedKeyObserver,
                      const AcceptedKeysProvider& acceptedKeys, const VerificationObserver& verificationObserver) {
    std::optional<std::string> leafKey = leaf ? certificateSPKI(leaf) : std::nullopt;
    if (presentedKeyObserver) {
        if (leafKey || !leaf) {
            presentedKeyObserver(leafKey);
        } else {
            EVP_PKEY* key = X509_get0_pubkey(leaf);
            ERR_clear_error();
            presentedKeyObserver(key ? rawPublicKey(key) : std::nullopt);
        }
    }
    bool accepted = false;
    if (leafKey && acceptedKeys) {
        for (const auto& key : acceptedKeys()) {
            if (peerKeyMatchesPin(*leafKey, key)) accepted = true;
        }
    }
    if (verificationObserver) verificationObserver(accepted);
    return accepted;
}

bool verifyPinnedPeer(std::span<const std::string> chainDer, const PresentedKeyObserver& presentedKeyObserver,
                      const AcceptedKeysProvider& acceptedKeys, const VerificationObserver& verificationObserver) {
    X509Ptr leaf;
    if (!chainDer.empty()) leaf = parseCertificate(chainDer.front());
    if (!chainDer.empty() && !leaf) {
        // Bytes that are no certificate: a leaf without a key.
        if (presentedKeyObserver) presentedKeyObserver(std::nullopt);
        if (verificationObserver) verificationObserver(false);
        return false;
    }
    return verifyPinnedPeer(leaf.get(), presentedKeyObserver, acceptedKeys, verificationObserver);
}

std::optional<std::string> peerCertificate(std::span<const std::string> chainDer) {
    if (chainDer.empty()) return std::nullopt;
    return certificateSPKI(chainDer.front());
}

}  // namespace velkora
