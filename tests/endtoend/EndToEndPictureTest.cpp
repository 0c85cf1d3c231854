// The picture: the sender's screen (Mirror) or the display it adds (Extend) in the receiver's window, with
// the frame counter moving on and the picture matching the screen.
#include "EndToEndFixture.h"
#include "foundation/Log.h"
#include "support/NestedXServer.h"

namespace velkora::testing {
namespace {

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

INSTANTIATE_TEST_SUITE_P(Transports, EndToEndRoad, ::testing::ValuesIn(bothRoads()), roadName);

// Extend: the receiver asks for a display of its own screen's shape; the sender adds it beside its own
// and streams what is shown there. The receiver's screen is small, so its window shows the display scaled.
class EndToEndExtend : public EndToEnd {
protected:
    EndToEndExtend() : EndToEnd(1024, 640) {}
};

TEST_F(EndToEndExtend, ExtendOverTlsShowsTheNewDisplayInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    expectTheAddedDisplayShown(senderX.display());
}

// X scales the whole desktop alike: the display Extend adds has the receiver's points in the desktop's own
// pixels per point (Qt's scale of the sender's screen), whatever scale the receiver announces (a screen
// at one pixel per point announces its points at two), so a window moved there keeps its size; the stream
// has the display's pixels.
struct DesktopScaleCase {
    const char* name;
    const char* senderScale;  // QT_SCALE_FACTOR of the sender; none: its desktop's own (one)
    int receiverWidth, receiverHeight;
    int displayWidth, displayHeight;
    const char* created;  // the scale in the sender's line about the new display
};

class EndToEndExtendAtTheDesktopsScale : public EndToEnd, public ::testing::WithParamInterface<DesktopScaleCase> {
protected:
    EndToEndExtendAtTheDesktopsScale() : EndToEnd(GetParam().receiverWidth, GetParam().receiverHeight) {
        if (GetParam().senderScale) moreSenderEnvironment["QT_SCALE_FACTOR"] = GetParam().senderScale;
    }
};

TEST_P(EndToEndExtendAtTheDesktopsScale, TheAddedDisplayHasTheReceiversPointsInTheDesktopsPixels) {
    const DesktopScaleCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    EXPECT_TRUE(receiver.waitForLog("non-HiDPI panel (1.0x) — announcing points at 2x", 0s)) << receiver.log();
    const auto added = addedDisplay(senderX.display());
    ASSERT_TRUE(added) << sender.log();
    EXPECT_EQ(added->x, kSenderWidth);
    EXPECT_EQ(added->width, c.displayWidth);
    EXPECT_EQ(added->height, c.displayHeight);
    EXPECT_TRUE(sender.waitForLog(std::to_string(c.receiverWidth) + "x" + std::to_string(c.receiverHeight) + "pt @" +
                                      c.created + "x declared=",
                                  0s))
        << sender.log();
    EXPECT_FALSE(sender.waitForLog("mode vanished", 0s)) << sender.log();
    ASSERT_NO_FATAL_FAILURE(expectTheAddedDisplayShown(senderX.display()));
    EXPECT_EQ(streamed.width, c.displayWidth);
    EXPECT_EQ(streamed.height, c.displayHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, EndToEndExtendAtTheDesktopsScale,
    ::testing::Values(DesktopScaleCase{"ReceiverAndDesktopAtOne", nullptr, 1600, 1000, 1600, 1000, "1"},
                      DesktopScaleCase{"DesktopAtTwo", "2", 1024, 640, 2048, 1280, "2"}),
    [](const ::testing::TestParamInfo<DesktopScaleCase>& info) { return std::string(info.param.name); });

// Extend where the desktop cannot take another display at all (Xvfb: no spare output, a screen that
// never grows): the sender says why and streams its own screen instead of failing the session, and the
// receiver shows that screen and tells its person that Extend was not possible there.
class EndToEndExtendWhereNoDisplayCanBeAdded : public EndToEnd {
protected:
    EndToEndExtendWhereNoDisplayCanBeAdded() : EndToEnd(TestXServer::xvfb(1024, 640), TestXServer::xvfb(kSenderWidth, kSenderHeight)) {}
};

TEST_F(EndToEndExtendWhereNoDisplayCanBeAdded, TheSenderStreamsItsScreenInsteadAndTheReceiverSaysWhy) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    EXPECT_EQ(sender.count("sender failed to start"), 0u) << sender.log();
    EXPECT_EQ(sender.count("extend: no display could be added on this desktop"), 1u) << sender.log();
    EXPECT_TRUE(receiver.waitForLog("display mode: the sender could not add a display for this computer", 10s)) << receiver.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 2s));
    expectPictureMatchesTheScreen(scene, *window);
}

// Extend on a server without a spare output, whose screen is only ever as large as its one output's mode:
// Xephyr, in a window of an Xvfb. The screen grows by that output's mode to hold the new display beside
// the owner's, and the receiver shows what is there.
class EndToEndExtendOnXephyr : public EndToEnd {
protected:
    EndToEndExtendOnXephyr() : EndToEnd(1024, 640) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_TRUE(desktop.ok()) << "Xephyr inside Xvfb did not start";
        moreSenderEnvironment = {{"DISPLAY", desktop.display()}};
        streamedScreen = &desktopScreen;
    }
    NestedXServer desktop{kSenderWidth, kSenderHeight};
    XConnection desktopScreen{desktop.display()};
};

