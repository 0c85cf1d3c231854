// Capture recovery attempts of a streaming session with scripted restarts: which path each mode takes,
// the one fallback after a failed path, the verdicts, and the console gate's dark screen.
#include <gtest/gtest.h>

#include "RestartFixture.h"
#include "sender/recovery/CaptureRecovery.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

// Takes the stream away from a session, lets the planned recovery attempt fall due on the manual
// clock, and checks the path it takes. The restarts are scripted: a call is recorded, and the
// test's answer or a preset one decides between success, a fallback and the next attempt. The log
// text serves as evidence next to the phase and the count of failed attempts. This first type
// stands in for the display's power state, so that a test can darken and light the screen at will.
struct SwitchedDisplayPower final : DisplayPower {
    bool displaysAsleep() override { return asleep; }
    int32_t promoteInteractiveWake() override { return 0; }
    // Read afresh on each question, so a test can change it while the session is running.
    bool asleep = false;
};

// The steps build on each other: startStreaming, loseStream, attemptFallsDue, then answer for the
// calls that the attempt made. Call indexes count from the last time the script was cleared.
struct RecoveryAttempt : RestartFixture {
    // The session lost its stream: it is recovering, and the first attempt is planned.
    void loseStream() {
        onQueue(*sender, [](SenderSession& s) {
            // The stream goes first, then the phase, then the plan, so the attempt is scheduled by
            // a session that is already recovering and holds no stream.
            if (auto taken = s.takeCaptureStream()) taken->stopCapture();
            s.setCaptureLifecyclePhase(Phase::recovering);
            s.scheduleCaptureRecovery();
        });
        mainActor.drain();
    }
    // Lets the planned attempt fall due; returns what was logged meanwhile.
    std::string attemptFallsDue() {
        ::testing::internal::CaptureStdout();
        // 3 s is enough for the first planned attempt to fall due. With nothing planned, the step
        // simply passes.
        queue->advance(3s);
        mainActor.drain();
        return ::testing::internal::GetCapturedStdout();
    }
    // Answers scripted call `index` on the session's queue; returns what was logged.
    std::string answer(size_t index, std::optional<Error> error = std::nullopt) {
        // Without an error the answer is a success. It is given on the session's queue, and what
        // the session logs in response is returned to the test.
        return logged([&](SenderSession&) { scripted->answer(index, error); });
    }
    // A successful recovery sets this back to 0, and a failed attempt raises it by one even if its
    // fallback failed as well.
    int failedAttempts() const { return sender->captureRecovery().budget().failedAttempts; }
    static bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

    // Has no effect until a test assigns it to displayPower, which has to happen before
    // startStreaming.
    std::shared_ptr<SwitchedDisplayPower> power = std::make_shared<SwitchedDisplayPower>();
};

