// A capture stream that stops by itself, and the encoder safety net, in a streaming session.
#include <gtest/gtest.h>

#include "sender/recovery/CaptureRecovery.h"
#include "sender/capture/CaptureStreamStopCodes.h"
#include "sender/video/VideoEncoder.h"
#include "sender/media/MediaFixture.h"
#include "support/FakeCapturePermissions.h"
#include "support/RecordingSessionHelpers.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

// Fixture for one session and its fake capture stream. The session's callbacks append to the
// vectors below, and the tests drain mainActor before they compare what was recorded, as stop()
// does for them.
struct StreamStop : MediaFixture {
    StreamStop() { prepare(); }
    // A fresh session streaming from a fresh stream at 60 frames a second, nothing reported yet.
    void prepare() {
        // May be called again inside a test: it replaces the session and the stream and empties
        // statuses and phases. attempts and userStops are left alone, so they add up over all the
        // rows of a looping test.
        sender = makeStreamingSender();
        stream = std::make_shared<FakeCaptureStream>();
        statuses.clear();
        sender->statusSink().onStatus = [this](const std::string& text) { statuses.push_back(text); };
        sender->statusSink().onCaptureStoppedByUser = [this] { ++userStops; };
        sender->statusSink().onCaptureLifecycleChanged = [this](Phase phase) { phases.push_back(phase); };
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(stream, DisplayCaptureSettings{60, false}, 64, 64);
            s.setCaptureLifecyclePhase(Phase::running);
            // The recorder takes the place of the recovery attempt, so an attempt only leaves its
            // number here and no capture is restarted.
            s.setCaptureRecoveryAttempt([this](SenderSession&, int attempt) { attempts.push_back(attempt); });
        });
        // Delivers the report of the running phase set above. It has to come before the clear, or
        // that report would turn up later among the phases a test compares.
        mainActor.drain();
        phases.clear();
    }
    // Reports a stop of `which`, which need not be the installed stream. The output is captured
    // across both the queue step and the mainActor drain, so lines logged in either are returned.
    std::string stop(std::shared_ptr<CaptureStream> which, Error error) {
        ::testing::internal::CaptureStdout();
        onQueue(*sender, [&](SenderSession& s) { s.handleCaptureStopped(which, error); });
        mainActor.drain();
        return ::testing::internal::GetCapturedStdout();
    }
    // Reads under the same lock that the last test takes to raise the generation.
    uint64_t generation() {
        std::lock_guard guard(sender->pipelineState().lock);
        return sender->pipelineState().captureGeneration;
    }
    // The encoder fails a whole streak (30 empty pictures) of capture generation `g` in one queue step;
    // `then` runs in that step after them, before the safety net the streak called for.
    void failStreak(uint64_t g, std::function<void(SenderSession&)> then = {}) {
        onQueue(*sender, [&](SenderSession& s) {
            for (int i = 0; i < 30; ++i) s.encodeFrame(PixelBuffer{}, i, g, kGeneration, FrameSubmitKind::live);
            if (then) then(s);
        });
    }

    std::shared_ptr<SenderSession> sender;
    std::shared_ptr<FakeCaptureStream> stream;
    std::vector<std::string> statuses;
    std::vector<Phase> phases;
    std::vector<int> attempts;
    int userStops = 0;
};

// On an unlocked console the user's stop is not a failure: the stream stays installed, no phase or
// status is reported and no recovery is started.
TEST_F(StreamStop, AUserStopOnAnUnlockedConsoleOnlyTellsTheOwner) {
    const std::string out = stop(stream, Error{"stopped by the user", kCaptureStoppedByUser});
    EXPECT_EQ(userStops, 1);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(out.find("unexpected"), std::string::npos) << out;
    EXPECT_EQ(sender->captureStream(), stream);
    // Gives a delayed recovery attempt ten seconds of queue time to turn up.
    queue->advance(10s);
    EXPECT_TRUE(attempts.empty());
}

// The first row uses the same stop code as the test above, but with the console locked it is
// treated like any failure: userStops stays 0 and recovery is scheduled.
TEST_F(StreamStop, AUserStopWhileLockedAndAFailureRecover) {
    struct Row {
        const char* name;
        bool locked;
        int code;
    };
    for (const Row& row : {Row{"user stop while locked", true, kCaptureStoppedByUser}, Row{"monitor gone", false, 5}}) {
        SCOPED_TRACE(row.name);
        // Each row needs its own session, because the stop of the row before left that one
        // recovering and without a stream.
        prepare();
        gate.set(row.locked ? ScreenPrivacy::locked : ScreenPrivacy::unlocked);
        const uint64_t before = generation();
        const std::string out = stop(stream, Error{"the display went away", row.code});
        EXPECT_EQ(userStops, 0);
        EXPECT_EQ(phases, std::vector<Phase>{Phase::recovering});
        EXPECT_EQ(statuses, std::vector<std::string>{"Capture stopped: the display went away"});
        EXPECT_NE(out.find("unexpected capture stream stop mode=extend domain=capture code=" + std::to_string(row.code) +
                           ": the display went away"),
                  std::string::npos)
            << out;
        // Work labelled with the old generation is stale from here on. The last test shows the
        // effect: a failure streak of an outdated generation is ignored.
        EXPECT_GT(generation(), before);
        EXPECT_EQ(sender->captureStream(), nullptr);
        EXPECT_TRUE(sender->captureRecoveryScheduled());
    }
}

