#pragma once
// The senders this receiver asks for control of on its own, kept sorted as a string array under
// "inputAutoRequestPeers.v1" ("receiver.inputAutoRequestPeers.v1" in a separate receiver role). A stored
// value that is not an array reads as empty.
#include <string>

namespace velkora {

class UserDefaults;

// Adds (`enabled`) or removes the peer and writes the sorted array back, also when nothing changed.
void updateInputAutoRequestPeers(UserDefaults& defaults, bool separateReceiverRole, const std::string& peerID, bool enabled);

}  // namespace velkora
