#pragma once
// The time-limited window in which a remote device may pair, the failure kinds a remote pairing shows and
// the texts for them.
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "pairing/protocol/PairingMessages.h"

namespace velkora {

struct RemotePairingWindow {
    enum class Admission { admitted, notOpen, busy, coolingDown };

    static constexpr Duration kOpenFor = std::chrono::seconds(180);
    static constexpr Duration kCooldown = std::chrono::seconds(30);

    std::optional<Instant> expiry;
    bool attemptInProgress = false;
    int consecutiveFailures = 0;
    std::optional<Instant> cooldownUntil;

    bool operator==(const RemotePairingWindow&) const = default;

    // Admits a new connection (and marks an attempt running) or says why not.
    Admission admit(Instant now);

    // The owner's changes: open for three minutes, end an admitted attempt, close.
    void open(Instant now);
    void endAttempt(bool succeeded, Instant now);
    void close() { expiry.reset(); }
};

enum class RemotePairingFailureKind {
    unreachable,
    timedOut,
    rejected,
    cancelledByPeer,
    ownerAuthFailed,
    keyChanged,
    codesDidNotMatch,
    updateRequired,
    failed,
    tooManyAttempts,
};

std::string remotePairingFailureKindText(RemotePairingFailureKind kind);

// The text shown for a failed remote pairing: the pairing error's kind, or "Pairing failed" for any other
// failure (no error). `treatRejectionAsTimeout` shows rejections and other failures as timed out.
std::string remotePairingFailureText(std::optional<PairingError> error, bool treatRejectionAsTimeout = false);

// The confirmation that asks whether to forget a paired device; showing exactly while a candidate is set.
struct PeerForgetPrompt {
    struct Candidate {
        std::string peerID;
        std::string name;
        bool operator==(const Candidate&) const = default;
    };
    std::optional<Candidate> candidate;
    bool operator==(const PeerForgetPrompt&) const = default;
};

}  // namespace velkora
