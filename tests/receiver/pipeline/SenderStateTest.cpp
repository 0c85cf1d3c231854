/*
 * Checks the record the receiver keeps of what the sender last reported. Each apply call folds one
 * report into the fields, and clearForDisconnect forgets what belonged to the session while
 * keeping settings and counters. Reset counters only grow here, so a reader can notice an event by
 * comparing numbers, even when the flag behind it has already gone back.
 */
#include <gtest/gtest.h>

#include "receiver/control/ReceiverSenderState.h"

namespace velkora::testing {
namespace {

using Phase = ReceiverSessionPhase;

// The counter moves on the change from running to paused and on any step from connected to another
// phase, not on the way back.
TEST(SenderState, TheControlResetCounterMovesOnPausingAndOnLeavingTheConnectedPhaseOnly) {
    ReceiverSenderState state;
    state.applyDisplayState(true);
    state.applyDisplayState(true);
    EXPECT_EQ(state.fields().controlResetGeneration, 1) << "paused twice counts once";
    state.applyDisplayState(false);
    EXPECT_EQ(state.fields().controlResetGeneration, 1) << "running after paused does not count";

    // Each row is the old phase, the new phase and the growth expected. Staying connected is no
    // departure, and leaving paused for connected is a return, so both add nothing.
    const std::vector<std::tuple<Phase, Phase, int64_t>> phases = {
        {Phase::connecting, Phase::connected, 0},  {Phase::connected, Phase::reconnecting, 1},
        {Phase::connected, Phase::paused, 1},      {Phase::paused, Phase::connected, 0},
        {Phase::connected, Phase::connected, 0},   {Phase::connected, Phase::disconnected, 1},
    };
    for (const auto& [from, to, growth] : phases) {
        // The counter runs on from the pause above and from row to row, so its growth is compared
        // and not its value.
        const int64_t before = state.fields().controlResetGeneration;
        state.applySessionPhase(from, to);
        EXPECT_EQ(state.fields().controlResetGeneration - before, growth) << int(from) << " -> " << int(to);
    }
    // Input resets have a counter of their own. Two calls count twice, unlike two reports of the
    // same pause.
    state.noteInputReset();
    state.noteInputReset();
    EXPECT_EQ(state.fields().inputResetGeneration, 2);
}

TEST(SenderState, MirrorRefusalsDependOnTheConfirmedModeAndAConfirmationClearsThem) {
    ReceiverSenderState state;
    // The argument says whether the sender was extending when it refused Mirror. If so, the
    // receiver merely notes the refusal; otherwise, as in the second call, Mirror is marked
    // unavailable.
    state.applyMirrorUnavailable(true);
    EXPECT_TRUE(state.fields().mirrorRejectedWhileExtending);
    EXPECT_FALSE(state.fields().mirrorUnavailable) << "while extending only the refusal is noted";
    state.applyMirrorUnavailable(false);
    EXPECT_TRUE(state.fields().mirrorUnavailable);
    // The argument is true for Extend and false for Mirror. Confirming a mode settles both notes
    // at once.
    state.applyDisplayModeConfirmed(false);
    EXPECT_FALSE(state.fields().mirrorUnavailable);
    EXPECT_FALSE(state.fields().mirrorRejectedWhileExtending);
}

// The note that Extend could not be had stays through the Mirror the sender confirms instead, until it is
// dismissed or Extend is confirmed after all.
TEST(SenderState, ExtendRefusedForNoDisplayStaysThroughMirrorUntilDismissedOrExtendIsConfirmed) {
    ReceiverSenderState state;
    state.applyExtendUnavailable();
    state.applyDisplayModeConfirmed(false);
    EXPECT_TRUE(state.fields().extendRefusedForNoDisplay);
    state.dismissModeRefusal();
    EXPECT_FALSE(state.fields().extendRefusedForNoDisplay);
    // Refused afresh, so that the confirmation below has something to clear after the dismissal.
    state.applyExtendUnavailable();
    state.applyDisplayModeConfirmed(true);
    EXPECT_FALSE(state.fields().extendRefusedForNoDisplay);
}

TEST(SenderState, TheUserWaitsForTheMirrorDisplayUntilAModeIsConfirmedOrTheSessionEnds) {
    ReceiverSenderState state;
    state.applyMirrorUnavailable(false);
    // Accepting the offer takes it away and starts the wait for the display. Declining it, at the
    // end of this test, takes it away without a wait.
    state.answerMirrorOffer(true);
    EXPECT_FALSE(state.fields().mirrorUnavailable) << "the offer is answered";
    EXPECT_TRUE(state.fields().awaitingMirrorDisplay);
    state.applyDisplayModeConfirmed(false);
    EXPECT_FALSE(state.fields().awaitingMirrorDisplay);

    // Waiting again, this time to be ended by the disconnect instead of a confirmed mode.
    state.answerMirrorOffer(true);
    state.clearForDisconnect();
    EXPECT_FALSE(state.fields().awaitingMirrorDisplay);

    state.applyMirrorUnavailable(false);
    state.answerMirrorOffer(false);
    EXPECT_FALSE(state.fields().mirrorUnavailable);
    EXPECT_FALSE(state.fields().awaitingMirrorDisplay);
}

TEST(SenderState, WindowModeFollowsEachDisplayModeReportAndEndsWithTheSession) {
    ReceiverSenderState state;
    state.applyWindowMode(true);
    EXPECT_TRUE(state.fields().windowModeActive);
    state.applyWindowMode(false);
    EXPECT_FALSE(state.fields().windowModeActive);
    // Switched on once more, so that the disconnect has an active Window mode to end.
    state.applyWindowMode(true);
    state.clearForDisconnect();
    EXPECT_FALSE(state.fields().windowModeActive);
}

// Every field is first moved away from its value after a disconnect, or to a recognisable value
// that must survive, so both forgetting and keeping become visible.
TEST(SenderState, ADisconnectForgetsMirrorInputAndPauseButKeepsProfileCodecAudioAndCounters) {
    ReceiverSenderState state;
    state.applyDisplayState(true);
    state.applyMirrorUnavailable(false);
    state.applyAllowInputState(SessionInputWireState::allowed);
    state.applyStreamingPriority("preferLatency");
    state.applyStreamCodec("hevc");
    state.applyAudioState(false);
    state.clearForDisconnect();
    const auto& f = state.fields();
    EXPECT_FALSE(f.displayPaused);
    EXPECT_FALSE(f.mirrorUnavailable);
    EXPECT_EQ(f.allowInput, SessionInputWireState::off);
    EXPECT_EQ(f.streamingPriority, "preferLatency");
    EXPECT_EQ(f.activeStreamCodec, "hevc");
    EXPECT_FALSE(f.audioEnabled);
    // The one count comes from the pause at the top. Clearing the pause on disconnect adds nothing
    // and does not set the counter back to 0.
    EXPECT_EQ(f.controlResetGeneration, 1);
}

// The reports differ in how they treat a missing part: a missing frame rate or video size keeps
// the last value, while a missing mode clears it.
TEST(SenderState, ProfileLockRefusalAndSleepFollowTheSenderAndADisconnectForgetsTheSessionPart) {
    ReceiverSenderState state;
    state.applyStreamingProfile({"custom", "custom", "fps60"});
    // This report carries neither mode nor rate. The mode becomes empty, but fps60 from the first
    // report stays.
    state.applyStreamingProfile({"efficiency", std::nullopt, std::nullopt});
    EXPECT_EQ(state.fields().streamingProfile, "efficiency");
    EXPECT_EQ(state.fields().customFrameRate, "fps60") << "a report without a rate keeps the one shown";
    EXPECT_FALSE(state.fields().streamingMode);

    SenderLockNotice locked;
    locked.state = ScreenPrivacy::locked;
    state.applyLockNotice(locked);
    EXPECT_EQ(state.fields().lock, locked);
    state.applyLockNotice(SenderLockNotice{ScreenPrivacy::unlocked, false, {}, {}});
    EXPECT_FALSE(state.fields().lock) << "an unlocked sender has no notice";

    // The same refusal twice is shown twice.
    state.applyLockScreenInputRefusal({2, 1, "needsControl"});
    state.applyLockScreenInputRefusal({2, 1, "needsControl"});
    ASSERT_TRUE(state.fields().lockScreenInputRefusal);
    // The two refusals are equal in content, so the sequence number, raised for each one, is what
    // lets a reader tell that a second arrived.
    EXPECT_EQ(state.fields().lockScreenInputRefusal->sequence, 2);

    // The unlock above removed the notice, so it is set again for the disconnect to clear.
    state.applyLockNotice(locked);
    state.applyDisplaySleep(true);
    state.applyVideoState(false, VideoPixelSize{1920, 1080});
    state.applyVideoState(false, std::nullopt);
    EXPECT_EQ(state.fields().videoSize, (VideoPixelSize{1920, 1080})) << "a report without a size keeps it";
    state.clearForDisconnect();
    const auto& f = state.fields();
    EXPECT_FALSE(f.lock);
    EXPECT_FALSE(f.displayAsleep);
    // Video was reported off before the disconnect. The next session starts from on, while the
    // last known size is kept.
    EXPECT_TRUE(f.videoEnabled);
    EXPECT_EQ(f.videoSize, (VideoPixelSize{1920, 1080}));
    EXPECT_EQ(f.streamingProfile, "efficiency");
}

}  // namespace
}  // namespace velkora::testing
