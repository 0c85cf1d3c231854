#pragma once
// The line that tells the user where the receiver's session stands, worded from its phase. While the
// session is connected and the user chose to wait for the sender's mirror display, it says so.
#include <string>

#include "receiver/session/ReceiverSessionState.h"

namespace velkora {

std::string receiverSessionStatusTitle(ReceiverSessionPhase phase, bool awaitingMirrorDisplay);

}  // namespace velkora
