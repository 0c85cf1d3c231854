/*
 * Keeps, for each role separately, one place for an unrevealed commitment and a count of
 * consecutive failures. After begin admits an attempt, markRevealed or recordFailure frees the
 * place; later failures go through countFailure.
 */
#include "pairing/protocol/PairingCommitThrottle.h"

namespace velkora {

PairingCommitThrottleGate& PairingCommitThrottleGate::senderRole() {
    static PairingCommitThrottleGate gate;
    return gate;
}

PairingCommitThrottleGate& PairingCommitThrottleGate::receiverRole() {
    static PairingCommitThrottleGate gate;
    return gate;
}

PairingCommitThrottleGate::Admission PairingCommitThrottleGate::begin(Instant now) {
    std::lock_guard lock(mutex_);
    if (state_.cooldownUntil && now < *state_.cooldownUntil) return Refusal::coolingDown;
    if (state_.unrevealedInProgress) return Refusal::busy;
    state_.unrevealedInProgress = true;
    return ++state_.generation;
}

void PairingCommitThrottleGate::markRevealed() {
    std::lock_guard lock(mutex_);
    state_.unrevealedInProgress = false;
}

void PairingCommitThrottleGate::recordFailure(Instant now) {
    std::lock_guard lock(mutex_);
    state_.unrevealedInProgress = false;
    countFailureLocked(now);
}

// Leaves unrevealedInProgress alone, because after the reveal the place may already belong to
// another attempt.
void PairingCommitThrottleGate::countFailure(Instant now) {
    std::lock_guard lock(mutex_);
    countFailureLocked(now);
}

void PairingCommitThrottleGate::countFailureLocked(Instant now) {
    // The caller holds mutex_. Failures one and two only count; a third at 100 s resets the count
    // and refuses until 130 s.
    if (++state_.consecutiveFailures > 2) {
        state_.consecutiveFailures = 0;
        state_.cooldownUntil = now + kCooldown;
    }
}

void PairingCommitThrottleGate::recordSuccess(uint64_t generation) {
    std::lock_guard lock(mutex_);
    // With generation 5 current, recordSuccess(4) changes nothing, so an older attempt cannot
    // clear a newer one's failures.
    if (generation != state_.generation) return;
    state_.consecutiveFailures = 0;
    state_.cooldownUntil.reset();
}

PairingCommitThrottle PairingCommitThrottleGate::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace velkora
