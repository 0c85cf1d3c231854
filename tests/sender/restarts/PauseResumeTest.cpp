// The user's pause and resume of a streaming session, with scripted capture restarts.
#include <gtest/gtest.h>

#include "RestartFixture.h"
#include "sender/recovery/CaptureRecovery.h"
#include "sender/video/VideoEncoder.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

// Pauses and resumes a streaming session and checks what it tells the receiver, what it drops and
// how it starts again. Requests run on the session's queue, and the main actor is drained
// afterwards so that posted phases and statuses can be read. Restarts go to a script that records
// each call; a test answers a call itself or presets an answer for its kind. The encoder is probed
// with a real picture rather than by looking for an object.
struct PauseResume : RestartFixture {
    bool pause() {
        // True means that the session accepted the request, not that it ended up paused: a stop
        // that comes in between still leaves it true.
        bool accepted = false;
        onQueue(*sender, [&](SenderSession& s) { accepted = s.pauseCapture(); });
        mainActor.drain();
        return accepted;
    }
    bool resume() {
        // As with the pause, true only means accepted. A resume whose restart fails at once also
        // returns true, and the session then stays in the resuming phase while it retries.
        bool accepted = false;
        onQueue(*sender, [&](SenderSession& s) { accepted = s.resumeCapture(); });
        mainActor.drain();
        return accepted;
    }
    std::vector<std::string> controlTexts() const { return sentOn(TransportChannel::control); }
    uint64_t audioGeneration() {
        // The pipeline state is read under its own lock. The tests only compare two readings for
        // growth, so the value itself does not matter.
        std::lock_guard guard(sender->pipelineState().lock);
        return sender->pipelineState().audioGeneration;
    }
    // An encoder runs: a picture of the current capture generation for the admitted connection goes
    // into it rather than being dropped. The encoder may answer the picture before its slot is read, so
    // a picture it answered at once counts by the video frame it sent. Returns once nothing is left in it.
    bool encoderTakesPictures() {
        // Taken before the picture goes in, because the encoder may send its frame before the slot
        // can be read.
        const size_t framesBefore = videoFrameCount();
        bool held = false;
        onQueue(*sender, [&](SenderSession& s) {
            uint64_t generation;
            {
                // The lock covers only this read and is released before encodeFrame is called; it
                // is taken afresh for the pending count.
                std::lock_guard guard(s.pipelineState().lock);
                generation = s.pipelineState().captureGeneration;
            }
            // The picture carries the current capture generation and the admitted connection's, so
            // it is not dropped as outdated. If it is dropped, that is because no encoder takes
            // it.
            s.encodeFrame(PixelBuffer::allocate(64, 64, nullptr), 0, generation, kGeneration, FrameSubmitKind::live);
            std::lock_guard guard(s.pipelineState().lock);
            held = s.pipelineState().pendingEncodes > 0;
        });
        // Waits for the encoder to empty, so that a picture from this probe cannot disturb the
        // next step of a test.
        EXPECT_TRUE(drainUntil([&] {
            std::lock_guard guard(sender->pipelineState().lock);
            return sender->pipelineState().pendingEncodes == 0;
        })) << "the picture left the encoder";
        queue->drain();  // the encoder posts its frame before it gives the slot back
        // A slow encoder shows one pending picture, so `held` is true. A fast one may show none
        // pending, but the frame count has grown, say from 0 to 1. Without an encoder neither
        // happens.
        return held || videoFrameCount() > framesBefore;
    }
    size_t videoFrameCount() const {
        size_t count = 0;
        for (const auto& p : sentOn(TransportChannel::video)) count += p.rfind("{\"cap\":", 0) == 0;
        return count;
    }
};

