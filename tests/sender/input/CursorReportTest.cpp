// "cursor" messages of a session whose device draws this computer's pointer itself.
#include <gtest/gtest.h>

#include "InputFixture.h"
#include "support/FakeTargetMapper.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// What the device was told over `step` of the session's time.
struct CursorReportFixture : InputFixture {
    std::vector<std::string> sentAfter(std::chrono::milliseconds step) {
        queue->advance(step);
        auto sent = transport->payloads();
        forgetSent();
        return sent;
    }
};

struct CursorReports : CursorReportFixture {
    // `tells`: the screen tells of each move, as the X server does; `tellsAll`: of every change too.
    explicit CursorReports(bool tells = false, bool tellsAll = false)
        : screen(injector->screen = std::make_shared<FakePointerScreen>(tells, tellsAll)) {
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}, {2, {1280, 0, 1280, 800}}});
        injector->screen->setPointer(ScreenPoint{0, 0});
        onQueue(*sender, [&](SenderSession& s) {
            admit(s);
            s.setCaptureDisplayID(1);
        });
        forgetSent();
    }
    std::shared_ptr<FakePointerScreen> screen;
    std::shared_ptr<SenderSession> sender = makeSender();
};

TEST_F(CursorReports, PositionsOnTheMonitorGoOutWhenTheyChange) {
    onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
    EXPECT_EQ(sentAfter(0ms), (std::vector<std::string>{R"({"type":"cursor","x":0.0000,"y":0.0000,"v":1,"s":1})"}));
    injector->screen->setPointer(ScreenPoint{0.05, 0});  // under half of 1/10000 of the width
    EXPECT_TRUE(sentAfter(8ms).empty());
    injector->screen->setPointer(ScreenPoint{640, 200});
    EXPECT_EQ(sentAfter(8ms), (std::vector<std::string>{R"({"type":"cursor","x":0.5000,"y":0.2500,"v":1,"s":2})"}));
}

TEST_F(CursorReports, LeavingTheMonitorIsReportedOnceThenAtMostThirtyTimesASecond) {
    onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
    sentAfter(0ms);
    injector->screen->setPointer(ScreenPoint{1600, 400});
    EXPECT_EQ(sentAfter(8ms),
              (std::vector<std::string>{
                  R"({"type":"cursor","v":0,"x":1.2500,"y":0.5000,"why":"display","rx":0.0000,"ry":0.0000,"s":2})"}));
    EXPECT_TRUE(sentAfter(16ms).empty());  // standing still
    injector->screen->setPointer(ScreenPoint{1700, 400});
    EXPECT_TRUE(sentAfter(8ms).empty());  // within 1/30 s of the last report
    EXPECT_EQ(sentAfter(16ms).size(), 1u);
    // Back on the monitor: the on-display form even at the earlier position.
    injector->screen->setPointer(ScreenPoint{0, 0});
    EXPECT_EQ(sentAfter(8ms), (std::vector<std::string>{R"({"type":"cursor","x":0.0000,"y":0.0000,"v":1,"s":4})"}));
}

TEST_F(CursorReports, NothingWhileTheScreenIsWithheldAndTheFirstSampleAfterSends) {
    onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
    sentAfter(0ms);
    gate.set(ScreenPrivacy::locked);
    injector->screen->setPointer(ScreenPoint{640, 400});
    EXPECT_TRUE(sentAfter(40ms).empty());
    gate.set(ScreenPrivacy::unlocked);
    EXPECT_EQ(sentAfter(8ms), (std::vector<std::string>{R"({"type":"cursor","x":0.5000,"y":0.5000,"v":1,"s":2})"}));
}

TEST_F(CursorReports, StoppedReportsSendNothing) {
    onQueue(*sender, [](SenderSession& s) {
        s.startCursorReports(1);
        s.stopCursorReports();
    });
    forgetSent();
    injector->screen->setPointer(ScreenPoint{640, 400});
    EXPECT_TRUE(sentAfter(100ms).empty());
}

// The same reports from a screen that tells of each move, as the X server does: the pointer is read only
// after a move (at most every 8 ms), when reports wait for something, and every 2 seconds.
struct TellingCursorReports : CursorReports {
    TellingCursorReports() : CursorReports(true) {
        onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
        forgetSent();
    }
};

