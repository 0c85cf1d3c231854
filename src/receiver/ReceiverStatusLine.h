#pragma once
// The receiver's status line as the role shows it: while no sender is connected, a port the receiver
// cannot use is the news (in orange); otherwise the session's own status, green while connected.
#include <string>
#include <vector>

#include "receiver/ReceiverController.h"
#include "shell/ReceiverOwnershipLock.h"

namespace velkora {

struct ReceiverStatusLine {
    ReceiverStatusTitle title;
    bool portsUnavailable = false;
    bool operator==(const ReceiverStatusLine&) const = default;

    static ReceiverStatusLine evaluate(bool connected, const std::string& sessionStatus,
                                       const std::vector<ReceiverPortFailure>& portFailures) {
        if (!connected) {
            if (auto problem = receiverPortProblemText(portFailures))
                return {{*problem, ReceiverStatusTitle::Tint::orange}, true};
        }
        return {{sessionStatus, connected ? ReceiverStatusTitle::Tint::green : ReceiverStatusTitle::Tint::normal}, false};
    }
};

}  // namespace velkora