TEST_F(PauseResume, PausingStopsTheStreamAndTellsTheReceiverOnce) {
    startStreaming(CaptureMode::mirror);
    // Shows that the probe succeeds before the pause; otherwise its failure afterwards would prove
    // nothing.
    ASSERT_TRUE(encoderTakesPictures());
    transport->sent.clear();
    const uint64_t audioBefore = audioGeneration();
    ASSERT_TRUE(pause());
    EXPECT_EQ(controlTexts(), std::vector<std::string>{R"({"type":"displayState","state":"paused"})"});
    // The size pins the exact bytes of the message: no spaces and no further fields.
    EXPECT_EQ(controlTexts()[0].size(), 40u);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::pausing, Phase::paused}));
    EXPECT_EQ(statuses, std::vector<std::string>{"Display paused"});
    EXPECT_EQ(stream->stops, 1);
    EXPECT_EQ(sender->captureStream(), nullptr);
    EXPECT_EQ(sender->captureDisplayID(), 0u);
    EXPECT_FALSE(encoderTakesPictures());
    EXPECT_GT(audioGeneration(), audioBefore);
    EXPECT_EQ(sender->readCaptureLifecycle().receiverDisplayState, DisplayState::paused);
    onQueue(*sender, [](SenderSession& s) { EXPECT_FALSE(s.isInputLive()); });

    // A second pause, and a resume that finds nothing paused, change nothing.
    EXPECT_FALSE(pause());
    EXPECT_EQ(controlTexts().size(), 1u);
    // Sets the phase by hand so that the resume finds a running session. It has to be refused
    // before any restart is asked for, which is why the script stays empty.
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(Phase::running); });
    EXPECT_FALSE(resume());
    EXPECT_TRUE(scripted->calls.empty());
}

TEST_F(PauseResume, RequestsInTheWrongPhaseAreIgnored) {
    struct Row {
        Phase phase;
        bool pauses;
        bool resumes;
    };
    // Each row starts a fresh stream, forces the phase and tries both requests. Only running and
    // recovering can be paused, and only paused can be resumed.
    for (const Row& row : {Row{Phase::running, true, false}, Row{Phase::recovering, true, false},
                           Row{Phase::pausing, false, false}, Row{Phase::paused, false, true},
                           Row{Phase::resuming, false, false}, Row{Phase::stopped, false, false}}) {
        SCOPED_TRACE(std::string(rawValue(row.phase)));
        startStreaming(CaptureMode::mirror);
        onQueue(*sender, [&](SenderSession& s) { s.setCaptureLifecyclePhase(row.phase); });
        mainActor.drain();
        transport->sent.clear();
        EXPECT_EQ(resume(), row.resumes);
        // The resume above may have moved the phase, so it is set again and the pause is judged
        // from the row's own phase.
        onQueue(*sender, [&](SenderSession& s) { s.setCaptureLifecyclePhase(row.phase); });
        EXPECT_EQ(pause(), row.pauses);
        // Only an accepted pause sends a control message. In the paused row the resume is
        // accepted, yet the count stays 0.
        EXPECT_EQ(controlTexts().size(), row.pauses ? 1u : 0u);
    }
}

TEST_F(PauseResume, APauseWithoutAStreamStillDropsEncoderAndSound) {
    startStreaming(CaptureMode::mirror);
    onQueue(*sender, [](SenderSession& s) {
        // The stream is taken from the session and stopped here, so the pause finds none to stop
        // and still has to drop the encoder and move the audio generation on.
        if (auto taken = s.takeCaptureStream()) taken->stopCapture();
    });
    const uint64_t audioBefore = audioGeneration();
    ASSERT_TRUE(pause());
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::paused);
    EXPECT_FALSE(encoderTakesPictures());
    EXPECT_GT(audioGeneration(), audioBefore);
}

TEST_F(PauseResume, AStopDuringThePausesStreamStopLeavesItStopped) {
    startStreaming(CaptureMode::mirror);
    // Runs inside the pause, while it stops the stream. The pause must look at the phase again
    // afterwards: writing paused over stopped would bring an ended session back.
    stream->onStop = [this] { sender->setCaptureLifecyclePhase(Phase::stopped); };
    ASSERT_TRUE(pause());
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::stopped);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(PauseResume, AnExtendResumeRestartsOnTheSameDisplayAtItsSize) {
    startStreaming(CaptureMode::extend);
    auto display = holdVirtualDisplay();
    ASSERT_TRUE(pause());
    ASSERT_TRUE(resume());
    EXPECT_EQ(phases.back(), Phase::resuming);
    // The capture may only be asked for once the display is listed, so at this point the script
    // holds the listing wait alone.
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
    EXPECT_EQ(scripted->calls[0].displayID, display->displayID());
    EXPECT_EQ(scripted->calls[0].pixels, (std::pair{1280, 800}));
    // Whether the wait still matters is worked out when asked: false here while the display is
    // current, true at the end of the test once the session has let it go.
    EXPECT_FALSE(scripted->calls[0].abandoned());
    // An answer without an error is a success; the drain then lets the session go on to the
    // capture.
    scripted->answer(0);
    queue->drain();
    ASSERT_EQ(scripted->kinds(), (std::vector<std::string>{"listing", "capture"}));
    EXPECT_EQ(scripted->calls[1].displayID, display->displayID());
    EXPECT_EQ(scripted->calls[1].pixels, (std::pair{1280, 800}));
    onQueue(*sender, [&](SenderSession&) { scripted->answer(1); });
    mainActor.drain();
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
    EXPECT_TRUE(sender->takeNeedsKeyframe());
    // The display the wait serves went away: the wait is moot.
    onQueue(*sender, [](SenderSession& s) { s.setVirtualDisplay(nullptr); });
    EXPECT_TRUE(scripted->calls[0].abandoned());
}