TEST_F(EndToEndExtendOnXephyr, ExtendShowsTheNewDisplayBesideTheOwnersInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    EXPECT_EQ(sender.log().find("virtual display creation failed"), std::string::npos) << sender.log();
    expectTheAddedDisplayShown(desktop.display());
}

// The milliseconds into the day of a log line's stamp, "[hh:mm:ss.mmm]".
int64_t millisOfDay(const std::string& stamp) {
    auto number = [&](size_t at, size_t digits) { return std::stoll(stamp.substr(at, digits)); };
    return ((number(1, 2) * 60 + number(4, 2)) * 60 + number(7, 2)) * 1000 + number(10, 3);
}

// The screen stops changing: a second later the sender sends its last frame once more, refined, and then
// nothing; the receiver's window shows the refined picture, close to the screen.
TEST_F(EndToEnd, AStillScreenIsSentOnceMoreRefinedAndThenNothing) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));
    scene.pause(true);
    const uint32_t still = scene.counter();
    const std::string refined = "still screen \u2014 sending the last frame refined";
    ASSERT_TRUE(sender.waitForLog(refined, 10s)) << sender.log();
    // The last frame was refined a second after it was encoded; the scene stamps its drawing only once the
    // server answered, which the capture may beat by a little.
    const auto drawn = scene.drawnAt(still);
    ASSERT_TRUE(drawn);
    const auto drawnNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
        (std::chrono::system_clock::now() - (std::chrono::steady_clock::now() - *drawn)).time_since_epoch());
    const std::string log = sender.log();
    const size_t line = log.rfind('\n', log.find(refined)) + 1;  // npos + 1: the first line
    const int64_t afterDrawn = (millisOfDay(log.substr(line, 14)) - millisOfDay(logging::formatLine(drawnNanos.count(), "")) +
                                86'400'000) % 86'400'000;
    EXPECT_GE(afterDrawn, 900) << "refined " << afterDrawn << " ms after the last change\n" << log;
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

// The window is made smaller, then of another shape, while the screen stands still: no new picture comes,
// and the one shown is converted again at each new size, whole and sharp.
TEST_F(EndToEnd, AStillPictureIsShownWholeAtEachNewSizeOfTheWindow) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));
    scene.pause(true);
    const uint32_t still = scene.counter();
    // The refinement of the still screen is the last picture that comes.
    ASSERT_TRUE(sender.waitForLog("still screen \u2014 sending the last frame refined", 10s)) << sender.log();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(shownCounter(*window), still) << receiver.log();
    auto captured = grab(senderScreen.c, senderScreen.root(), streamed.x, streamed.y, streamed.width, streamed.height);
    ASSERT_TRUE(captured);
    // 640 x 360 below the indicator's row; then 800 x 300, where the picture is 533 x 300 between black bars.
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{640, 360 + kIndicatorHeight}, Size{800, 300 + kIndicatorHeight}}) {
        const int width = size.width, height = size.height;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const uint32_t values[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(receiverScreen.c, window->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(receiverScreen.c);
        auto resized = [&] {
            window = findWindow(receiverScreen.c, "Velkora");
            return window && window->width == width && window->height == height;
        };
        for (int i = 0; i < 250 && !resized(); ++i) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(resized());
        // Shown once the window has painted at its new size; the counter is read off the picture fitted there.
        for (int i = 0; i < 250 && shownCounter(*window) != still; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(shownCounter(*window), still) << receiver.log();
        auto shown = shownPicture(*window);
        ASSERT_TRUE(shown);
        const double value = psnr(resample(*captured, shown->width, shown->height), *shown);
        EXPECT_GE(value, 30.0) << "PSNR " << value << " dB at " << shown->width << "x" << shown->height;
    }
    EXPECT_FALSE(sender.waitForLog("still screen \u2014 sending the last frame refined", 0s, 2)) << "a new picture came";
}

// The sender's end of the link goes down for 3 s mid-stream: the picture moves on again by itself, and
// the first new picture it shows is a fresh one, not the frames the link held up played out late.
TEST_F(EndToEnd, TheStreamComesBackAfterTheSendersNetworkWasDownForThreeSeconds) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));

    ASSERT_TRUE(net.setSenderLink(false));
    std::this_thread::sleep_for(1s);  // what was on its way before the link went down has been shown
    const std::optional<uint32_t> shownWhenDown = shownCounter(*window);
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(net.setSenderLink(true));
    const uint32_t drawnWhenBack = scene.counter();
    // The first picture shown after the link came back, and how many frames the scene had drawn past it
    // by then.
    std::optional<uint32_t> firstBack;
    uint32_t drawnThen = 0;
    for (int i = 0; i < 1500 && !firstBack; ++i) {
        const auto shown = shownCounter(*window);
        if (shown && shown != shownWhenDown) {
            firstBack = shown;
            drawnThen = scene.counter();
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (firstBack) {
        // 200 ms of the scene's frames, and one more for the moment the picture was read.
        EXPECT_LE(int64_t(drawnThen) - int64_t(*firstBack), int64_t(kSceneRate / 5 + 1))
            << "the first picture after the outage was drawn " << (int64_t(drawnThen) - int64_t(*firstBack)) * 1000 / kSceneRate
            << " ms before it was shown\n" << receiver.log();
    }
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
