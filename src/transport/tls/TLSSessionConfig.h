#pragma once
// What a sender-side dial needs before any connection exists: where the receiver is and the TLS session
// configuration (this device's identity, the receiver's pinned key and its peer identifier). Every
// sender dial (TLS over TCP, QUIC, TLS through the USB bridge) makes its TLS settings from the same
// `TLSSessionConfig`, so all of them present one identity and accept exactly one pinned key.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "transport/ConnectionEndpoint.h"
#include "transport/tls/TlsIdentity.h"

namespace velkora {

// The device identity passed between queues and tasks; the identity itself is immutable and shared.
struct SendableSecIdentity {
    std::shared_ptr<const TlsIdentity> value;
};

struct TLSSessionConfig {
    SendableSecIdentity identity;
    std::string pinnedPeerSPKI;  // the receiver's key in pinned form, as the trust store holds it
    std::string peerID;
};

// How a sender session reaches its receiver.
struct SenderTransport {
    struct Tcp {
        ConnectionEndpoint endpoint;  // a host and port or an advertised service
        TLSSessionConfig tls;
    };
    struct Usb {
        std::optional<std::string> udid;
        TLSSessionConfig tls;
    };
    std::variant<Tcp, Usb> route;

    const TLSSessionConfig& tls() const;
};

}  // namespace velkora