TEST_F(RecoveryAttempt, EachModeTakesItsPathByWhetherItsTargetCanStillBeCaptured) {
    struct Row {
        const char* name;
        CaptureMode mode;
        uint32_t capturedDisplay;  // 0: none
        bool displayActive;        // display 1 as the desktop reports it
        bool virtualDisplay;       // the Extend session holds one
        std::string line;
        std::string firstCall;
        std::optional<uint32_t> preferred;  // of a Mirror restart
    };
    // The third row shows the rule for Mirror: display 1 was captured but is inactive, so the
    // attempt skips the listing wait and rebuilds at once, with display 1 still the preferred one.
    // With nothing captured there is no preference.
    const std::vector<Row> rows = {
        {"mirror, nothing captured", CaptureMode::mirror, 0, true, false,
         "mode=mirror path=rebuildMirrorPipeline targetAvailable=false", "mirror", std::nullopt},
        {"mirror, captured display usable", CaptureMode::mirror, 1, true, false,
         "mode=mirror path=reattachMirrorCapture targetAvailable=true", "listing", std::nullopt},
        {"mirror, captured display inactive", CaptureMode::mirror, 1, false, false,
         "mode=mirror path=rebuildMirrorPipeline targetAvailable=false", "mirror", 1u},
        {"extend, display usable", CaptureMode::extend, 0, true, true,
         "mode=extend path=reattachExtendCapture targetAvailable=true", "listing", std::nullopt},
        {"window", CaptureMode::window, 0, true, false, "mode=window path=reattachWindowCarrier targetAvailable=true",
         "window", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scripted->calls.clear();
        startStreaming(row.mode);
        // Set after the stream has started, so that the start itself still finds a usable display
        // and only the recovery sees the inactive one.
        displays.at(1).facts.isActive = row.displayActive;
        std::shared_ptr<VirtualDisplay> display;
        if (row.virtualDisplay) display = holdVirtualDisplay();
        // In the Extend row this is 0, and yet the session's virtual display is what the recovery
        // has to wait for. The usable target there comes from the display it holds.
        onQueue(*sender, [&](SenderSession& s) { s.setCaptureDisplayID(row.capturedDisplay); });
        loseStream();
        const std::string out = attemptFallsDue();
        EXPECT_TRUE(has(out, "capture recovery attempt 1/5 " + row.line)) << out;
        ASSERT_EQ(scripted->kinds(), std::vector<std::string>{row.firstCall});
        const auto& call = scripted->calls[0];
        if (row.firstCall == "mirror") EXPECT_EQ(call.preferred, row.preferred);
        if (row.firstCall == "listing") {
            // A resume waits for the display at its known size, whereas here any size will do, so
            // the wait carries no pixels.
            EXPECT_EQ(call.displayID, display ? display->displayID() : row.capturedDisplay);
            EXPECT_EQ(call.pixels, std::nullopt) << "a recovery waits for the display at any size";
        }
        // The rows share the script and the displays. A leftover call would shift the indexes, and
        // an inactive display would spoil the next row's start.
        scripted->calls.clear();
        displays.at(1).facts.isActive = true;
    }
}

TEST_F(RecoveryAttempt, AMirrorReattachMirrorsTheListedDisplayAndSettlesTheRecovery) {
    startStreaming(CaptureMode::mirror);
    // Gives the recovery a usable target, so it reattaches to display 1 instead of choosing a
    // display again.
    onQueue(*sender, [](SenderSession& s) { s.setCaptureDisplayID(1); });
    loseStream();
    attemptFallsDue();
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
    answer(0);
    ASSERT_EQ(scripted->kinds(), (std::vector<std::string>{"listing", "mirror"}));
    // The display just listed is passed on as the preferred one, so the mirror returns to it.
    EXPECT_EQ(scripted->calls[1].preferred, 1u);
    const std::string out = answer(1);
    EXPECT_TRUE(has(out, "capture recovery attempt 1 succeeded mode=mirror")) << out;
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
    EXPECT_EQ(failedAttempts(), 0);
    // Well past the delay of an attempt: if the success had not settled the recovery, a third call
    // would appear.
    queue->advance(10s);
    EXPECT_EQ(scripted->calls.size(), 2u) << "nothing more is planned";
}

TEST_F(RecoveryAttempt, AFailedPathFallsBackOnceByMode) {
    struct Row {
        const char* name;
        CaptureMode mode;
        bool stale;  // the Extend display is taken offline before the attempt looks at it
        std::vector<std::string> kinds;
        std::vector<std::string> lines;
        int failedAfter;
    };
    const std::string domain = "domain=SenderSession ";
    const std::vector<Row> rows = {
        {"mirror: the listing never shows the display", CaptureMode::mirror, false, {"listing", "mirror"},
         {"capture reattach/rebuild attempt 1 failed " + domain + "code=13: the display listing did not answer",
          "capture recovery attempt 1 falling back to Mirror capture-pipeline rebuild",
          "capture rebuild fallback failed " + domain + "code=1: still nothing"},
         1},
        {"window: the carrier twice", CaptureMode::window, false, {"window", "window"},
         {"capture reattach/rebuild attempt 1 failed " + domain + "code=21: no carrier",
          "capture rebuild fallback failed " + domain + "code=1: still nothing"},
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scripted->calls.clear();
        startStreaming(row.mode);
        // Makes the Mirror row begin with a listing wait for display 1. Its fallback then goes
        // straight to the mirror restart, so the two calls are of different kinds.
        onQueue(*sender, [](SenderSession& s) { s.setCaptureDisplayID(1); });
        loseStream();
        std::string out = attemptFallsDue();
        // Fails the attempt's first path. The fallback has to follow within the same attempt,
        // without the clock moving.
        out += answer(0, row.mode == CaptureMode::window ? Error{"no carrier", 21}
                                                          : Error{"the display listing did not answer", 13});
        ASSERT_EQ(scripted->kinds(), row.kinds) << out;
        if (row.mode == CaptureMode::mirror) EXPECT_EQ(scripted->calls[1].preferred, 1u);
        out += answer(1, Error{"still nothing", 1});
        for (const auto& line : row.lines) EXPECT_TRUE(has(out, line)) << line << "\n" << out;
        // Both modes fall back, as the two recorded calls show, but only Mirror writes a line
        // about it.
        EXPECT_EQ(has(out, "falling back to"), row.mode == CaptureMode::mirror) << "Window mode falls back silently";
        // The path and its fallback count as one failure together. Counting both would use up the
        // five attempts after three rounds.
        EXPECT_EQ(failedAttempts(), row.failedAfter);
        EXPECT_TRUE(sender->captureRecoveryScheduled()) << "the next attempt is planned";
        scripted->calls.clear();
    }
}

TEST_F(RecoveryAttempt, AStaleExtendDisplayIsNotWaitedForAndItsFallbackRebuildsIt) {
    startStreaming(CaptureMode::extend);
    auto display = holdVirtualDisplay();
    onQueue(*sender, [](SenderSession& s) { s.setLastHello(std::nullopt); });  // nothing to rebuild for
    loseStream();
    // Usable when the path is chosen, offline when the reattach looks again.
    bool first = true;
    // Runs on each reading of a display's facts and leaves other displays alone. The first reading
    // of the virtual display stays online, so the reattach path is chosen; from the second on it
    // is offline, which is what the reattach then finds.
    displays.onFacts = [&](DisplayID id, DisplayFacts& facts) {
        if (id != display->displayID()) return;
        if (!first) facts.isOnline = false;
        first = false;
    };
    const std::string out = attemptFallsDue();
    EXPECT_TRUE(has(out, "path=reattachExtendCapture targetAvailable=true")) << out;
    EXPECT_TRUE(has(out, "displayDebug: virtual display " + std::to_string(display->displayID()) +
                             " stale (stale(reason: \"online=false\")) \u2014 rebuilding"))
        << out;
    EXPECT_TRUE(has(out, "capture reattach/rebuild attempt 1 failed domain=SenderSession code=10: virtual display is "
                         "stale/offline"))
        << out;
    EXPECT_TRUE(has(out, "capture recovery attempt 1 falling back to Extend display-pipeline rebuild")) << out;
    // The reattach checks the display before it waits. Otherwise it would wait for a display that
    // is already offline.
    EXPECT_TRUE(scripted->calls.empty()) << "no listing wait for a stale display";
    EXPECT_EQ(failedAttempts(), 1) << "a fallback without a hello settles as a failure";
}

TEST_F(RecoveryAttempt, AnExtendReattachWhoseDisplayWasReplacedEndsWithoutAVerdict) {
    startStreaming(CaptureMode::extend);
    holdVirtualDisplay();
    loseStream();
    attemptFallsDue();
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
    // A second virtual display takes the place of the first, which makes the pending wait for the
    // old one moot.
    auto replacement = holdVirtualDisplay(800, 500);
    EXPECT_TRUE(scripted->calls[0].abandoned());
    // A cancellation is neither success nor failure: it logs no failed line, leaves the budget
    // alone and starts no fallback. Treating it as a failure would start a recovery against the
    // display that has just replaced the old one.
    const std::string out = answer(0, startCancelled("the display was replaced"));
    EXPECT_FALSE(has(out, "failed")) << out;
    EXPECT_EQ(failedAttempts(), 0);
    EXPECT_FALSE(sender->captureRecoveryScheduled()) << "a cancelled attempt plans nothing";
    EXPECT_EQ(scripted->calls.size(), 1u);
}

TEST_F(RecoveryAttempt, ARestartThatLosesToAPauseLogsNoSuccess) {
    startStreaming(CaptureMode::mirror);
    loseStream();
    attemptFallsDue();
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    // The restart commits, but a pause took the capture meanwhile.
    scripted->calls[0].session.reset();
    // The phase changes before the answer arrives. The session must therefore check it when the
    // restart reports success, and neither claim a recovery nor plan another attempt while paused.
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(Phase::paused); });
    const std::string out = answer(0);
    EXPECT_FALSE(has(out, "succeeded")) << out;
    EXPECT_FALSE(sender->captureRecoveryScheduled());
}

