// A device coming back on a new connection is admitted again; a capture that was not streaming then is
// brought back by the phase it was left in, or left to a Window-mode start still waiting for its display;
// a Window-mode session starts its workspace afresh for the new connection.
#include <gtest/gtest.h>

#include <cerrno>

#include "displays/virtual/VirtualDisplay.h"
#include "sender/session/SenderSession.h"
#include "sender/control/DeviceSessionHarness.h"
#include "support/FakeCaptureStream.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/ScriptedCaptureRestarts.h"
#include "support/TabletDisplayParameters.h"

namespace velkora::testing {
namespace {

// Drives a session over a manual queue through a first admission, a replaced connection and a
// second hello, then reads what the re-admission did from the log lines, the lifecycle phase and
// two recorders. Capture restarts land in the scripted paths, where they stay unanswered until a
// test answers them, and Window-mode starts land in modeStarts. Session code runs in jobs that
// onQueue posts and drains, so state is set on the queue and checked once it is empty. Logs and
// recorders belong to the fixture, so tests that make several sessions clear them or count from an
// index.
struct ReadmissionRecovery : HelloAdmission {
    // SessionHarness::makeSender copies restarts into the session's environment, so the scripted
    // paths must be in place before a session is made. Member initialisers run before this body,
    // so scripted already exists here.
    ReadmissionRecovery() { restarts = scripted; }

    // A device of protocol 20 accepts by saying hello: admitted on generation 1, where its capture ran
    // (no stream is left when the test does not install one).
    std::shared_ptr<SenderSession> admittedSession() {
        auto sender = makeDeviceSession();
        hello(*sender, R"(,"id":"device-1","pv":20)");
        EXPECT_TRUE(logged("sessionInvite: admitted generation=1 first=true"));
        // Only the phase is set and no stream is installed, so the session believes it is
        // capturing while captureStream() is empty. That is the state a re-admission has to
        // repair.
        onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running); });
        return sender;
    }
    // The connection is replaced and the device says hello again on it.
    void reconnect(SenderSession& sender) {
        // The new connection must be adopted before the hello: the hello is what gets the device
        // admitted, and it has to count for generation 2.
        onQueue(sender, [](SenderSession& s) { s.transportDidConnect(); });
        hello(sender, R"(,"id":"device-1","pv":20)");
        queue->drain();
    }
    // Compares whole lines, not fragments, so a changed word in a log message turns an EXPECT_TRUE
    // into a failure but lets an EXPECT_FALSE pass unnoticed.
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

    // Kept under its concrete type next to the base pointer restarts, so that tests can read the
    // recorded calls and answer them by index.
    std::shared_ptr<ScriptedCaptureRestarts> scripted = std::make_shared<ScriptedCaptureRestarts>();
};

