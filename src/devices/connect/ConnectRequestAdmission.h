#pragma once
// The first checks of a receiver's request to be dialled back: one request per peer in 5 s, whether
// the incoming-session policy lets it in, and the order in which the dial-back routes are tried.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/consent/PeerPolicyStore.h"
#include "devices/sessions/SessionInvitation.h"
#include "foundation/Clock.h"
#include "foundation/IntervalThrottle.h"

namespace velkora {

enum class IncomingSessionDecision { accept, askUser, decline, block };

// A stored policy decides; without one the automatic-allow setting accepts; otherwise a person's request
// asks the local user and an automatic one is declined.
IncomingSessionDecision decideIncomingSession(std::optional<IncomingSessionPeerPolicy> policy, bool automaticallyAllow,
                                              SessionInvitationIntent intent);

enum class DialRoute { localBonjour, savedHint, observedSource, relay };
// Through the peer's relay knock: relay, then the local network. Over a VPN tunnel: the observed source
// first. Otherwise: local network, saved hint, observed source.
std::vector<DialRoute> dialRoutes(bool viaRelay, bool overTunnel);

// One accepted request per peer in 5 s; a clock that went back counts as too soon.
struct ConnectRequestRateLimit : KeyedIntervalThrottle<std::string, Instant, Duration> {
    static constexpr Duration kWindow = std::chrono::seconds(5);
    ConnectRequestRateLimit() : KeyedIntervalThrottle(kWindow, {.letsThroughAfterTheClockWentBack = false}) {}
};

}  // namespace velkora
