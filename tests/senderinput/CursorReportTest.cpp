// "cursor" messages of a session whose device draws this computer's pointer itself.
#include <gtest/gtest.h>

#include "InputFixture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct CursorReports : InputFixture {
    CursorReports() {
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}, {2, {1280, 0, 1280, 800}}});
        injector->screen->setPointer(ScreenPoint{0, 0});
        onQueue(*sender, [&](SenderSession& s) {
            admit(s);
            s.setCaptureDisplayID(1);
        });
        forgetSent();
    }
    std::vector<std::string> sentAfter(std::chrono::milliseconds step) {
        queue->advance(step);
        auto sent = transport->payloads();
        forgetSent();
        return sent;
    }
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

}  // namespace
}  // namespace velkora::testing
