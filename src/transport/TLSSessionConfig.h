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

#include "transport/TlsIdentity.h"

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

// A network endpoint: a host and port (by name or by address), a DNS-SD service, a UNIX path or a URL.
struct NetworkEndpoint {
    enum class Kind { hostPort, service, unixPath, url };
    enum class HostKind { name, ipv4, ipv6 };

    Kind kind = Kind::hostPort;
    HostKind hostKind = HostKind::name;
    std::string host;  // host name or address text (IPv6 may carry a "%scope"), service name, path or URL
    uint16_t port = 0;
    std::string serviceType;    // service endpoints: "_type._tcp"
    std::string serviceDomain;  // service endpoints: "local." etc.

    // A host-and-port endpoint; an address text is recognised as IPv4 or IPv6, anything else is a name.
    static NetworkEndpoint hostPort(std::string host, uint16_t port);
    static NetworkEndpoint service(std::string name, std::string type, std::string domain);
};

// How a sender session reaches its receiver.
struct SenderTransport {
    struct Tcp {
        NetworkEndpoint endpoint;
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