TEST_F(PauseResume, AnExtendResumeWithoutItsDisplayRetriesThenFallsBackToPaused) {
    startStreaming(CaptureMode::extend);
    int attempts = 0;
    onQueue(*sender, [&](SenderSession& s) {
        // Replaces the real attempt with one that counts itself and settles without restoring a
        // capture, so each one uses up a part of the budget.
        s.setCaptureRecoveryAttempt([&](SenderSession& session, int) {
            ++attempts;
            session.settleCaptureRecovery();
        });
    });
    ASSERT_TRUE(pause());
    // Removes the pause's own status, so that the failure text is the only one expected below.
    statuses.clear();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(resume());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("capture resume failed domain=SenderSession code=7: virtual display is unavailable while "
                       "resuming \u2014 retrying"),
              std::string::npos)
        << out;
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::resuming);
    EXPECT_EQ(sender->captureRecovery().budget().failedAttempts, 1);
    // Six steps are more than the four attempts that remain, so an attempt beyond the budget would
    // show up in the count.
    for (int i = 0; i < 6; ++i) queue->advance(3s);
    mainActor.drain();
    EXPECT_EQ(attempts, 4) << "the failed resume and four attempts use up the five";
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::paused);
    EXPECT_EQ(statuses, std::vector<std::string>{"Resume failed — try again"});
    // Without a display the resume fails before it asks for a listing, so no scripted call is
    // made.
    EXPECT_TRUE(scripted->calls.empty());

    // A new resume starts with the whole budget again.
    ASSERT_TRUE(resume());
    // The count is 1 and not 6: the budget was reset, and the missing display then failed this
    // resume at once.
    EXPECT_EQ(sender->captureRecovery().budget().failedAttempts, 1);
}

TEST_F(PauseResume, AMirrorResumeChoosesTheDisplayAgain) {
    startStreaming(CaptureMode::mirror);
    ASSERT_TRUE(pause());
    // A preset answer is given as soon as the call arrives; the empty optional means success. The
    // session is therefore running by the time resume returns.
    scripted->answers["mirror"] = std::nullopt;
    ASSERT_TRUE(resume());
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    // The pause cleared the captured display, so the restart has no display to prefer.
    EXPECT_EQ(scripted->calls[0].preferred, std::nullopt);
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
}

TEST_F(PauseResume, AFailedRestartIsRetriedByTheSessionsOwnRecoveryUntilItCommits) {
    startStreaming(CaptureMode::mirror);
    ASSERT_TRUE(pause());
    scripted->answers["mirror"] = Error{"the display listing did not answer", 13};
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(resume());
    // Attempt 2 falls due while the preset is still an error, so its path and its fallback both
    // fail. The preset is then changed, and the next step lets attempt 3 succeed. The numbers
    // start at 2 because the failed resume used up the first.
    queue->advance(3s);
    scripted->answers["mirror"] = std::nullopt;
    queue->advance(3s);
    mainActor.drain();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("capture resume failed domain=SenderSession code=13: the display listing did not answer \u2014 "
                       "retrying"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("capture reattach/rebuild attempt 2 failed domain=SenderSession code=13"), std::string::npos) << out;
    EXPECT_NE(out.find("capture recovery attempt 2 falling back to Mirror capture-pipeline rebuild"), std::string::npos)
        << out;
    EXPECT_NE(out.find("capture recovery attempt 3 succeeded mode=mirror"), std::string::npos) << out;
    // The resume, attempt 2 and its fallback, attempt 3.
    EXPECT_EQ(scripted->kinds(), (std::vector<std::string>{"mirror", "mirror", "mirror", "mirror"}));
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
}

}  // namespace
}  // namespace velkora::testing
