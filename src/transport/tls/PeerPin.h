#pragma once
// The one comparison of a presented peer key with a pinned key, called by both TLS stacks (OpenSSL on
// TCP, GnuTLS on QUIC). A peer is identified by its leaf certificate's SubjectPublicKeyInfo DER only.
//
// Key in pinned form: the DER SubjectPublicKeyInfo of a P-256 public key, 91 bytes, always rebuilt from
// the key's uncompressed point so that the bytes do not depend on how a certificate encoded the key.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

typedef struct x509_st X509;

namespace velkora {

// Constant-time equality of two SubjectPublicKeyInfo DER encodings; false when either is empty.
bool peerKeyMatchesPin(std::string_view presentedSpki, std::string_view pinnedSpki);

// The SubjectPublicKeyInfo DER of a DER-encoded X.509 certificate; nothing when it cannot be parsed.
std::optional<std::string> subjectPublicKeyInfoOfCertificate(std::string_view certificateDer);

// Why a certificate's key has no pinned form.
enum class PinnedKeyFailure {
    noKey,             // no certificate, or no public key in it
    noRepresentation,  // the key's raw form could not be read
    notP256,           // another key type or curve, or a point not on P-256
};

// The pinned form of a certificate's key, with the reason when there is none.
Result<std::string, PinnedKeyFailure> pinnedKeyOfCertificate(const X509* certificate);

// The pinned form of a certificate's key; nothing when the certificate has no P-256 key (RSA keys and
// other curves give nothing) or cannot be parsed.
std::optional<std::string> certificateSPKI(std::string_view certificateDer);
std::optional<std::string> certificateSPKI(const X509* certificate);

// The key's raw form as the platform exports it: the uncompressed point for EC keys, the PKCS#1
// RSAPublicKey for RSA; nothing when the certificate has no key.
std::optional<std::string> rawPublicKeyOfCertificate(std::string_view certificateDer);

// The pinned form of P-256 key bytes given as an uncompressed point (0x04, X, Y).
std::optional<std::string> pinnedKeyFromPoint(std::string_view uncompressedPoint);

using AcceptedKeysProvider = std::function<std::vector<std::string>()>;
using PresentedKeyObserver = std::function<void(const std::optional<std::string>& presentedKey)>;
using VerificationObserver = std::function<void(bool accepted)>;

// The verification every device-to-device TLS handshake runs instead of the default trust evaluation.
// `chainDer` is the peer's certificate chain, leaf first; only the leaf counts (the stack has already
// checked that the peer holds its private key). Accepts exactly when the leaf's pinned-form key is one
// of the keys `acceptedKeys` returns. The observers run before the result is returned; the verification
// observer sees the returned value.
bool verifyPinnedPeer(std::span<const std::string> chainDer, const PresentedKeyObserver& presentedKeyObserver,
                      const AcceptedKeysProvider& acceptedKeys, const VerificationObserver& verificationObserver = {});

// The same for a leaf certificate the TLS stack already parsed (nothing: the peer sent none).
bool verifyPinnedPeer(const X509* leaf, const PresentedKeyObserver& presentedKeyObserver,
                      const AcceptedKeysProvider& acceptedKeys, const VerificationObserver& verificationObserver = {});

// The key, in pinned form, that an authenticated peer presented: its leaf certificate's key, or nothing
// when the leaf has no P-256 key. A later certificate of the chain never stands in for the leaf.
std::optional<std::string> peerCertificate(std::span<const std::string> chainDer);

}  // namespace velkora
