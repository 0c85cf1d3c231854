#pragma once
// Where one wake-and-connect attempt stands, as the paired computer's row shows it: the stage and the
// counters of its bursts, renewals and promotions. Plain values.
#include <cstdint>
#include <optional>
#include <string>

namespace velkora {

struct WakeConnectStage {
    enum class Kind { failed, idle, preparing, waking, waitingForConnection, authenticating, promoting, waitingForVideo, connected };
    Kind kind = Kind::idle;
    // For `failed`: "cancelled", "timedOut", "disconnected", "protocolIncompatible" or "peerForgotten".
    std::string reason;
    bool operator==(const WakeConnectStage&) const = default;

    // preparing through waitingForVideo: the attempt runs.
    bool active() const { return kind >= Kind::preparing && kind <= Kind::waitingForVideo; }
    // The case name, as log lines show it.
    const char* name() const;
};

struct WakeConnectAttempt {
    WakeConnectStage stage;
    uint64_t attemptID = 0;
    std::optional<std::string> peerID;
    int wolBurstsSent = 0;
    int connectRequestRenewals = 0;
    bool connectRequestAnswered = false;
    std::optional<int64_t> promoteGeneration;
    int promoteAttemptsThisGeneration = 0;
    std::optional<int64_t> promoteSucceededGeneration;
    bool operator==(const WakeConnectAttempt&) const = default;
};

}  // namespace velkora
