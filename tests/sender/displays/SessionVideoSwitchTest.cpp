// The video switch on a session: older devices keep their video, video off reaches the device and the
// owner, leaving Extend for video off lets the display go before video ends, and video on brings the
// capture back on the target the session's mode has (or hands a failure to capture recovery).
#include <gtest/gtest.h>

#include "displays/virtual/VirtualDisplay.h"
#include "sender/session/SenderSession.h"
#include "sender/media/MediaFixture.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/ScriptedCaptureRestarts.h"
#include "support/TabletDisplayParameters.h"

namespace velkora::testing {
namespace {

// Drives a real SenderSession through video off and on, with fakes for the displays, the virtual
// monitors and the capture restarts. Requests go in on the session, settle() runs the work they
// queue, and the result is read from the messages on the video channel, the log lines and the
// session's own state. A capture restart does not finish by itself: it waits in `scripted` until
// the test answers it by index on the session's queue, so the state between a request and its
// answer can be checked too.
const char kNoDisplayToMirror[] = "No display available to mirror \u2014 connect a display, or use Extend instead.";

struct SessionVideoSwitchTest : MediaFixture {
    SessionVideoSwitchTest() {
        // Member initializers run before this body, so `scripted` already exists. The session and
        // the test share the one object, which is how an answer given through `scripted` reaches
        // the waiting restart.
        restarts = scripted;
        log = [this](std::string_view line) { logs.emplace_back(line); };
    }
    std::vector<std::string> videoStates() const {
        std::vector<std::string> states;
        // The video channel carries frames as well, so the state messages are picked out by their
        // quoted type. The list covers everything sent so far, not just what came since the last
        // look.
        for (const auto& p : sentOn(TransportChannel::video))
            if (p.find("\"videoState\"") != std::string::npos) states.push_back(p);
        return states;
    }
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
    bool loggedStarting(const std::string& prefix) const {
        // rfind from position 0 can match only at the start of the line, so this is a prefix test.
        return std::any_of(logs.begin(), logs.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
    void settle() {
        // The queue goes first because its work hands status texts to the main actor. In the other
        // order a status would still be waiting when the test looks for it.
        queue->drain();
        mainActor.drain();
    }

    // A running Extend session on a 1366x768-point display, captured at `pixels` (none: never captured).
    std::shared_ptr<SenderSession> extendSession(std::optional<std::pair<int, int>> pixels) {
        displays.add(1, {0, 0, 1920, 1080}, true);
        auto sender = makeStreamingSender();
        auto display = VirtualDisplay::create(tabletDisplayParameters(1366, 768, 1366), sender.get(),
                                              {&monitors, &displays, &registry, nullptr, {}});
        // EXPECT because ASSERT_TRUE may be used only in functions that return void, and this one
        // returns the session.
        EXPECT_TRUE(display);
        onQueue(*sender, [&](SenderSession& s) {  // an Extend session, as the fixture's sessions are
            s.setVirtualDisplay(display);
            if (pixels) {
                // The size goes in both with the settings and as the stream's own, which gives the
                // session a known capture size to return to when video comes back.
                s.installCaptureStream(std::make_shared<FakeCaptureStream>(),
                                       DisplayCaptureSettings{60, false, pixels->first, pixels->second}, pixels->first,
                                       pixels->second);
                s.markCaptureRunning();
            } else {
                // The phase is running but no stream or size was ever installed, so a later video
                // on can derive the size only from the display: 1366x768 points at two pixels each
                // give 2732x1536.
                s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
            }
        });
        return sender;
    }

    FakeDisplayConfiguration displays;
    // Takes the address of `displays`, so it must stay declared after it: members are built in
    // this order and destroyed in reverse.
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    std::shared_ptr<ScriptedCaptureRestarts> scripted = std::make_shared<ScriptedCaptureRestarts>();
    std::vector<std::string> logs;
};

TEST_F(SessionVideoSwitchTest, AnOlderDeviceKeepsItsVideo) {
    // With 8 here the session takes the older device's path: the wish changes, the video state
    // does not.
    auto sender = makeStreamingSender({}, 8);
    sender->requestVideo(false);
    queue->drain();
    EXPECT_TRUE(sender->videoEnabled());
    EXPECT_FALSE(sender->desiredVideoEnabled()) << "the wish is kept for a later device";
    // Not even a state message goes out to such a device.
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(SessionVideoSwitchTest, VideoOffReachesTheDeviceAndTheOwner) {
    auto sender = makeStreamingSender();
    std::vector<std::string> statuses;
    sender->statusSink().onStatus = [&](const std::string& text) { statuses.push_back(text); };
    sender->requestVideo(false);
    settle();
    EXPECT_FALSE(sender->videoEnabled());
    ASSERT_EQ(videoStates().size(), 1u);
    EXPECT_NE(videoStates()[0].find("\"enabled\":false"), std::string::npos) << videoStates()[0];
    EXPECT_EQ(statuses, std::vector<std::string>{"Video off — controls remain connected"});
    // Again: only the state is repeated.
    sender->requestVideo(false);
    settle();
    EXPECT_EQ(videoStates().size(), 2u);
    EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(SessionVideoSwitchTest, LeavingExtendLetsTheDisplayGoBeforeVideoEndsEvenWhenNothingCanBeMirrored) {
    auto sender = extendSession(std::pair{2732, 1536});
    // Keeps the stream alive after the session lets go of it, so that its stop count can still be
    // read. The unchecked cast holds because extendSession installs a FakeCaptureStream.
    auto stream = std::static_pointer_cast<FakeCaptureStream>(sender->captureStream());
    int completions = 0;
    sender->switchToMirrorForVideoOff([&] { ++completions; });
    settle();

    // The mirror choice is asked with the Extend display and its stream gone and video still on.
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    EXPECT_FALSE(sender->currentVirtualDisplay());
    EXPECT_TRUE(registry.allDisplayIDs().empty());
    EXPECT_FALSE(monitors.made.back()->alive);
    EXPECT_EQ(stream->stops, 1);
    EXPECT_EQ(sender->mode(), CaptureMode::mirror);
    EXPECT_TRUE(sender->videoEnabled());
    // The completion belongs to the end of video, not to the loss of the display, so it has to
    // wait for the mirror answer.
    EXPECT_EQ(completions, 0);

    // The failed choice is only logged. Video off goes ahead and the completion runs, just as
    // after a success.
    onQueue(*sender, [&](SenderSession&) { scripted->answer(0, Error{kNoDisplayToMirror, 1}); });
    settle();
    EXPECT_TRUE(logged(std::string("Extend to Mirror transition failed before Video Off: ") + kNoDisplayToMirror));
    EXPECT_FALSE(sender->videoEnabled());
    EXPECT_FALSE(sender->desiredVideoEnabled());
    EXPECT_EQ(completions, 1);
    // One message in all: the device hears nothing about video until the transition is over.
    EXPECT_EQ(videoStates().size(), 1u);
}

TEST_F(SessionVideoSwitchTest, TheOwnersCaptureStopMovesAnExtendSessionToMirrorAndOnlyStopsAMirrorOne) {
    auto extend = extendSession(std::pair{2732, 1536});
    int completions = 0;
    // In Extend this takes the same way through Mirror as switchToMirrorForVideoOff and turns
    // video off itself. In Mirror, further down, it stops the stream and leaves the video state
    // alone.
    extend->stopCaptureForVideoOff([&] { ++completions; });
    settle();
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    EXPECT_FALSE(extend->currentVirtualDisplay());
    onQueue(*extend, [&](SenderSession&) { scripted->answer(0); });  // Mirror runs, then video goes
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(extend->mode(), CaptureMode::mirror);
    EXPECT_FALSE(extend->videoEnabled());
    EXPECT_FALSE(extend->captureStream()) << "without sound nothing keeps the new capture";

    SenderSettings mirrorSettings;
    mirrorSettings.mode = CaptureMode::mirror;
    auto mirror = makeStreamingSender(mirrorSettings);
    auto stream = std::make_shared<FakeCaptureStream>();
    onQueue(*mirror, [&](SenderSession& s) {
        s.installCaptureStream(stream, DisplayCaptureSettings{60, false, 64, 64}, 64, 64);
        s.markCaptureRunning();
    });
    mirror->stopCaptureForVideoOff([&] { ++completions; });
    settle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(stream->stops, 1);
    EXPECT_FALSE(mirror->captureStream());
    EXPECT_TRUE(mirror->videoEnabled()) << "the owner turns video off afterwards";
    // The single call is the Extend session's. The Mirror session needed no new choice of display.
    EXPECT_EQ(scripted->calls.size(), 1u);

    // A session that is gone still completes, so the owner's wait ends.
    auto gone = makeStreamingSender();
    onQueue(*gone, [](SenderSession& s) { s.stop(); });
    gone->stopCaptureForVideoOff([&] { ++completions; });
    // The test's reference goes before the queue is drained, so the completion must not depend on
    // the caller keeping the session alive.
    gone.reset();
    settle();
    EXPECT_EQ(completions, 3);
}

TEST_F(SessionVideoSwitchTest, VideoOnInExtendCapturesTheDisplayAgainAtTheSizeItHad) {
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> captured;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {"a known capture size is kept", std::pair{2048, 1152}, {2048, 1152}},
        {"never captured: two pixels per point", std::nullopt, {2732, 1536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The indices below count from this case's own restarts.
        scripted->calls.clear();
        auto sender = extendSession(c.captured);
        sender->requestVideo(false);
        settle();
        EXPECT_FALSE(sender->captureStream());
        sender->requestVideo(true);
        settle();
        ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
        EXPECT_EQ(scripted->calls[0].pixels, std::optional(std::pair{2732, 1536})) << "the display's own pixels";
        onQueue(*sender, [&](SenderSession&) { scripted->answer(0); });
        // The capture is asked for only once the listing has been answered. In the first case the
        // listing looks for 2732x1536, the display's pixels, while the capture asks for 2048x1152,
        // the size it had before.
        ASSERT_EQ(scripted->kinds(), (std::vector<std::string>{"listing", "capture"}));
        EXPECT_EQ(scripted->calls[1].pixels, std::optional(c.expected));
        onQueue(*sender, [&](SenderSession&) { scripted->answer(1); });
        EXPECT_TRUE(sender->captureStream());
        EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::running);
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(SessionVideoSwitchTest, AFailedVideoRestartRecoversOnlyWhileVideoIsWantedAndTheCaptureRuns) {
    const std::string missing = "video restart failed: virtual display is unavailable while enabling video "
                                "\u2014 entering capture recovery";
    struct Case {
        const char* name;
        bool removeDisplay;                              // video comes on in Extend without a display
        std::optional<CaptureLifecyclePhase> phaseAfter;  // set while the restart waits
        bool videoOffAgain;
        bool recovers;
        // The exact line, where the case pins one. Otherwise only the common prefix is checked,
        // and only when recovery is expected.
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"the display was removed", true, std::nullopt, false, true, missing},
        {"the listing gave up", false, std::nullopt, false, true, std::nullopt},
        {"video went off again", false, std::nullopt, true, false, std::nullopt},
        {"paused meanwhile", false, CaptureLifecyclePhase::paused, false, false, std::nullopt},
        {"pausing meanwhile", false, CaptureLifecyclePhase::pausing, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted->calls.clear();
        logs.clear();
        auto sender = extendSession(std::pair{2732, 1536});
        sender->requestVideo(false);
        settle();
        if (c.removeDisplay) onQueue(*sender, [](SenderSession& s) { s.setVirtualDisplay(nullptr); });
        sender->requestVideo(true);
        settle();
        // Without a display there is nothing to list: the restart has already failed and no call
        // waits for an answer.
        if (!c.removeDisplay) {
            ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
            if (c.phaseAfter) onQueue(*sender, [&](SenderSession& s) { s.setCaptureLifecyclePhase(*c.phaseAfter); });
            if (c.videoOffAgain) sender->requestVideo(false);
            // Lets the change take effect before the listing answers, so that the answer meets a
            // session that has moved on.
            settle();
            // The same failure in each of these cases. Whether it leads to recovery depends on
            // what the session wants and which phase it is in when the answer arrives.
            onQueue(*sender, [&](SenderSession&) { scripted->answer(0, Error{"display 7 not listed", 13}); });
            settle();
        }
        EXPECT_EQ(sender->captureRecoveryScheduled(), c.recovers);
        // A failure that no longer matters is dropped without a log line as well as without
        // recovery.
        EXPECT_EQ(loggedStarting("video restart failed: "), c.recovers);
        if (c.line) EXPECT_TRUE(logged(*c.line));
        if (c.recovers) EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::recovering);
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

}  // namespace
}  // namespace velkora::testing
