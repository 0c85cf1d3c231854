// The queue half of a capture start: it goes ahead only for the admitted, application-ready session and
// not beside a live stream, and with video and sound both off it keeps the session running without a
// stream and tells the receiver its state.
#include <gtest/gtest.h>

#include <cerrno>

#include "sender/start/CaptureStartPreparation.h"
#include "sender/control/DeviceSessionHarness.h"
#include "support/FakeCaptureStream.h"
#include "support/FakePointerScreen.h"

namespace velkora::testing {
namespace {

// Runs only the queue half of a start, with display 42 at 1280 by 800, so the tests can look at
// the decision itself without a capture being made.
struct Preparation : HelloAdmission {
    Result<CaptureStartPreparation> prepare(SenderSession& sender, std::optional<uint64_t> expected) {
        // Filled in by reference from the queue and dereferenced at the end, so `onQueue` has to
        // have run the lambda before it returns.
        std::optional<Result<CaptureStartPreparation>> made;
        onQueue(sender, [&](SenderSession& s) {
            made = captureStart::prepare(*s.captureStartReach()(), defaults, 42, 1280, 800, expected);
        });
        return std::move(*made);
    }
};

TEST_F(Preparation, OnlyTheAdmittedSessionOfTheExpectedGenerationMayStart) {
    struct Case {
        const char* name;
        bool admitted;
        // No value means the caller expects no particular generation. That alone does not let a
        // session through: the last case passes none and is still refused, because it was never
        // admitted.
        std::optional<uint64_t> expected;
        std::string staleLine;  // empty: the start goes ahead
    } cases[] = {
        {"current session", true, std::nullopt, ""},
        {"its own generation", true, 1, ""},
        {"a stale generation", true, 5, "sessionDebug: ignored stale capture start generation=5"},
        {"not admitted", false, std::nullopt, "sessionDebug: ignored stale capture start generation=none"},
    };
    for (const auto& c : cases) {
        // Each refused case counts its log line exactly once, so lines from earlier cases have to
        // go.
        logs.clear();
        auto sender = c.admitted ? admittedSession() : makeDeviceSession();
        auto made = prepare(*sender, c.expected);
        if (c.staleLine.empty()) {
            ASSERT_TRUE(made.ok()) << c.name;
            const auto& plan = std::get<CaptureStartPlan>(*made);
            // A freshly admitted session is generation 1, which is why an expected 1 passes and an
            // expected 5 is stale.
            EXPECT_EQ(plan.sessionGeneration, 1u) << c.name;
            EXPECT_EQ(plan.displayID, 42u);
            EXPECT_EQ(plan.capture.pixelsWide, 1280);
            EXPECT_EQ(plan.capture.pixelsHigh, 800);
            EXPECT_FALSE(plan.capture.showsCursor) << "the device draws the cursor itself";
            EXPECT_FALSE(plan.capture.capturesAudio);
        } else {
            ASSERT_FALSE(made.ok()) << c.name;
            EXPECT_EQ(made.error().code, ECANCELED);
            EXPECT_EQ(std::count(logs.begin(), logs.end(), c.staleLine), 1) << c.name;
        }
    }
}

TEST_F(Preparation, AStartBesideALiveStreamIsRefused) {
    auto sender = admittedSession();
    auto stream = std::make_shared<FakeCaptureStream>();
    // Installing the stream is enough to block a start; it is never marked running here.
    onQueue(*sender, [&](SenderSession& s) { s.installCaptureStream(stream, {}, 1280, 800); });
    auto made = prepare(*sender, std::nullopt);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, 6);
    EXPECT_EQ(made.error().message, "capture stream is already active");
    // The refusal must leave the live stream alone, not replace it.
    EXPECT_EQ(stream->stops, 0);
}

TEST_F(Preparation, WithVideoAndSoundOffTheSessionRunsWithoutAStream) {
    SenderSettings videoOff;  // the owner turned video off before the device said hello
    videoOff.desiredVideoEnabled = false;
    auto sender = admittedSession(videoOff);
    std::vector<CaptureLifecyclePhase> phases;
    // Hooked up after admission, so the list holds just the phases that follow.
    sender->statusSink().onCaptureLifecycleChanged = [&](CaptureLifecyclePhase phase) { phases.push_back(phase); };
    ASSERT_FALSE(sender->videoEnabled());
    // Admission has already sent messages; this index cuts them off the comparison below.
    const size_t before = sentPayloads().size();
    auto made = prepare(*sender, std::nullopt);
    mainActor.drain();
    ASSERT_TRUE(made.ok());
    // The result holds the idle alternative and not a plan, so the caller has no stream to start,
    // yet the lifecycle still reaches running.
    EXPECT_EQ(std::get<CaptureStartIdle>(*made).status, "Video off \u2014 controls remain connected");
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::running);
    EXPECT_EQ(phases, std::vector<CaptureLifecyclePhase>{CaptureLifecyclePhase::running});
    // The whole tail is compared, in order: a missing, extra or reordered state message fails the
    // test.
    auto types = sentTypes();
    EXPECT_EQ(std::vector<std::string>(types.begin() + before, types.end()),
              (std::vector<std::string>{"displayState", "displayModeState", "allowInputState", "videoState",
                                        "audioState", "extendShapeState"}));
    EXPECT_EQ(sent("videoState")["enabled"], false);
}

