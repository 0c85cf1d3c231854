#pragma once
// The receiver's status line as the role shows it: while the session is not connected, a port the
// receiver cannot use is the news (in orange); otherwise the session's own status in its phase's colour.
#include <string>
#include <vector>

#include "receiver/role/ReceiverController.h"
#include "receiver/session/ReceiverSessionState.h"
#include "shell/ReceiverOwnershipLock.h"

namespace velkora {

struct ReceiverStatusLine {
    ReceiverStatusTitle title;
    bool portsUnavailable = false;
    bool operator==(const ReceiverStatusLine&) const = default;

    static ReceiverStatusTitle::Tint tintOf(ReceiverSessionPhase phase) {
        using Tint = ReceiverStatusTitle::Tint;
        switch (phase) {
            case ReceiverSessionPhase::connected: return Tint::green;
            case ReceiverSessionPhase::connecting:
            case ReceiverSessionPhase::paused:
            case ReceiverSessionPhase::reconnecting: return Tint::orange;
            case ReceiverSessionPhase::reconnectFailed:
            case ReceiverSessionPhase::unrecoverable: return Tint::red;
            case ReceiverSessionPhase::disconnected:
            case ReceiverSessionPhase::peerDisconnected: return Tint::normal;
        }
        return Tint::normal;
    }

    static ReceiverStatusLine evaluate(ReceiverSessionPhase phase, const std::string& sessionStatus,
                                       const std::vector<ReceiverPortFailure>& portFailures) {
        if (phase != ReceiverSessionPhase::connected) {
            if (auto problem = receiverPortProblemText(portFailures))
                return {{*problem, ReceiverStatusTitle::Tint::orange}, true};
        }
        return {{sessionStatus, tintOf(phase)}, false};
    }
};

}  // namespace velkora
