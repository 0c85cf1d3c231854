#pragma once
// The one comparison of a presented peer key with a pinned key, called by both TLS stacks (OpenSSL on
// TCP, GnuTLS on QUIC). A peer is identified by its leaf certificate's SubjectPublicKeyInfo DER only.
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

// Constant-time equality of two SubjectPublicKeyInfo DER encodings; false when either is empty.
bool peerKeyMatchesPin(std::string_view presentedSpki, std::string_view pinnedSpki);

// The SubjectPublicKeyInfo DER of a DER-encoded X.509 certificate; nothing when it cannot be parsed.
std::optional<std::string> subjectPublicKeyInfoOfCertificate(std::string_view certificateDer);

}  // namespace velkora
