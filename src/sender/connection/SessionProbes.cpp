/*
 * Stateless helpers that reduce a lock-state reading or a transport's route to a plain value, so a
 * caller can act on it without knowing the underlying types.
 */
#include "sender/connection/SessionProbes.h"

namespace velkora {

bool isSessionUnlockedOnConsole(ScreenPrivacyReader& reader) {
    switch (reader.current()) {
    case ScreenPrivacy::switchedOut:
    case ScreenPrivacy::locked: return false;
    case ScreenPrivacy::unlocked:
    case ScreenPrivacy::unknown: return true;
    }
    return true;
}

uint8_t routeKind(const SenderTransport& transport) {
    if (std::holds_alternative<SenderTransport::Usb>(transport.route)) return 2;
    // The USB case has returned already; std::get would throw on a route that isn't Tcp.
    const auto& tcp = std::get<SenderTransport::Tcp>(transport.route);
    return tcp.endpoint.asService() ? 0 : 1;
}

}  // namespace velkora