TEST_F(RecoveryAttempt, FiveFailedAttemptsEndTheSessionOnce) {
    startStreaming(CaptureMode::mirror);
    int disconnects = 0;
    sender->statusSink().onDisconnected = [&] { ++disconnects; };
    // Fails each mirror restart as soon as it is asked for, so an attempt and its fallback are
    // both over within one step of the clock.
    scripted->answers["mirror"] = Error{"nothing to mirror", 1};
    loseStream();
    std::string out;
    // More steps than the five attempts need, so a sixth attempt or a second end of the session
    // would be seen.
    for (int n = 0; n < 8; ++n) out += attemptFallsDue();
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(has(out, "capture recovery attempt " + std::to_string(n) + "/5 ")) << out;
    EXPECT_FALSE(has(out, "attempt 6/5")) << out;
    // Five attempts with two calls each, the path and its fallback, make 10.
    EXPECT_EQ(scripted->calls.size(), 10u) << "each attempt and its fallback";
    EXPECT_TRUE(has(out, "capture recovery failed 5x \u2014 ending session")) << out;
    EXPECT_EQ(statuses.back(), "Capture could not be restarted");
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::stopped);
    // The steps went on after the session ended, and the end is still reported only once.
    EXPECT_EQ(disconnects, 1);
}

TEST_F(RecoveryAttempt, ADarkScreenHoldsTheAttemptUntilItLightsAgain) {
    // The power source is set before the start, while the screen is still lit. It goes dark only
    // afterwards, so the start is not affected.
    displayPower = power;
    startStreaming(CaptureMode::mirror);
    power->asleep = true;
    loseStream();
    // Two steps in the dark, so that the session looks at the screen again and could repeat its
    // waiting line.
    std::string out = attemptFallsDue();
    out += attemptFallsDue();
    // The first and the last occurrence are at the same place only if the line comes once. They
    // would also be equal if it were missing, since both searches then return the same value; the
    // check after this one rules that out.
    EXPECT_EQ(out.find("capture down while the display sleeps or the screen is locked \u2014 waiting for the user "
                       "before retrying"),
              out.rfind("capture down while the display sleeps"))
        << "the waiting line comes once\n" << out;
    EXPECT_TRUE(has(out, "capture down while the display sleeps")) << out;
    EXPECT_TRUE(scripted->calls.empty());
    power->asleep = false;
    out = attemptFallsDue();
    EXPECT_TRUE(has(out, "console is back \u2014 resuming capture recovery")) << out;
    // Still attempt 1: waiting in the dark used nothing of the budget, so the session has all five
    // attempts once the screen is lit.
    EXPECT_TRUE(has(out, "capture recovery attempt 1/5 ")) << out;
    EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
}

}  // namespace
}  // namespace velkora::testing
