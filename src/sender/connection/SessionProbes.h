#pragma once
// Two small probes of the sender session: whether this login session is in front on the console and
// unlocked (for capture recovery and stopped streams only, never as an input or window-control gate),
// and which kind of route a transport takes (a change of kind resets the protocol choice).
#include <cstdint>

#include "platform/session/ScreenPrivacy.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

// Errs towards unlocked when the login manager says nothing: false only when the session is switched
// out or locked.
bool isSessionUnlockedOnConsole(ScreenPrivacyReader& reader);

// 0: TCP to a discovered service; 1: TCP to any other endpoint; 2: USB.
uint8_t routeKind(const SenderTransport& transport);

}  // namespace velkora
