#pragma once
// What this computer keeps about a paired device outside the trust store and the controller's own state,
// and its removal when the device is forgotten: the saved and shared addresses, the wake data, every
// per-device setting (input, lock screen, files, clipboard, display arrangement, session policy,
// transport preference, QUIC capability, display mode) and the in-memory QUIC memories.
#include <string>

namespace velkora {

class UserDefaults;
class QUICCooldownStore;
class QUICDiscoveryHintStore;

namespace deviceforgetting {

// Whether a remote address is saved for the peer.
bool hasRemoteEndpoint(const UserDefaults& defaults, const std::string& peerID);
// Whether wake data is stored for the peer.
bool hasWakeMetadata(const UserDefaults& defaults, const std::string& peerID);

// Removes the peer's stored addresses and wake data, its per-device settings and, when given, its QUIC
// cooldowns and discovery hint. A store that holds nothing of the peer keeps its value, except the
// incoming-session policy, which is always rewritten as a well-formed dictionary.
void removeDeviceRecords(UserDefaults& defaults, const std::string& peerID, QUICCooldownStore* cooldowns,
                         QUICDiscoveryHintStore* hints);

}  // namespace deviceforgetting
}  // namespace velkora
