#pragma once
// The responder's guard on guessing the six-digit code: one hello commitment may wait for its reveal at a
// time, and three failed attempts in a row refuse new commitments for 30 seconds.
#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>

#include "foundation/Clock.h"

namespace velkora {

struct PairingCommitThrottle {
    bool unrevealedInProgress = false;
    int consecutiveFailures = 0;
    std::optional<Instant> cooldownUntil;
    uint64_t generation = 0;

    bool operator==(const PairingCommitThrottle&) const = default;
};

// One per role and process. Each operation is atomic with respect to every other attempt of the role.
class PairingCommitThrottleGate {
public:
    enum class Refusal { coolingDown, busy };
    using Admission = std::variant<uint64_t, Refusal>;  // the admitted attempt's generation, or why not

    static constexpr Duration kCooldown = std::chrono::seconds(30);

    static PairingCommitThrottleGate& senderRole();
    static PairingCommitThrottleGate& receiverRole();

    Admission begin(Instant now);
    void markRevealed();
    // The admitted attempt failed before its reveal passed.
    void recordFailure(Instant now);
    // An attempt failed after its reveal passed.
    void countFailure(Instant now);
    void recordSuccess(uint64_t generation);

    PairingCommitThrottle state() const;

private:
    void countFailureLocked(Instant now);

    mutable std::mutex mutex_;
    PairingCommitThrottle state_;
};

}  // namespace velkora
