// A running session hears of display changes: topology generations, the Extend display's health check,
// the move to the main display, the Mirror wake, and the display sleep message for the receiver.
#include <gtest/gtest.h>

#include "RestartFixture.h"
#include "support/FakeShareableContentSource.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

// Tells one occurrence from several, which a plain find cannot; the tests use it where a line must
// be logged exactly once.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Both helpers return the text logged during their step, so a test can join or replace the pieces
// to choose which span of time it checks.
struct DisplayTopology : RestartFixture {
    // Advances the queue's clock by `by` with stdout captured.
    std::string advance(Duration by) {
        ::testing::internal::CaptureStdout();
        queue->advance(by);
        // Drained before the capture is closed, so that what the main actor prints for this span
        // is part of the returned text.
        mainActor.drain();
        return ::testing::internal::GetCapturedStdout();
    }
    // Reports the change without moving the clock. The health check runs later, so a test has to
    // call advance() to see its result.
    std::string change(const char* reason = "didChangeScreenParameters") {
        return logged([reason](SenderSession& s) { s.handleTopologyChange(reason); });
    }
};

// Two changes 100 ms apart each raise the generation, yet they share one health check.
TEST_F(DisplayTopology, ABurstOfChangesRunsOneHealthCheckThatSendsAStaleDisplayToRecovery) {
    startStreaming(CaptureMode::extend);
    auto display = holdVirtualDisplay();
    std::string out = change();
    out += advance(100ms);
    out += change();
    EXPECT_NE(out.find("displayDebug: topologyChanged reason=didChangeScreenParameters generation=1"), std::string::npos);
    EXPECT_NE(out.find("displayDebug: topologyChanged reason=didChangeScreenParameters generation=2"), std::string::npos);
    // The display turns inactive after both changes were reported, so the check must read its
    // state when it runs, not when the change arrives.
    displays.at(display->displayID()).facts.isActive = false;
    // Assigned rather than appended: the count below covers just the second in which the check
    // runs.
    out = advance(1s);
    EXPECT_EQ(count(out, "went stale"), 1u) << out;
    EXPECT_NE(out.find("displayDebug: extend virtual display " + std::to_string(display->displayID()) +
                       " went stale after didChangeScreenParameters (stale(reason: \""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("with no SCK error \u2014 forcing capture recovery"), std::string::npos) << out;
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::recovering);
    EXPECT_EQ(phases, std::vector<Phase>{Phase::recovering});
    EXPECT_EQ(stream->stops, 1);
    EXPECT_TRUE(sender->captureRecoveryScheduled());
}

// Each row makes the same display stale but takes away one condition for recovery: a running
// phase, or the display still being the session's own.
TEST_F(DisplayTopology, AStaleDisplayWhileNotRunningOrReplacedIsLeftAlone) {
    struct Row {
        const char* name;
        Phase phase;
        bool replaced;
    };
    for (const Row& row : {Row{"paused", Phase::paused, false}, Row{"replaced", Phase::running, true}}) {
        SCOPED_TRACE(row.name);
        startStreaming(CaptureMode::extend);
        auto display = holdVirtualDisplay();
        onQueue(*sender, [&](SenderSession& s) { s.setCaptureLifecyclePhase(row.phase); });
        displays.at(display->displayID()).facts.isActive = false;
        change();
        // Swapped between the change and its check, so the display that went stale is no longer
        // the one the session holds when the check runs.
        if (row.replaced) holdVirtualDisplay();
        const std::string out = advance(1s);
        EXPECT_EQ(out.find("went stale"), std::string::npos) << out;
        EXPECT_EQ(sender->readCaptureLifecycle().phase, row.phase);
        EXPECT_EQ(stream->stops, 0);
    }
}

