#pragma once
// Everything this computer keeps for reaching one peer from afar or waking it: the address saved for it,
// the addresses it shared, and its wake hints. A forgotten peer leaves all three.
#include <string>

namespace velkora {

class UserDefaults;

// `receiverRole`: the separate receiver role's "receiver."-prefixed stores.
void removePeerReachability(UserDefaults& defaults, const std::string& peerID, bool receiverRole);

}  // namespace velkora
