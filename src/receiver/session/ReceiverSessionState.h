#pragma once
// Where the receiver's session with its sender stands: the phase, why the last session ended, the quick
// reconnect attempts of the current run and the session generation. A plain value: the pipeline actor
// keeps it and changes it only through these mutations, each answering whether it changed the phase
// (or, for the reconnect attempt, what it started).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

enum class ReceiverSessionPhase {
    disconnected,
    connecting,
    connected,
    paused,
    reconnecting,
    reconnectFailed,
    unrecoverable,
    peerDisconnected,
};

enum class ReceiverSessionLossReason { transportLost, listenerFailed, peerClosed, explicitDisconnect, protocolIncompatible };

std::string_view phaseName(ReceiverSessionPhase phase);
std::string_view lossReasonName(ReceiverSessionLossReason reason);
// A loss the sender or this computer's user asked for (the other side closed, or a disconnect).
bool endedByPeerOrUser(const std::optional<ReceiverSessionLossReason>& reason);

// The title the receiver window shows for a phase; empty for the phases whose text the window chooses
// itself (connected, connecting, disconnected).
std::string receiverStatusTitle(ReceiverSessionPhase phase);

struct ReceiverSessionState {
    static constexpr int64_t kMaxQuickAttempts = 6;

    ReceiverSessionPhase phase = ReceiverSessionPhase::disconnected;
    std::optional<ReceiverSessionLossReason> lossReason;
    int64_t reconnectAttempt = 0;
    int64_t generation = 0;
    bool hasEverConnected = false;
    bool automaticReconnectEnabled = true;
    bool reconnectAttemptInFlight = false;

    bool operator==(const ReceiverSessionState&) const = default;

    // A session ended for `reason`; `preferenceAllows` is the user's automatic-reconnect setting.
    bool recordLoss(ReceiverSessionLossReason reason, bool preferenceAllows);
    // A manual connect starts a reconnect run over from a resting phase.
    bool restartReconnect();
    // A connection was adopted.
    bool enterConnecting();
    // The session connection authenticated.
    bool markConnected();
    bool setDisplayPaused(bool paused);
    // The quick attempts stop (exhausted, or automatic reconnect switched off).
    bool cancelAutomaticRetry();

    struct Attempt {
        int64_t number = 0;
        bool exhausted = true;
    };
    // Starts the next quick attempt of a running reconnect run, or answers exhausted.
    Attempt beginReconnectAttempt();
};

}  // namespace velkora
