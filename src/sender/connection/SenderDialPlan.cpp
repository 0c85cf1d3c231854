/*
 * Picks a plan and dials nothing itself. Routes that leave no choice, USB and a relay tunnel, are
 * settled first; the rest go to the selector with inputs gathered from the stores, and only a QUIC
 * answer goes on to get an endpoint.
 */
#include "sender/connection/SenderDialPlan.h"

#include "transport/policy/RelayRoutes.h"
#include "transport/sender/SenderTransportConnection.h"

namespace velkora {

std::optional<uint16_t> relayTunnelPort(const ConnectionEndpoint& endpoint) {
    const auto* hostPort = endpoint.asHostPort();
    if (!hostPort || hostPort->hostText() != "127.0.0.1" || !RelayRoutes::shared().entry(hostPort->port)) return std::nullopt;
    return hostPort->port;
}

// The pointers in `facts` are read unchecked for a TCP route outside a tunnel, so they must all be
// set there; the two early returns touch none.
DialPlan planDial(const SenderTransport& transport, const DialFacts& facts) {
    const auto* tcp = std::get_if<SenderTransport::Tcp>(&transport.route);
    if (!tcp) return DialPlan{DialPlan::Kind::usb, std::nullopt, false, {}};
    if (relayTunnelPort(tcp->endpoint)) return DialPlan{DialPlan::Kind::tcp, std::nullopt, false, {}};
    const std::string& peer = tcp->tls.peerID;
    const ConnectionEndpoint& endpoint = tcp->endpoint;
    // The hint counts only for an advertised service.
    std::optional<QUICDiscoveryHintStore::Entry> hint;
    if (endpoint.asService()) hint = facts.hints->hint(peer);
    auto inputs = TransportSelectionInputs::gather(facts.preference, endpoint, peer, *facts.defaults, *facts.hints,
                                                   *facts.cooldowns, facts.now);
    auto choice = facts.selector->choose(inputs);
    switch (choice.kind) {
    case TransportChoice::Kind::tcp: return DialPlan{DialPlan::Kind::tcp, std::nullopt, false, {}};
    case TransportChoice::Kind::unavailable:
        return DialPlan{DialPlan::Kind::quicUnavailable, std::nullopt, false, choice.reason};
    case TransportChoice::Kind::quic: break;
    }
    auto quicEndpoint = quicEndpointFor(endpoint, hint);
    // A plain address never loads a hint, so this stays false for it.
    const bool usedHint = hint && quicEndpoint && hint->endpoint == *quicEndpoint;
    return DialPlan{DialPlan::Kind::quic, std::move(quicEndpoint), usedHint, {}};
}

}  // namespace velkora
