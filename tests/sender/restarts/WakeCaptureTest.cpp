// The Mirror capture rebuilt after a wake: one run at a time, the display chosen again, and the endings
// that hand over to capture recovery or do not.
#include <gtest/gtest.h>

#include "RestartFixture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;
using Listed = CaptureRestartPaths::ListedDisplay;

// Three displays are scripted as the listing a wake run chooses from. `wake` reports a topology
// change on the session's queue, moves the fake time on and returns everything logged meanwhile. A
// capture start the run asks for is either settled from `scripted->answers` or stays in
// `scripted->calls` until a test answers it. Tests judge a run by its log lines, the recorded
// calls and the lifecycle phase it leaves behind.
struct WakeCapture : RestartFixture {
    WakeCapture() {
        // The main display second, and one of the program's own displays first.
        scripted->listing = std::vector<Listed>{
            Listed{MonitorDescription{70, "Velkora — Tablet", false, {1920, 0, 1280, 800}, {1920, 0, 1280, 800}},
                   "00005043-0000-4F53-0000-00000000002A", true},
            Listed{MonitorDescription{71, "HDMI-1", false, {3200, 0, 1024, 768}, {3200, 0, 1024, 768}}, std::nullopt, false},
            Listed{MonitorDescription{72, "DP-1", true, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}}, std::nullopt, false}};
    }
    void start() {
        startStreaming(CaptureMode::mirror);
    }
    // Asks for a wake capture and lets it run.
    std::string wake(const char* reason = "screensDidWake") {
        ::testing::internal::CaptureStdout();
        onQueue(*sender, [reason](SenderSession& s) { s.handleTopologyChange(reason); });
        // Work the session put off on its queue runs as this fake time passes, so stdout has to
        // stay captured until after it and after the main actor's share.
        queue->advance(1s);
        mainActor.drain();
        return ::testing::internal::GetCapturedStdout();
    }
};

// No display is stored here, so the choice is automatic: 70 is the program's own and passed over,
// and 71 is taken as the next in the listing, although 72 is the main display.
TEST_F(WakeCapture, TheAutomaticChoiceSkipsOurDisplaysAndStartsForTheLiveSession) {
    start();
    const std::string out = wake();
    for (const char* line :
         {"wakeCapture: begin reason=screensDidWake", "wakeCapture: oldStreamPresent=true", "wakeCapture: oldStreamStopped",
          "wakeCapture: shareableContentResult displayCount=3",
          " id=70 name=Velkora — Tablet logical=1280x800 pixel=1280x800 main=false",
          "wakeCapture: display uuid=unknown id=72 name=DP-1 logical=1920x1080 pixel=1920x1080 main=true",
          "wakeCapture: selectedUUID=none(Auto) lockScreenView=false", "wakeCapture: resolvedDisplay id=71",
          "wakeCapture: contentFilterCreated", "wakeCapture: startCaptureRequested"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(stream->stops, 1);
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"capture"});
    EXPECT_EQ(scripted->calls[0].displayID, 71u);
    EXPECT_EQ(scripted->calls[0].expectedGeneration, kGeneration);
    // The requested start stays open until it is answered; an answer without an error is what
    // makes the run log success.
    const std::string done = logged([&](SenderSession&) { scripted->answer(0); });
    EXPECT_NE(done.find("wakeCapture: startCaptureSucceeded"), std::string::npos) << done;
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
}

// The listing is the same as for the automatic choice, but the live lock screen view turns the
// result from 71 to 72, the display marked main.
TEST_F(WakeCapture, WithTheLockScreenViewLiveTheMainDisplayIsChosen) {
    start();
    showLockScreen();
    const std::string out = wake();
    EXPECT_NE(out.find("wakeCapture: selectedUUID=none(Auto) lockScreenView=true"), std::string::npos) << out;
    EXPECT_NE(out.find("wakeCapture: resolvedDisplay id=72"), std::string::npos) << out;
}

TEST_F(WakeCapture, EndingsThatEnterRecoveryAndThoseThatDoNot) {
    struct Row {
        const char* name;
        std::optional<std::string> storedUUID;
        bool admitted;
        std::optional<Error> start;
        const char* last;
        bool recovery;
    };
    // A missing display and a failed start leave the session recovering with a recovery scheduled.
    // A session without an admitted device, or a start overtaken by a newer one, leaves the phase
    // at running, since there is nothing for recovery to bring back.
    const Row rows[] = {
        {"stored display not listed", "0000-GONE", true, std::nullopt, "wakeCapture: displayNotFound uuid=0000-GONE", true},
        {"not admitted", std::nullopt, false, std::nullopt, "wakeCapture: noLiveSession", false},
        {"start failed", std::nullopt, true, Error{"the monitor went away", 5},
         "wakeCapture: startCaptureFailed error=the monitor went away", true},
        {"start superseded", std::nullopt, true, Error{"cancelled: newer start", ECANCELED},
         "wakeCapture: startCaptureSuperseded", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        baseSettings.mirrorDisplayUUID = row.storedUUID;
        // The script is shared by all rows, so an open call or a preset answer of the row before
        // would otherwise decide this one.
        scripted->calls.clear();
        scripted->answers.clear();
        if (row.start) scripted->answers["capture"] = row.start;
        start();
        // The admission is withdrawn only after streaming began, so the wake finds a running
        // capture but no live session to start for.
        if (!row.admitted)
            onQueue(*sender, [](SenderSession& s) {
                answerDeviceInvitation(s, "cancelled");
            });
        const std::string out = wake();
        EXPECT_NE(out.find(row.last), std::string::npos) << out;
        EXPECT_EQ(sender->readCaptureLifecycle().phase, row.recovery ? Phase::recovering : Phase::running);
        EXPECT_EQ(sender->captureRecoveryScheduled(), row.recovery);
        // The run is over: a new wake runs again.
        const std::string again = wake();
        // An ending that left the run marked as going would show here as a coalesced request
        // instead of a new beginning.
        EXPECT_NE(again.find("wakeCapture: begin"), std::string::npos) << again;
        EXPECT_EQ(again.find("coalesced"), std::string::npos) << again;
    }
}

TEST_F(WakeCapture, ASecondRequestWhileOneWaitsOrRunsIsCoalesced) {
    start();
    scripted->listing.reset();  // the listing does not answer: the run stays going
    std::string out = logged([](SenderSession& s) {
        s.handleTopologyChange("screensDidWake");
        s.handleTopologyChange("screensDidWake");
    });
    EXPECT_NE(out.find("wakeCapture: coalesced duplicate reason=screensDidWake"), std::string::npos) << out;
    out = wake();
    EXPECT_NE(out.find("wakeCapture: coalesced duplicate reason=screensDidWake"), std::string::npos) << out;
    // Three requests were made, two in the first step and one by `wake`, yet the displays were
    // listed once.
    EXPECT_EQ(scripted->listingRequests.size(), 1u);
}

// The same topology change and the same queue time that start a run in Mirror mode leave no wake
// line at all in these two modes.
TEST_F(WakeCapture, ExtendAndWindowSessionsRunNone) {
    for (CaptureMode mode : {CaptureMode::extend, CaptureMode::window}) {
        startStreaming(mode);
        const std::string out = wake();
        EXPECT_EQ(out.find("wakeCapture:"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace velkora::testing
