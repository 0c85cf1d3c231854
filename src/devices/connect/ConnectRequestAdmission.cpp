#include "devices/connect/ConnectRequestAdmission.h"

namespace velkora {

IncomingSessionDecision decideIncomingSession(std::optional<IncomingSessionPeerPolicy> policy, bool automaticallyAllow,
                                              SessionInvitationIntent intent) {
    if (policy == IncomingSessionPeerPolicy::alwaysAllow) return IncomingSessionDecision::accept;
    if (policy == IncomingSessionPeerPolicy::blocked) return IncomingSessionDecision::block;
    if (automaticallyAllow) return IncomingSessionDecision::accept;
    return intent == SessionInvitationIntent::manual ? IncomingSessionDecision::askUser : IncomingSessionDecision::decline;
}

std::vector<DialRoute> dialRoutes(bool viaRelay, bool overTunnel) {
    if (viaRelay) return {DialRoute::relay, DialRoute::localBonjour};
    if (overTunnel) return {DialRoute::observedSource, DialRoute::savedHint, DialRoute::localBonjour};
    return {DialRoute::localBonjour, DialRoute::savedHint, DialRoute::observedSource};
}

}  // namespace velkora