// The displays are kept awake while the session streams; a stop that comes from the capture permission
// being withdrawn (or declined) lets them sleep, while recovery is still scheduled.
TEST_F(StreamStop, TheDisplaysStayAwakeWhileStreamingAndMaySleepOnceCaptureIsNotAllowed) {
    FakeCapturePermissions permitted;
    auto ledger = std::make_shared<RecordingDisplayAwakeLedger>();
    // Both fakes are set before prepare(), so that the session it makes is built with them; the
    // one the constructor made was built without.
    permissions = &permitted;
    displayAwake = ledger;
    prepare();
    ASSERT_FALSE(ledger->calls.empty());
    EXPECT_TRUE(ledger->calls.back().second) << "an admitted session streaming video";
    sender->requestVideo(false);
    queue->drain();
    EXPECT_FALSE(ledger->calls.back().second) << "video off";

    // Rows one and three differ only in the permission, rows two and three only in the stop code.
    // Either one is enough to let the displays sleep; code 5 with the permission in place is not.
    struct Row {
        const char* name;
        bool granted;
        int code;
        bool maySleep;
    };
    for (const Row& row : {Row{"permission withdrawn", false, 5, true}, Row{"capture declined", true, kCaptureNotPermitted, true},
                           Row{"monitor gone", true, 5, false}}) {
        SCOPED_TRACE(row.name);
        // The row before may have withdrawn the permission, so it is given back before the new
        // session starts and taken away only once that session streams.
        permitted.screenRecording = true;
        prepare();
        // Emptied after prepare(), so the last call checked below was made by the stop. In the
        // monitor row this means the stop sets the watch again, still to true.
        ledger->calls.clear();
        permitted.screenRecording = row.granted;
        const std::string out = stop(stream, Error{"the stream stopped", row.code});
        EXPECT_EQ(out.find("wakeDebug: Screen Sharing not allowed after the stop; display may sleep") != std::string::npos,
                  row.maySleep)
            << out;
        ASSERT_FALSE(ledger->calls.empty());
        EXPECT_EQ(ledger->calls.back().second, !row.maySleep);
        EXPECT_TRUE(sender->captureRecoveryScheduled());
    }
}

// Two stops that must be ignored: one from a stream the session does not hold, and one from its
// own stream while capture is paused.
TEST_F(StreamStop, AStreamAlreadyLetGoOrStoppedDuringAPauseChangesNothing) {
    stop(std::make_shared<FakeCaptureStream>(), Error{"replaced", 5});
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(Phase::paused); });
    mainActor.drain();
    // Drops the report of the pause itself. statuses is not emptied, so its check below covers
    // both stops.
    phases.clear();
    stop(stream, Error{"paused", 5});
    EXPECT_TRUE(phases.empty());
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(sender->captureRecoveryScheduled());
}

// The streak asks the stream to go from 60 to 30 frames a second. The encoder follows once the
// stream has answered, whether the answer is a success or an error.
TEST_F(StreamStop, TheSafetyNetStepsDownOnceThenRebuildsTheEncoderAtTheLowerRate) {
    onQueue(*sender, [](SenderSession& s) { ASSERT_TRUE(s.createEncoder(64, 64, 60).ok()); });
    const uint64_t g = generation();
    ::testing::internal::CaptureStdout();
    failStreak(g);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no successful frames after 30 attempts at 64x64@60 — recovering once at 30 FPS"),
              std::string::npos)
        << out;
    ASSERT_EQ(stream->updates.size(), 1u);
    EXPECT_EQ(stream->updates[0].targetFPS, 30);
    EXPECT_TRUE(sender->takeNeedsKeyframe());
    // The fake keeps the update open until this call answers it, here with a refusal. The session
    // handles the answer in the drain below, which is why the output is captured a second time
    // around it.
    stream->complete(Error{"reconfigure refused", 1});
    ::testing::internal::CaptureStdout();
    queue->drain();
    const std::string rebuilt = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(rebuilt.find("failure-streak SCK reconfigure failed: reconfigure refused"), std::string::npos);
    EXPECT_EQ(sender->captureTargetFPS(), 30) << "the encoder is rebuilt at the lower rate all the same";
    EXPECT_NE(rebuilt.find("encoder ready: 64x64@30 H.264"), std::string::npos) << rebuilt;
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
}

TEST_F(StreamStop, AtTheLowestRateTheSafetyNetEntersRecoveryAndAStaleRunDoesNothing) {
    onQueue(*sender, [&](SenderSession& s) {
        // Installed again at 1 frame a second, which leaves no lower rate to step down to, so the
        // safety net has to choose recovery.
        s.installCaptureStream(stream, DisplayCaptureSettings{1, false}, 64, 64);
        ASSERT_TRUE(s.createEncoder(64, 64, 1).ok());
    });
    // Read after the install above, so the streak carries the generation of this capture.
    const uint64_t g = generation();
    failStreak(g, [](SenderSession& s) {
        std::lock_guard guard(s.pipelineState().lock);
        ++s.pipelineState().captureGeneration;  // the capture moved on before the safety net ran
    });
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running) << "another generation: nothing";
    // The pipeline now stands at g + 1, so this streak belongs to the current capture and counts.
    failStreak(g + 1);
    mainActor.drain();
    EXPECT_EQ(phases, std::vector<Phase>{Phase::recovering});
    EXPECT_TRUE(sender->captureRecoveryScheduled());
    queue->advance(3s);
    EXPECT_TRUE(attempts.empty()) << "the stream still runs: the attempt waits for it to go";
}

}  // namespace
}  // namespace velkora::testing
