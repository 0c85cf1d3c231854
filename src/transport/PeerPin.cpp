/*
 * Extracts the DER public key info from a certificate and compares such a key with a pinned one.
 */
#include "transport/PeerPin.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

namespace velkora {

bool peerKeyMatchesPin(std::string_view presentedSpki, std::string_view pinnedSpki) {
    // Two empty keys would otherwise compare as equal, and CRYPTO_memcmp needs equal lengths.
    if (presentedSpki.empty() || pinnedSpki.empty() || presentedSpki.size() != pinnedSpki.size()) return false;
    return CRYPTO_memcmp(presentedSpki.data(), pinnedSpki.data(), pinnedSpki.size()) == 0;
}

std::optional<std::string> subjectPublicKeyInfoOfCertificate(std::string_view certificateDer) {
    const auto* p = reinterpret_cast<const unsigned char*>(certificateDer.data());
    X509* cert = d2i_X509(nullptr, &p, long(certificateDer.size()));
    if (!cert) return std::nullopt;
    std::optional<std::string> out;
    if (X509_PUBKEY* key = X509_get_X509_PUBKEY(cert)) {
        unsigned char* der = nullptr;
        // With der null, OpenSSL allocates the buffer, freed below. The key belongs to cert, so it
        // is encoded before X509_free.
        int len = i2d_X509_PUBKEY(key, &der);
        if (len > 0) out = std::string(reinterpret_cast<char*>(der), size_t(len));
        OPENSSL_free(der);
    }
    X509_free(cert);
    return out;
}

}  // namespace velkora
