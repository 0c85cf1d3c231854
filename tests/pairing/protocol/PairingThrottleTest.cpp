/*
 * Drives the commit throttle, the attempt flags and the remote pairing window through sequences of
 * attempts, and checks the text shown for each pairing error. The throttle and the window take the
 * time as an argument, so the 30-second cool-downs are tested with offsets from one fixed instant
 * and no waiting. Each test builds its own objects, so no failure count carries over to the next.
 */
#include <gtest/gtest.h>

#include "pairing/protocol/PairingAttemptFlags.h"
#include "pairing/protocol/PairingCommitThrottle.h"
#include "pairing/remote/RemotePairingWindow.h"

namespace velkora {
namespace {

using Gate = PairingCommitThrottleGate;
const Instant t0 = Instant(std::chrono::hours(1));

// An admission holds either the attempt's generation number or the reason it was refused.
bool admitted(const Gate::Admission& a) { return std::holds_alternative<uint64_t>(a); }
bool refusedAs(const Gate::Admission& a, Gate::Refusal r) {
    return std::holds_alternative<Gate::Refusal>(a) && std::get<Gate::Refusal>(a) == r;
}

TEST(PairingCommitThrottle, OneUnrevealedCommitmentAtATime) {
    Gate gate;
    auto first = gate.begin(t0);
    ASSERT_TRUE(admitted(first));
    EXPECT_TRUE(refusedAs(gate.begin(t0), Gate::Refusal::busy));
    // Revealing frees the slot although the first attempt has neither succeeded nor failed.
    gate.markRevealed();
    auto second = gate.begin(t0);
    ASSERT_TRUE(admitted(second));
    EXPECT_GT(std::get<uint64_t>(second), std::get<uint64_t>(first));
    // A failure after the reveal leaves the newer attempt's hold alone.
    gate.countFailure(t0);
    EXPECT_TRUE(refusedAs(gate.begin(t0), Gate::Refusal::busy));
    // Unlike countFailure, recordFailure also releases the hold, so the next begin is admitted.
    gate.recordFailure(t0);
    EXPECT_TRUE(admitted(gate.begin(t0)));
}

TEST(PairingCommitThrottle, ThreeFailuresCoolDownForThirtySeconds) {
    Gate gate;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(admitted(gate.begin(t0)));
        gate.recordFailure(t0);
    }
    // The third failure starts the cool-down and sets the count back to zero.
    EXPECT_EQ(gate.state().consecutiveFailures, 0);
    // The end is exclusive: 29.9 seconds is still refused, exactly 30 is admitted.
    EXPECT_TRUE(refusedAs(gate.begin(t0 + std::chrono::milliseconds(29'900)), Gate::Refusal::coolingDown));
    EXPECT_TRUE(admitted(gate.begin(t0 + std::chrono::seconds(30))));
}

TEST(PairingCommitThrottle, SuccessResetsOnlyForTheCurrentGeneration) {
    Gate gate;
    // Two failures, then a success: one more failure does not cool down.
    for (int i = 0; i < 2; ++i) {
        gate.begin(t0);
        gate.recordFailure(t0);
    }
    auto attempt = std::get<uint64_t>(gate.begin(t0));
    gate.markRevealed();
    // The count goes from 2 to 0 here, so the failure below makes it 1 instead of a third that
    // would start a cool-down.
    gate.recordSuccess(attempt);
    gate.begin(t0);
    gate.recordFailure(t0);
    EXPECT_FALSE(gate.state().cooldownUntil.has_value());
    EXPECT_EQ(gate.state().consecutiveFailures, 1);

    // A success reported after a newer attempt was admitted changes nothing.
    auto older = std::get<uint64_t>(gate.begin(t0));
    // Without the reveal the next begin would be busy, and the older attempt would still be the
    // current one.
    gate.markRevealed();
    gate.begin(t0);
    gate.recordSuccess(older);
    EXPECT_EQ(gate.state().consecutiveFailures, 1);
}

TEST(PairingAttemptFlags, ValidityOnlyGoesAwayAndFlagOnlyGetsSet) {
    PairingAttemptValidity validity;
    EXPECT_TRUE(validity.isValid());
    validity.invalidate();
    // Invalidating twice is harmless.
    validity.invalidate();
    EXPECT_FALSE(validity.isValid());
    PairingFlag flag;
    EXPECT_FALSE(flag.value());
    flag.set();
    EXPECT_TRUE(flag.value());
}

TEST(RemotePairingWindow, AdmitsOnlyWhileOpenAndNotCoolingDown) {
    using Admission = RemotePairingWindow::Admission;
    RemotePairingWindow window;
    EXPECT_EQ(window.admit(t0), Admission::notOpen);
    window.open(t0);
    // The window has run out at exactly 180 seconds. Asking with that time does not close it for
    // good: the next call, at t0, is admitted.
    EXPECT_EQ(window.admit(t0 + std::chrono::seconds(180)), Admission::notOpen);
    EXPECT_EQ(window.admit(t0), Admission::admitted);
    EXPECT_EQ(window.admit(t0), Admission::busy);

    for (int i = 0; i < 3; ++i) {
        // Each pass fails the running attempt. The first two passes admit another, so the third
        // failure also has an attempt to end.
        window.endAttempt(false, t0);
        if (i < 2) {
            EXPECT_EQ(window.admit(t0), Admission::admitted);
        }
    }
    // The cool-down is reported even while an attempt is running.
    window.attemptInProgress = true;
    EXPECT_EQ(window.admit(t0 + std::chrono::seconds(29)), Admission::coolingDown);
    // Left set, this would make the next admit busy once the cool-down is over.
    window.attemptInProgress = false;
    EXPECT_EQ(window.admit(t0 + std::chrono::seconds(30)), Admission::admitted);
    EXPECT_EQ(window.consecutiveFailures, 0);
    window.close();
    // The attempt admitted at 30 seconds was never ended and 180 seconds have not passed, yet
    // after close the answer is notOpen, not busy.
    EXPECT_EQ(window.admit(t0 + std::chrono::seconds(31)), Admission::notOpen);
}

TEST(RemotePairingWindow, FailureTextsOfPairingErrors) {
    struct Case {
        // Empty stands for a failure with no specific error, which gets the general text.
        std::optional<PairingError> error;
        const char* text;
    };
    for (const auto& c : {
             Case{PairingError::cancelledLocally, "Pairing was cancelled"},
             Case{PairingError::rejected, "Pairing was rejected"},
             Case{PairingError::malformedMessage, "Pairing failed"},
             Case{PairingError::trustStateChanged, "Pairing failed"},
             Case{PairingError::unsupportedVersion, "Update Velkora on both devices to pair"},
             Case{PairingError::identityChanged, "Trusted device key changed"},
             Case{PairingError::cancelledByPeer, "Pairing was cancelled on the other device"},
             Case{PairingError::ownerAuthenticationFailed, "Device owner authentication failed"},
             Case{PairingError::tooManyAttempts, "Too many pairing attempts. Try again in 30 seconds."},
             Case{PairingError::invalidKey, "Codes did not match"},
             Case{PairingError::invalidConfirmation, "Codes did not match"},
             Case{PairingError::commitmentMismatch, "Codes did not match"},
             Case{std::nullopt, "Pairing failed"},
         })
        EXPECT_EQ(remotePairingFailureText(c.error), c.text);
}

}  // namespace
}  // namespace velkora
