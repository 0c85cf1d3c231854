/*
 * Words the phases that receiverStatusTitle() leaves empty for the window, with disconnected and
 * connecting sharing one waiting line, and passes the remaining phases on to it.
 */
#include "receiver/session/ReceiverSessionStatusTitle.h"

namespace velkora {

std::string receiverSessionStatusTitle(ReceiverSessionPhase phase, bool awaitingMirrorDisplay) {
    switch (phase) {
        case ReceiverSessionPhase::disconnected:
        case ReceiverSessionPhase::connecting: return "Waiting for a computer\u2026";
        case ReceiverSessionPhase::connected:
            return awaitingMirrorDisplay ? "Waiting for the computer's display\u2026" : "Connected";
        default: return receiverStatusTitle(phase);
    }
}

}  // namespace velkora
