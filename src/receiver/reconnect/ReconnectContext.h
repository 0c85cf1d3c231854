#pragma once
// Reconnect bookkeeping that the session side and the receiver pipeline share under one lock: whether
// the user allows automatic reconnects, which sender the live connection authenticated, and a standing
// manual connect request.
#include <chrono>
#include <optional>
#include <string>

#include "foundation/LockBox.h"

namespace velkora {

struct ManualConnectRequest {
    std::string id;
    std::optional<std::string> peerID;
    std::chrono::system_clock::time_point until;
};

struct ReconnectSnapshot {
    std::optional<std::string> manualConnectPeerID;
    bool peerIsIncompatible = false;
    bool autoReconnectPreferenceEnabled = true;
    std::optional<std::string> authenticatedPeerIDHint;
    std::optional<ManualConnectRequest> manualConnectRequest;
};

using ReconnectContext = LockBox<ReconnectSnapshot>;

}  // namespace velkora