TEST_F(ReadmissionRecovery, TheCaptureComesBackByThePhaseItWasLeftIn) {
    struct Case {
        const char* name;
        CaptureLifecyclePhase phase;
        bool videoEnabled;
        std::vector<std::string> restartsMade;
        bool recoveryPlanned;
    };
    // Running with video on asks for one "mirror" restart, but with video off and no audio there
    // is nothing to bring back. Recovering makes no restart itself and has a recovery scheduled
    // instead. Pausing, paused and stopped lead to neither.
    const Case cases[] = {
        {"running", CaptureLifecyclePhase::running, true, {"mirror"}, false},
        {"running with video off and no audio", CaptureLifecyclePhase::running, false, {}, false},
        {"resuming", CaptureLifecyclePhase::resuming, true, {"mirror"}, false},
        {"recovering", CaptureLifecyclePhase::recovering, true, {}, true},
        {"pausing", CaptureLifecyclePhase::pausing, true, {}, false},
        {"paused", CaptureLifecyclePhase::paused, true, {}, false},
        {"stopped", CaptureLifecyclePhase::stopped, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted->calls.clear();
        logs.clear();
        auto sender = admittedSession();
        if (!c.videoEnabled) sender->requestVideo(false);  // the owner's switch
        // Set after the video switch, so the reconnect finds the row's phase whatever the switch
        // did to it.
        onQueue(*sender, [&](SenderSession& s) { s.setCaptureLifecyclePhase(c.phase); });
        reconnect(*sender);
        EXPECT_TRUE(logged("sessionInvite: admitted generation=2 first=false"));
        EXPECT_EQ(scripted->kinds(), c.restartsMade);
        EXPECT_EQ(sender->captureRecoveryScheduled(), c.recoveryPlanned);
        // The rows share one queue, so this session is ended before the next row makes its own.
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(ReadmissionRecovery, ALiveStreamIsKeptAndTheFirstAdmissionRecoversNothing) {
    auto sender = admittedSession();
    EXPECT_TRUE(scripted->calls.empty()) << "the start-up starts the first capture";
    auto stream = std::make_shared<FakeCaptureStream>();
    // Installing the stream and marking the capture running happen in one job, so no other queued
    // work sees the stream without its phase.
    onQueue(*sender, [&](SenderSession& s) {
        s.installCaptureStream(stream, DisplayCaptureSettings{60, false, 64, 64}, 64, 64);
        s.markCaptureRunning();
    });
    reconnect(*sender);
    EXPECT_TRUE(logged("sessionInvite: admitted generation=2 first=false"));
    EXPECT_TRUE(scripted->calls.empty());
    // Compares pointers: the very same stream must survive, not an equal one put in its place.
    EXPECT_EQ(sender->captureStream(), stream);
}

TEST_F(ReadmissionRecovery, ARestartThatFailsHandsOverToCaptureRecovery) {
    auto sender = admittedSession();
    reconnect(*sender);
    // Asserted rather than expected, because the next step answers call 0 and needs it to exist.
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    onQueue(*sender, [&](SenderSession&) { scripted->answer(0, Error{"no display to mirror", 1}); });
    EXPECT_TRUE(logged("video restart failed: no display to mirror \u2014 entering capture recovery"));
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::recovering);
    EXPECT_TRUE(sender->captureRecoveryScheduled());

    // Once the capture runs again, a further re-admission keeps it.
    auto healthy = admittedSession();
    reconnect(*healthy);
    // The first session's restart is still in the list. With that one call at 0, this session's is
    // at 1, and the size must still be 2 after the last reconnect.
    const size_t index = scripted->calls.size() - 1;
    // Answering without an error counts as a successful restart, which leaves the session with a
    // stream and back in the running phase.
    onQueue(*healthy, [&](SenderSession&) { scripted->answer(index); });
    EXPECT_TRUE(healthy->captureStream());
    EXPECT_EQ(healthy->readCaptureLifecycle().phase, CaptureLifecyclePhase::running);
    reconnect(*healthy);
    EXPECT_EQ(scripted->calls.size(), index + 1);
}

TEST_F(ReadmissionRecovery, AWindowStartWaitingForItsDisplayRunsTheRecoveryOnceWhenItEnds) {
    auto sender = admittedSession();
    // Stands in for a Window-mode start that has not got its display yet. While the wait is open
    // the re-admission only logs that it leaves the recovery to that start.
    onQueue(*sender, [](SenderSession& s) { s.workspace().beginStartWait(); });
    reconnect(*sender);
    EXPECT_TRUE(logged("displayDebug: windowReadiness readmission recovery left to the waiting start"));
    EXPECT_TRUE(scripted->calls.empty());

    onQueue(*sender, [](SenderSession& s) { s.workspace().endStartWait(); });
    EXPECT_FALSE(sender->workspace().startAwaitingDisplay());
    EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    // Ending the wait a second time must find no deferred recovery left, so the count stays at the
    // one mirror restart made above.
    onQueue(*sender, [](SenderSession& s) { s.workspace().endStartWait(); });
    EXPECT_EQ(scripted->calls.size(), 1u) << "a deferred recovery runs once";
}

// The workspace goes with the connection it served: a device that comes back to a Window-mode session,
// maybe as a new process of it that knows nothing of the old tiles, gets Window mode started afresh on
// the new connection, with the old carrier let go even while it still streams; a capture the owner
// paused, or a start still waiting for its display, is left as it is.
TEST_F(ReadmissionRecovery, AWindowModeSessionStartsWindowModeAfreshForTheNewConnection) {
    struct Case {
        const char* name;
        CaptureLifecyclePhase phase;
        bool liveCarrier;
        bool startWaiting;
        std::vector<std::string> startsMade;
        int carrierStops;
    };
    const Case cases[] = {
        {"running, carrier still streaming", CaptureLifecyclePhase::running, true, false, {"window:2"}, 1},
        {"running, no carrier", CaptureLifecyclePhase::running, false, false, {"window:2"}, 0},
        {"resuming", CaptureLifecyclePhase::resuming, false, false, {"window:2"}, 0},
        {"paused by the owner", CaptureLifecyclePhase::paused, true, false, {}, 0},
        {"a start waiting for its display", CaptureLifecyclePhase::running, false, true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        modeStarts->starts.clear();
        auto sender = makeDeviceSession({}, CaptureMode::window);
        hello(*sender, R"(,"id":"device-1","pv":20,"ws":2)");
        ASSERT_TRUE(logged("sessionInvite: admitted generation=1 first=true"));
        // Made for every row, installed or not, so that its stop count can be read as 0 where no
        // carrier was live.
        auto carrier = std::make_shared<FakeCaptureStream>();
        onQueue(*sender, [&](SenderSession& s) {
            if (c.liveCarrier) {
                s.installCaptureStream(carrier, DisplayCaptureSettings{60, false, 64, 64}, 64, 64);
                s.markCaptureRunning();
            }
            // Comes after markCaptureRunning so that the paused row keeps its live stream but not
            // the running phase.
            s.setCaptureLifecyclePhase(c.phase);
            if (c.startWaiting) s.workspace().beginStartWait();
        });
        // Spelled out instead of calling reconnect(), whose hello lacks the "ws" field that this
        // device sends.
        onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
        hello(*sender, R"(,"id":"device-1","pv":20,"ws":2)");
        queue->drain();
        EXPECT_TRUE(logged("sessionInvite: admitted generation=2 first=false"));
        EXPECT_EQ(modeStarts->starts, c.startsMade);
        // Read before the session is stopped below, so that the count covers the re-admission
        // alone.
        EXPECT_EQ(carrier->stops, c.carrierStops);
        EXPECT_TRUE(scripted->calls.empty()) << "the carrier alone was restarted";
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(ReadmissionRecovery, AWindowModeStartThatFailsOnTheNewConnectionHandsOverToCaptureRecovery) {
    auto sender = makeDeviceSession({}, CaptureMode::window);
    hello(*sender, R"(,"id":"device-1","pv":20,"ws":2)");
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running); });
    // Set only after the first admission, so the error meets the start made for the new
    // connection.
    modeStarts->windowError = Error{"no display to carry the workspace", 21};
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    hello(*sender, R"(,"id":"device-1","pv":20,"ws":2)");
    queue->drain();
    // The list was not cleared after the first admission, so a single entry also shows that the
    // first admission started nothing. The failed start is recorded as well.
    EXPECT_EQ(modeStarts->starts, std::vector<std::string>{"window:2"});
    EXPECT_TRUE(logged("workspace: Window mode did not start again: no display to carry the workspace \u2014 entering capture recovery"));
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::recovering);
    EXPECT_TRUE(sender->captureRecoveryScheduled());
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
}

TEST_F(ReadmissionRecovery, TheDeviceTurningBeforeItIsAdmittedAgainRebuildsTheExtendDisplayOnAdmission) {
    // The display is given the addresses of these three. Locals are destroyed in reverse order, so
    // declaring them before sender keeps them alive until the test has let go of the session.
    FakeDisplayConfiguration displays;
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    auto sender = makeDeviceSession({}, CaptureMode::extend);
    hello(*sender);
    // Looks up the invitation's id at each call, so the second call answers the invitation that
    // stands after the reconnect.
    const auto accept = [&] {
        const std::string id = sender->admission().invitation().id;
        onQueue(*sender, [&](SenderSession& s) {
            s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":"accepted"})");
        });
    };
    accept();
    ASSERT_TRUE(logged("sessionInvite: admitted generation=1 first=true"));
    auto display = VirtualDisplay::create(tabletDisplayParameters(1024, 768, 1024), sender.get(),
                                          {&monitors, &displays, &registry, nullptr, {}});
    ASSERT_TRUE(display);
    onQueue(*sender, [&](SenderSession& s) {
        s.setVirtualDisplay(display);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    });
    // Drops the test's own reference, so that it does not keep the old display alive once the
    // session replaces it.
    display.reset();

    // The device comes back turned; until it accepts the new invitation its display is not rebuilt.
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    onQueue(*sender, [](SenderSession& s) {
        s.handleControlMessage(R"({"type":"hello","pixelsWide":1536,"pixelsHigh":2048,"scale":2,"id":"device-1","pv":23})");
    });
    // Means something only together with the same text being found after accept(), which proves
    // that this is the exact line logged.
    EXPECT_FALSE(logged("reconfiguring for 1536x2048"));
    accept();
    EXPECT_TRUE(logged("sessionInvite: admitted generation=2 first=false"));
    EXPECT_TRUE(logged("reconfiguring for 1536x2048"));
    EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"listing"}) << "the resized display is waited for";
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    // The listing request is still open when the session stops. Answering it with ECANCELED closes
    // it, and its completion then meets a stopped session.
    onQueue(*sender, [&](SenderSession&) { scripted->answer(0, Error{"the session stopped", ECANCELED}); });
}

}  // namespace
}  // namespace velkora::testing
