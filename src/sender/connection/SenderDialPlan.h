#pragma once
// How one dial of a sender session goes out: through the USB bridge, as TLS over TCP, as QUIC (to the
// endpoint the device's QUIC service or address gives), or not at all when QUIC was asked for and cannot
// be used. A pure decision over the facts the dial reads; the session carries it out.
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

struct DialPlan {
    enum class Kind { usb, tcp, quic, quicUnavailable };
    Kind kind = Kind::tcp;
    std::optional<ConnectionEndpoint> quicEndpoint;  // for `quic`
    bool usedDiscoveryHint = false;                  // the QUIC endpoint is the one the device's hint named
    std::string reason;                              // for `quicUnavailable`
};

struct DialFacts {
    NetworkTransportPreference preference = NetworkTransportPreference::automatic;
    const TransportProtocolSelector* selector = nullptr;
    const UserDefaults* defaults = nullptr;
    const QUICDiscoveryHintStore* hints = nullptr;
    const QUICCooldownStore* cooldowns = nullptr;
    Instant now{};
};

DialPlan planDial(const SenderTransport& transport, const DialFacts& facts);
// The port of the relay tunnel an endpoint names (127.0.0.1 at a tunnel's port), or nothing. A relay
// tunnel carries one TCP connection, so a dial to it is always TLS over TCP.
std::optional<uint16_t> relayTunnelPort(const ConnectionEndpoint& endpoint);

}  // namespace velkora