TEST_F(TellingCursorReports, AStillPointerIsNotReadAndAMoveGoesOutWithinOneInterval) {
    const int reads = screen->pointerReads;
    EXPECT_TRUE(sentAfter(990ms).empty());
    EXPECT_EQ(screen->pointerReads, reads) << "nothing moved";

    screen->setPointer(ScreenPoint{640, 200});
    EXPECT_EQ(sentAfter(0ms), (std::vector<std::string>{R"({"type":"cursor","x":0.5000,"y":0.2500,"v":1,"s":2})"}));
    // The next move, 1 ms later, waits for the interval since that read.
    queue->advance(1ms);
    screen->setPointer(ScreenPoint{320, 200});
    EXPECT_TRUE(sentAfter(6ms).empty());
    EXPECT_EQ(sentAfter(1ms), (std::vector<std::string>{R"({"type":"cursor","x":0.2500,"y":0.2500,"v":1,"s":3})"}));
    const int afterMoves = screen->pointerReads;
    EXPECT_TRUE(sentAfter(900ms).empty());
    EXPECT_EQ(screen->pointerReads, afterMoves);
}

TEST_F(TellingCursorReports, ManyMovesAreReadAtMostEvery8Milliseconds) {
    const int reads = screen->pointerReads;
    for (int ms = 1; ms <= 40; ++ms) {
        screen->setPointer(ScreenPoint{double(10 * ms), 400});
        queue->advance(1ms);
    }
    EXPECT_LE(screen->pointerReads - reads, 6);  // 40 ms / 8 ms, and the read when the first move came
    auto sent = sentAfter(8ms);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(nlohmann::json::parse(sent.back())["x"], 400.0 / 1280) << "the last position went out";
}

TEST_F(TellingCursorReports, APositionOffTheMonitorHeldBackByTheRateLimitGoesOutWithoutAnotherMove) {
    screen->setPointer(ScreenPoint{1600, 400});
    EXPECT_EQ(sentAfter(8ms).size(), 1u);
    screen->setPointer(ScreenPoint{1700, 400});  // within 1/30 s of that report, and then still
    EXPECT_TRUE(sentAfter(24ms).empty());
    auto sent = sentAfter(16ms);  // 1/30 s after the report
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent[0])["x"], 1.3281);
}

TEST_F(TellingCursorReports, AStillPointerGoesOutWithinOneIntervalWhenReportsResume) {
    struct Case {
        const char* what;
        std::function<void(TellingCursorReports&)> holdBack, resume;
        int reads;  // of the pointer over the 2.1 s before resuming
    };
    const Case cases[] = {
        {"screen locked and unlocked", [](auto& f) { f.gate.set(ScreenPrivacy::locked); },
         [](auto& f) { f.gate.set(ScreenPrivacy::unlocked); }, 0},
        {"device back on a new connection", [](auto&) {},
         [](auto& f) {
             f.onQueue(*f.sender, [&f](SenderSession& s) { admitDevice(s, 2, deviceHello(15), f.device.id); });
         },
         1},  // the look every 2 seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queue->advance(2s);
        c.holdBack(*this);
        const int reads = screen->pointerReads;
        EXPECT_TRUE(sentAfter(2100ms).empty());
        EXPECT_EQ(screen->pointerReads - reads, c.reads);
        c.resume(*this);
        queue->advance(8ms);
        EXPECT_EQ(messagesOfType("cursor").size(), 1u);
        forgetSent();
    }
}

TEST_F(TellingCursorReports, AMoveNoEventTellsOfIsSeenWithinTwoSeconds) {
    screen->setPointer(ScreenPoint{640, 400});
    sentAfter(8ms);
    screen->setPointer(ScreenPoint{320, 400}, false);
    EXPECT_TRUE(sentAfter(1900ms).empty());
    EXPECT_EQ(sentAfter(100ms).size(), 1u);
}

// A screen that tells of every change (GNOME's compositor, where the pointer is known only from what it
// tells) is not looked at while nothing is told: no look every 2 seconds.
struct WhollyTellingCursorReports : CursorReports {
    WhollyTellingCursorReports() : CursorReports(true, true) {
        onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
        forgetSent();
    }
};

