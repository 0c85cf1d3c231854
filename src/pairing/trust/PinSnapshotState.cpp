/*
 * Scans a plain list of pins, comparing keys with peerKeyMatchesPin. It takes no lock, so callers
 * must guard the state or use a copy.
 */
#include "pairing/trust/PinSnapshotState.h"

#include "transport/tls/PeerPin.h"

namespace velkora {

std::vector<std::string> PinSnapshotState::pinnedKeys() const {
    std::vector<std::string> keys;
    keys.reserve(pins.size());
    for (const auto& pin : pins) keys.push_back(pin.spki);
    return keys;
}

std::optional<std::string> PinSnapshotState::pinsMatching(const std::string& spki) const {
    std::optional<std::string> found;
    for (const auto& pin : pins) {
        if (!peerKeyMatchesPin(spki, pin.spki)) continue;
        // A second match makes the key ambiguous, so no peer is named for it.
        if (found) return std::nullopt;
        found = pin.peerID;
    }
    return found;
}

bool PinSnapshotState::keyHeldByOtherPeer(const std::string& peerID, const std::string& spki) const {
    for (const auto& pin : pins) {
        if (pin.peerID != peerID && peerKeyMatchesPin(spki, pin.spki)) return true;
    }
    return false;
}

}  // namespace velkora
