// The picture: the sender's screen (Mirror) or the display it adds (Extend) in the receiver's window, with
// the frame counter moving on and the picture matching the screen.
#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

// The two transports of the road: TLS over TCP, and QUIC for a receiver the sender knows speaks it (what
// a first TLS session would have recorded).
struct Road {
    const char* name;
    std::string senderDefaults;
    const char* protocol;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class EndToEndRoad : public EndToEnd, public ::testing::WithParamInterface<Road> {};

TEST_P(EndToEndRoad, MirrorShowsTheSendersScreenInTheReceiversWindow) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", GetParam().senderDefaults));
    EXPECT_TRUE(sender.waitForLog(std::string("connectDebug: protocol=") + GetParam().protocol + " peer=", 1s)) << sender.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));
    expectPictureMatchesTheScreen(scene, *window);
}

INSTANTIATE_TEST_SUITE_P(Transports, EndToEndRoad,
                         ::testing::Values(Road{"Tls", "", "tcp"},
                                           Road{"Quic", std::string(R"("quicCapability.v1.)") + kReceiverID + R"(": 1)", "quic"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Extend: the receiver asks for a display of its own screen's shape; the sender adds it beside its own
// and streams what is shown there. The receiver's screen is small, so its window shows the display scaled.
class EndToEndExtend : public EndToEnd {
protected:
    EndToEndExtend() : EndToEnd(1024, 640) {}
};

TEST_F(EndToEndExtend, ExtendOverTlsShowsTheNewDisplayInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    // "capture started: <width>x<height> display ...": the new display, right of the sender's own screen.
    const std::string log = sender.log();
    const auto at = log.find("capture started: ") + std::string("capture started: ").size();
    streamed = Rect{kSenderWidth, 0, std::stoi(log.substr(at)), std::stoi(log.substr(log.find('x', at) + 1))};
    ASSERT_GT(streamed.width, 0);
    // The shape of the receiver's screen.
    EXPECT_EQ(streamed.width * 640, streamed.height * 1024) << streamed.width << "x" << streamed.height;
    TestScene scene(senderX.display(), streamed.x, streamed.y, streamed.width, streamed.height, kSceneRate);
    ASSERT_TRUE(scene.ok());
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));
    expectPictureMatchesTheScreen(scene, *window);
}

// The screen stops changing: the sender sends its last frame once more, refined, and then nothing; the
// receiver's window shows the refined picture, close to the screen.
TEST_F(EndToEnd, AStillScreenIsSentOnceMoreRefinedAndThenNothing) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));
    scene.pause(true);
    const uint32_t still = scene.counter();
    const std::string refined = "still screen \u2014 sending the last frame refined";
    ASSERT_TRUE(sender.waitForLog(refined, 10s)) << sender.log();
    for (int i = 0; i < 500 && shownCounter(*window) != still; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(shownCounter(*window), still) << receiver.log();
    std::this_thread::sleep_for(1s);
    auto shown = shownPicture(*window);
    auto captured = grab(senderScreen.c, senderScreen.root(), streamed.x, streamed.y, streamed.width, streamed.height);
    ASSERT_TRUE(shown && captured);
    const double value = psnr(resample(*captured, shown->width, shown->height), *shown);
    EXPECT_GE(value, 33.0) << "PSNR " << value << " dB at " << shown->width << "x" << shown->height;
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(sender.waitForLog(refined, 0s, 2)) << "a second refinement of an unchanged screen\n" << sender.log();
    EXPECT_EQ(receiver.log().find("decode failed"), std::string::npos) << receiver.log();
}

// The sender's end of the link goes down for 3 s mid-stream: the picture moves on again by itself.
TEST_F(EndToEnd, TheStreamComesBackAfterTheSendersNetworkWasDownForThreeSeconds) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));

    ASSERT_TRUE(net.setSenderLink(false));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(net.setSenderLink(true));
    const uint32_t drawnWhenBack = scene.counter();
    // The window may have closed and opened again meanwhile: it is looked for afresh.
    window.reset();
    for (int i = 0; i < 600 && !window; ++i) {
        window = findWindow(receiverScreen.c, "Velkora");
        if (!window || shownCounter(*window).value_or(0) <= drawnWhenBack) {
            window.reset();
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_TRUE(window) << "no frame drawn after the link came back was shown\n" << sender.log() << "\n---- receiver\n" << receiver.log();
    expectCounterAdvances(*window, 2s);
}

}  // namespace
}  // namespace velkora::testing
