#pragma once
// Which certificate the peer of a QUIC connection presented.
#include <optional>
#include <string>

#include "quic/QuicConnection.h"

namespace velkora::quic {

// The DER of the leaf certificate the peer presented and our check accepted; nothing before that, and
// nothing for a connection this layer did not make.
std::optional<std::string> peerCertificateOf(const Connection& connection);

}  // namespace velkora::quic
