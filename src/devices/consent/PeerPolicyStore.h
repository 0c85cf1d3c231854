#pragma once
// The per-device choices this computer keeps in the user defaults, each a dictionary keyed by the peer
// identifier: how the device's requests to control input are answered, whether it may work the lock
// screen, and whether its requests for a session are always allowed or blocked. A stored object of the
// wrong shape reads as empty, and the next write replaces it with a well-formed dictionary.
#include <map>
#include <optional>
#include <string>

#include "platform/lock/LockScreenAdmission.h"

namespace velkora {

class UserDefaults;

enum class IncomingSessionPeerPolicy { alwaysAllow, blocked };

namespace peerpolicy {

// "receiverInputAuthorization.v2": "alwaysAllow" or "neverAllow"; anything else, or nothing, is `ask`.
PeerInputRequestPolicy inputPolicy(const UserDefaults& defaults, const std::string& peerID);
// Every peer's stored input policy, read at once; a peer missing from it asks.
std::map<std::string, PeerInputRequestPolicy> inputPolicies(const UserDefaults& defaults);
// `ask` removes the peer's entry.
void storeInputPolicy(UserDefaults& defaults, const std::string& peerID, PeerInputRequestPolicy policy);
// "receiverLockScreenControl.v1"; true when the peer has no Bool entry.
bool lockScreenControlAllowed(const UserDefaults& defaults, const std::string& peerID);
// Off stores false for the peer; on removes its entry, writing only when there was one.
void storeLockScreenControl(UserDefaults& defaults, const std::string& peerID, bool allowed);
// Removes the peer's input authorization and lock-screen entries.
void removeInputAuthorization(UserDefaults& defaults, const std::string& peerID);

// "incomingSessionPeerPolicy.v1" ("receiver.incomingSessionPeerPolicy.v1" in a separate receiver role).
std::optional<IncomingSessionPeerPolicy> incomingSessionPolicy(const UserDefaults& defaults, const std::string& peerID,
                                                               bool separateReceiverRole = false);
// Every peer's stored policy for its sessions, read at once; a peer missing from it has none.
std::map<std::string, IncomingSessionPeerPolicy> incomingSessionPolicies(const UserDefaults& defaults, bool separateReceiverRole = false);
// None removes the peer's entry.
void storeIncomingSessionPolicy(UserDefaults& defaults, const std::string& peerID,
                                std::optional<IncomingSessionPeerPolicy> policy, bool separateReceiverRole = false);

}  // namespace peerpolicy
}  // namespace velkora
