// The privacy shield between two real programs: while the receiver decodes the sender's test scene, the
// sender's own monitor reads black.
#include <atomic>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"

namespace velkora::testing {
namespace {

// The brightest channel value in rows `top` to `bottom` (exclusive) of an image.
int brightest(const Image& image, int top, int bottom) {
    int high = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < 3; ++k) high = std::max<int>(high, image.at(x, y)[k]);
    return high;
}

TEST_F(EndToEnd, TheSendersMonitorIsCoveredWhileTheReceiverShowsTheScene) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    // The strip along the bottom, below the shield's message and button.
    auto strip = [&] { return grab(senderScreen.c, senderScreen.root(), 0, kSenderHeight - 40, kSenderWidth, 30); };
    auto before = strip();
    ASSERT_TRUE(before);
    ASSERT_GT(brightest(*before, 0, before->height), 60) << "the scene shows there before the shield";

    senderQtPlatform = "xcb";
    ASSERT_NO_FATAL_FAILURE(connect("mirror", R"("privacyShield.local": true)"));
    ASSERT_TRUE(sender.waitForLog("privacy shield: covering this Mac's screens", 30s)) << sender.log();
    bool black = false;
    for (int i = 0; i < 200 && !black; ++i) {
        auto covered = strip();
        black = covered && brightest(*covered, 0, covered->height) < 16;
        if (!black) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(black) << "the sender's monitor reads black under the shield";

    // The sender found no tray on its X server, so it opened its settings window over the scene at start;
    // closed, the whole scene is streamed again.
    ASSERT_TRUE(sender.waitForLog("appDebug: launch: settings window opened", 10s)) << sender.log();
    std::optional<Rect> settings;
    for (int i = 0; i < 100 && !settings; ++i) {
        settings = findWindow(senderScreen.c, "Velkora Settings");
        if (!settings) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(settings);
    askToClose(senderScreen.c, settings->window);
    for (int i = 0; i < 200 && findWindow(senderScreen.c, "Velkora Settings"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(findWindow(senderScreen.c, "Velkora Settings")) << "the settings window closed";

    // The receiver decodes the scene itself: its counter band, which the cover hides on the sender's
    // monitor, keeps counting in the receiver's window.
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    // Frames from before the close still show the settings window over part of the counter band, where
    // it reads as some other number: the scene held still, the receiver catches up to its very frame.
    scene.pause(true);
    const uint32_t still = scene.counter();
    for (int i = 0; i < 1500 && shownCounter(*window) != still; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(shownCounter(*window), still) << sender.log() << "\n---- receiver\n" << receiver.log();
    scene.pause(false);
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));
    auto shown = shownPicture(*window);
    ASSERT_TRUE(shown);
    EXPECT_GT(brightest(*shown, shown->height * 90 / 100, shown->height * 95 / 100), 60)
        << "the receiver shows the scene, not the cover";
    EXPECT_EQ(sender.count("privacy shield: a capture didn't confirm"), 0u) << sender.log();
}

// A sender killed while its shield covers the monitor leaves the monitor covered: the shield's guard
// covers it the moment the program is gone, and locks the session. Started again, the program covers the
// monitor itself before anything else, with no device connected, locks the session as a quit would have,
// and the guard of the killed run leaves.
TEST_F(EndToEnd, ASenderKilledUnderTheShieldLeavesTheMonitorCoveredAndTheSessionLocked) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    auto stripBrightness = [&] {
        auto strip = grab(senderScreen.c, senderScreen.root(), 0, kSenderHeight - 40, kSenderWidth, 30);
        return strip ? brightest(*strip, 0, strip->height) : -1;
    };
    auto covered = [](int brightness) { return brightness >= 0 && brightness < 16; };
    // Whether the strip reads covered at every look for `span`.
    auto staysCovered = [&](std::chrono::milliseconds span) {
        for (auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
            if (!covered(stripBrightness())) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    // Where the scene's counter shows on the monitor, read as the receiver reads it.
    auto shownCounter = [&] {
        auto row = grab(senderScreen.c, senderScreen.root(), 0, TestScene::counterRow(kSenderHeight), kSenderWidth, 1);
        return row ? TestScene::readCounter(*row).value_or(0) : 0;
    };
    for (auto until = std::chrono::steady_clock::now() + 5s; shownCounter() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_GT(shownCounter(), 0u) << "the scene's counter reads on the monitor before the shield";
    senderQtPlatform = "xcb";
    const std::string shielded = R"("privacyShield.local": true)";
    ASSERT_NO_FATAL_FAILURE(connect("mirror", shielded));
    ASSERT_TRUE(sender.waitForLog("privacy shield: covering this Mac's screens", 30s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("privacy shield: guard ", 5s)) << sender.log();
    for (auto until = std::chrono::steady_clock::now() + 10s; !covered(stripBrightness()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(covered(stripBrightness())) << "the sender's monitor reads black under the shield";
    EXPECT_EQ(shieldGuardsOf(sender.root()), 1u);

    std::atomic<int> lockAsks{0};
    logind.onLock = [&] { ++lockAsks; };
    ASSERT_TRUE(senderProgram->signal(SIGKILL));
    const auto killed = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(killed + 200ms);
    EXPECT_TRUE(covered(stripBrightness())) << "200 ms after the kill the monitor shows the desktop";
    EXPECT_EQ(shownCounter(), 0u) << "200 ms after the kill the scene shows";
    ASSERT_TRUE(senderProgram->waitForExit(10s));
    EXPECT_TRUE(staysCovered(3s)) << "the killed program's monitor came uncovered";
    const auto asked = std::chrono::steady_clock::now() + 2s;
    while (lockAsks == 0 && std::chrono::steady_clock::now() < asked) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(lockAsks, 1) << "the guard did not lock the session";

    ASSERT_NO_FATAL_FAILURE(startSender("mirror", shielded));
    EXPECT_TRUE(sender.waitForLog("privacy shield: the last run ended while covering this computer's screens; covering them again and locking "
                                  "the session", 1s))
        << sender.log();
    // The scene never shows through the hand-over from the killed run's guard to the new run's covers (the
    // settings window the program opens at its start may stand over them until their next raise, within
    // 5 s); then the covers hold, as the stand-in session never reads locked.
    for (auto until = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < until;) {
        ASSERT_EQ(shownCounter(), 0u) << "the scene showed on the started sender's monitor\n" << sender.log();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(staysCovered(2s)) << "the started sender left its monitor shown\n" << sender.log();
    EXPECT_EQ(lockAsks, 2) << "the started program locks the session as a quit would have\n" << sender.log();
    EXPECT_EQ(shieldGuardsOf(sender.root()), 1u) << "the killed run's guard left; the new run's stands";
}

}  // namespace
}  // namespace velkora::testing