TEST_F(Preparation, ARunWithoutAStreamBeginsANewCaptureAndReportsThePointerAgain) {
    auto screen = std::make_shared<FakePointerScreen>();
    // The monitor has the id of the captured display and the pointer lies inside it, at 640,400 of
    // 1280 by 800; the cursor report expected at the end depends on both.
    screen->setMonitors({ScreenMonitor{42, ScreenRect{0, 0, 1280, 800}}});
    screen->setPointer(ScreenPoint{640, 400});
    pointerScreen = screen;
    SenderSettings videoOff;
    videoOff.desiredVideoEnabled = false;
    auto sender = admittedSession(videoOff);
    // Display 42 was captured before video went off.
    onQueue(*sender, [](SenderSession& s) { s.setCaptureDisplayID(42); });
    // Reads the counter on the session's queue, where the preparation changes it too.
    auto generation = [&] {
        uint64_t now = 0;
        onQueue(*sender, [&](SenderSession& s) { now = s.captureStartReach()()->captureGeneration(); });
        return now;
    };
    const uint64_t before = generation();
    const size_t sentBefore = sentPayloads().size();
    auto made = prepare(*sender, std::nullopt);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(std::holds_alternative<CaptureStartIdle>(*made));
    // The step is exactly one, although no stream is made.
    EXPECT_EQ(generation(), before + 1) << "frames of any earlier stream are stale";
    auto types = sentTypes();
    // Counted from `sentBefore`, so a cursor message sent during admission cannot satisfy the
    // check.
    EXPECT_EQ(std::count(types.begin() + sentBefore, types.end(), "cursor"), 1) << "the pointer on display 42";
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// The owner's status names the device by its kind; another computer's receiver role reads as a computer.
TEST(StreamingStatus, NamesTheDeviceByItsKindAndAComputerAsOne) {
    struct Case {
        CaptureMode mode;
        std::optional<std::string> kind;
        std::string status;
    } cases[] = {
        {CaptureMode::mirror, "Tablet", "Mirroring to Tablet (2732\u00d72048)"},
        {CaptureMode::extend, "Mac", "Extending to Computer (2732\u00d72048)"},
        {CaptureMode::window, std::nullopt, "Showing windows on device (2732\u00d72048)"},
    };
    // With no kind the text falls back to "device", and "Mac" reads as "Computer": extend mode at
    // 2732 by 2048 gives "Extending to Computer (2732×2048)".
    for (const auto& c : cases) EXPECT_EQ(captureStart::streamingStatus(c.mode, c.kind, 2732, 2048), c.status);
}

}  // namespace
}  // namespace velkora::testing