TEST_F(WhollyTellingCursorReports, AStillPointerIsNeverLookedAtAndAMoveGoesOutWithinOneInterval) {
    screen->setPointer(ScreenPoint{640, 400});
    EXPECT_EQ(sentAfter(8ms).size(), 1u);
    const int reads = screen->pointerReads;
    EXPECT_TRUE(sentAfter(10s).empty());
    EXPECT_EQ(screen->pointerReads, reads) << "nothing was told";
    screen->setPointer(ScreenPoint{320, 400});
    EXPECT_EQ(sentAfter(8ms), (std::vector<std::string>{R"({"type":"cursor","x":0.2500,"y":0.5000,"v":1,"s":3})"}));
}

// In Window mode the workspace says where the pointer shows: over a tile (with its scale and turn), off
// the active tile's shown part, or nowhere.
struct WindowCursorReports : CursorReportFixture {
    WindowCursorReports() {
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}});
        injector->screen->setPointer(ScreenPoint{10, 10});
        onQueue(*sender, [&](SenderSession& s) {
            admit(s);
            grant(s);
            s.setCaptureDisplayID(1);
        });
        injector->made->setTargetMapper(mapper);
        forgetSent();
    }
    std::shared_ptr<SenderSession> sender = makeSender(CaptureMode::window);
    std::shared_ptr<FakeTargetMapper> mapper = std::make_shared<FakeTargetMapper>();
};

TEST_F(WindowCursorReports, OverATileOffItsShownPartAndNowhere) {
    mapper->pane = InputTargetMapper::PaneCursor{{0.25, 0.5}, 0.5, 0.25, 90};
    onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
    using Sent = std::vector<std::string>;
    EXPECT_EQ(sentAfter(0ms), (Sent{R"({"type":"cursor","x":0.2500,"y":0.5000,"v":1,"kx":0.5,"ky":0.25,"r":90,"s":1})"}));
    EXPECT_TRUE(sentAfter(16ms).empty()) << "nothing changed";
    mapper->pane->kx = 0.504;
    EXPECT_TRUE(sentAfter(8ms).empty()) << "under a hundredth of the tile's scale";
    mapper->pane->kx = 0.52;
    EXPECT_EQ(sentAfter(8ms).size(), 1u);
    mapper->pane->rotation = 0;
    EXPECT_EQ(sentAfter(8ms).size(), 1u);

    mapper->pane.reset();
    mapper->offPane = InputTargetMapper::OffPaneCursor{{-0.1, 0.5}, {0, 0.2, 0.5, 0.6}};
    EXPECT_EQ(sentAfter(8ms),
              (Sent{R"({"type":"cursor","v":0,"x":-0.1000,"y":0.5000,"why":"pane","px":0.0000,"py":0.2000,"pw":0.5000,"ph":0.6000,"s":4})"}));
    EXPECT_TRUE(sentAfter(16ms).empty()) << "standing still";
    mapper->offPane->at.x = -0.2;
    EXPECT_TRUE(sentAfter(8ms).empty()) << "within 1/30 s of the last report";
    EXPECT_EQ(sentAfter(16ms).size(), 1u);

    mapper->offPane.reset();
    EXPECT_EQ(sentAfter(8ms), (Sent{R"({"type":"cursor","v":0,"s":6})"}));
    EXPECT_TRUE(sentAfter(40ms).empty()) << "hidden is said once";
    mapper->pane = InputTargetMapper::PaneCursor{{0.25, 0.5}, 0.5, 0.25, 90};
    EXPECT_EQ(sentAfter(8ms).size(), 1u) << "shown again at the first position";
}

TEST_F(WindowCursorReports, WithoutTheWorkspaceThePointerIsNotDrawn) {
    injector->made->setTargetMapper(nullptr);
    onQueue(*sender, [](SenderSession& s) { s.startCursorReports(1); });
    EXPECT_EQ(sentAfter(0ms), (std::vector<std::string>{R"({"type":"cursor","v":0,"s":1})"}));
    EXPECT_TRUE(sentAfter(40ms).empty());
}

}  // namespace
}  // namespace velkora::testing