TEST_F(DisplayTopology, WithoutAPhysicalDisplayTheExtendDisplayBecomesMain) {
    auto source = std::make_shared<FakeShareableContentSource>();
    // Put in place before streaming starts. Requests for the listing then stay in source->pending
    // until the test answers them.
    content = std::make_shared<ShareableContent>(source, *queue, [](std::string_view) {});
    startStreaming(CaptureMode::extend);
    auto display = holdVirtualDisplay(640, 400, true);
    // Leaves the virtual display with no physical one beside it, which is what triggers the move
    // to the origin.
    displays.remove(1);
    change();
    std::string out = advance(1s);
    const std::string id = std::to_string(display->displayID());
    EXPECT_EQ(count(out, "displayDebug: no usable physical display \u2014 repositioning VD " + id +
                             " to become main (origin 0,0)"),
              1u)
        << out;
    // The topology burst closes with what the capture listing shows, once it answers.
    EXPECT_EQ(count(out, "displayDebug: topologyDiag reason=didChangeScreenParameters"), 1u) << out;
    // The listing is asynchronous: the first diagnostic line appears without it, and the display
    // IDs follow once the request is answered.
    EXPECT_EQ(out.find("scShareableDisplayIDs"), std::string::npos) << out;
    ASSERT_EQ(source->pending.size(), 1u);
    ::testing::internal::CaptureStdout();
    source->answer(ShareableContentSnapshot{{MonitorDescription{.displayID = display->displayID()}}, {}});
    queue->drain();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "displayDebug: topologyDiag scShareableDisplayIDs=[" + id + "]"), 1u) << out;
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running) << "the display itself stays usable";
    advance(3s);  // the display's upkeep moves it
    EXPECT_EQ(displays.facts(display->displayID()).bounds.x, 0);
}

TEST_F(DisplayTopology, MirrorRebuildsItsCaptureOnlyAfterAWake) {
    startStreaming(CaptureMode::mirror);
    std::string out = change();
    // Two seconds is well beyond the 0.75 s a wake needs, so the missing wakeCapture line means no
    // rebuild was planned, not that it is still to come.
    out += advance(2s);
    EXPECT_NE(out.find("topologyChanged reason=didChangeScreenParameters generation=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("wakeCapture:"), std::string::npos) << out;
    out = logged([](SenderSession& s) { s.handleScreensDidWake(); });
    // 500 ms falls short of the 0.75 s delay and the further 250 ms below reaches it, so the two
    // steps together pin the delay down.
    out += advance(500ms);
    // A wake counts as a topology change too and continues the same generation counter.
    EXPECT_NE(out.find("topologyChanged reason=screensDidWake generation=2"), std::string::npos) << out;
    EXPECT_EQ(out.find("wakeCapture: begin"), std::string::npos) << "0.75 s later";
    out = advance(250ms);
    EXPECT_NE(out.find("wakeCapture: begin reason=screensDidWake"), std::string::npos) << out;
}

TEST_F(DisplayTopology, TheReceiverHearsOfDisplaySleepOnlyOnceAdmitted) {
    startStreaming(CaptureMode::extend);
    std::string out = logged([](SenderSession& s) { s.handleScreensDidSleep(); });
    // Compares the whole list, so a repeated or additional control message would fail as well.
    EXPECT_EQ(sentOn(TransportChannel::control), std::vector<std::string>{R"({"type":"macDisplaySleep","asleep":true})"});
    EXPECT_NE(out.find("hostPower: receiver told displayAsleep=true"), std::string::npos) << out;
    transport->sent.clear();
    // The device comes back on a new connection and has not said hello yet.
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    transport->sent.clear();
    // The same call as before, now with a connection but no admitted device, so nothing may be
    // sent.
    logged([](SenderSession& s) { s.handleScreensDidSleep(); });
    EXPECT_TRUE(transport->sent.empty());
    // The device is admitted before the stop, so the silence checked below comes from the stopped
    // session and not from a missing hello.
    onQueue(*sender, [this](SenderSession& s) {
        admitDevice(s, kGeneration + 1, saidHello, "PEER");
        s.stop();
    });
    // Drops whatever the admission and the stop sent, leaving the list to show the wake alone.
    transport->sent.clear();
    out = logged([](SenderSession& s) { s.handleScreensDidWake(); });
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_EQ(out.find("topologyChanged"), std::string::npos) << "a stopped session hears nothing";
}

}  // namespace
}  // namespace velkora::testing
