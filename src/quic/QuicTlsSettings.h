#pragma once
// What one end of a QUIC connection presents and accepts in its TLS 1.3 handshake.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace velkora::quic {

struct TlsSettings {
    std::string certificatePem;  // our certificate (leaf first) in PEM
    std::string privateKeyPem;   // its private key in PEM
    std::string alpn;            // the one application protocol both ends must agree on
    // Called during every handshake with the DER of the peer's leaf certificate; true accepts the peer.
    // A peer that presents no certificate is refused before this is asked.
    std::function<bool(std::string_view leafCertificateDer)> acceptPeer;
};

// Whether the certificate and key load as a TLS identity.
Status checkIdentity(const TlsSettings& settings);

}  // namespace velkora::quic
