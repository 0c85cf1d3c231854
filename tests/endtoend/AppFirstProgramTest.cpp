// An app opened alone, full screen, by the real receiver program while it extends the sender: the sender's
// desktop (its own Xorg, managed by openbox) runs one clock, which a desktop entry "Test Clock" in the
// sender's data folder starts. The receiver, in Extend with control granted, opens the picker from its
// title row and asks for Test Clock full screen; once the person agrees to leave Extend it turns to Window
// view with the clock alone filling the picture, and the strip's "Exit Fullscreen" brings it back to
// Extend, showing the sender's added display again. The receiver is read as a screen reader reads it and
// clicked through XTest.
// Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/ChildProcess.h"
#include "support/TestOpenbox.h"

namespace velkora::testing {
namespace {

// Of the pixels in the middle of `image` (a square a third as wide as its shorter side), the share that
// is nearly white: a clock's face, not the black of an empty display.
double lightShareInTheMiddle(const Image& image) {
    const int side = std::min(image.width, image.height) / 3;
    const int left = (image.width - side) / 2, top = (image.height - side) / 2;
    size_t light = 0;
    for (int y = top; y < top + side; ++y)
        for (int x = left; x < left + side; ++x) {
            const uint8_t* p = image.at(x, y);
            light += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return double(light) / (double(side) * side);
}

class AppFirstProgram : public EndToEnd {
protected:
    AppFirstProgram() : EndToEnd(1024, 640) {}
    pid_t pid() const { return receiverProgram->pid(); }
    std::string describe() const {
        return tree.describe(pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }
    void clickOn(const AccessibleElement& element) {
        click(receiverScreen.c, receiverScreen.root(), element.centreX(), element.centreY());
    }
    std::optional<double> lightShareShown(const Rect& window) {
        const Rect area = videoArea(window);
        auto shown = grab(receiverScreen.c, receiverScreen.root(), area.x, area.y, area.width, area.height);
        if (!shown) return std::nullopt;
        return lightShareInTheMiddle(*shown);
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
};

TEST_F(AppFirstProgram, TestClockOpenedFullScreenFromExtendShowsAloneAndExitFullscreenReturnsToExtend) {
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";

    // The sender's desktop: openbox and one clock, whose program a desktop entry of the sender names.
    TestOpenbox senderManager(senderX.display(), senderScreen.c);
    ASSERT_TRUE(senderManager.ready()) << "openbox did not start on the sender's screen";
    const fs::path applications = sender.root() / "data" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "test-clock.desktop") << "[Desktop Entry]\nType=Application\nName=Test Clock\nExec=xclock\n";
    ChildProcess clock({"/usr/bin/xclock"}, {{"DISPLAY", senderX.display()}}, false);
    std::optional<xcb_window_t> clockWindow;
    for (int i = 0; i < 200 && !clockWindow; ++i) {
        clockWindow = senderManager.clientTitled("xclock");
        if (!clockWindow) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(clockWindow) << "the clock did not show on the sender's screen";

    // B extends A, with control granted by A's stored answer.
    senderQtPlatform = "xcb";
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(
        startSender("extend", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("mode extend localCursor=", 60s)) << describe();
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 30s)) << describe();
    auto request = tree.waitFor(pid(), "push button", "Request Control", 30s);
    ASSERT_TRUE(request) << describe();
    clickOn(*request);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 30s)) << describe();
    const auto extendShare = lightShareShown(*window);
    ASSERT_TRUE(extendShare);
    EXPECT_LT(*extendShare, 0.5) << "the added display is not light already";

    // The picker, from the title row; the clock's card opens its app full screen.
    auto windows = tree.waitFor(pid(), "push button", "Windows", 30s);
    ASSERT_TRUE(windows) << describe();
    clickOn(*windows);
    auto fullScreen = tree.waitFor(pid(), "push button", "Open Test Clock full screen", 30s);
    ASSERT_TRUE(fullScreen) << describe();
    clickOn(*fullScreen);
    // Leaving Extend is asked first.
    auto leave = tree.waitFor(pid(), "push button", "Switch to Window View", 20s);
    ASSERT_TRUE(leave) << describe();
    clickOn(*leave);

    // Window view with one pane, the clock, alone in the picture.
    ASSERT_TRUE(receiver.waitForLog("appFirst: fullscreen bundle=test-clock", 30s)) << describe();
    EXPECT_EQ(receiver.count("previousMode=extend"), 1u) << receiver.log();
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start window=" + std::to_string(*clockWindow), 90s)) << describe();
    std::optional<double> clockShare;
    for (int i = 0; i < 300 && !(clockShare && *clockShare > 0.6); ++i) {
        clockShare = lightShareShown(*window);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(clockShare);
    EXPECT_GT(*clockShare, 0.6) << "the clock's face does not fill the picture\n" << describe();

    // The strip came up with Window view and goes 3 s after; a press on the picture brings it back, and
    // its Exit Fullscreen returns to Extend, the added display shown again.
    const Rect area = videoArea(*window);
    bool exited = false;
    for (int press = 0; press < 5 && !exited; ++press) {
        click(receiverScreen.c, receiverScreen.root(), area.x + area.width / 2, area.y + area.height * 3 / 4);
        auto exit = tree.waitFor(pid(), "push button", "Exit Fullscreen", 3s);
        if (!exit) continue;
        clickOn(*exit);
        exited = receiver.waitForLog("appFirst: exit bundle=test-clock", 5s);
    }
    ASSERT_TRUE(exited) << describe();
    EXPECT_EQ(receiver.count("ended=none mode=extend"), 1u) << receiver.log();
    ASSERT_TRUE(sender.waitForLog("mode extend localCursor=", 90s, 2)) << describe();
    // The clock's last picture stays until the added display's first one replaces it.
    std::optional<double> share;
    for (int i = 0; i < 300 && !(share && *share < 0.5); ++i) {
        share = lightShareShown(*window);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(share && *share < 0.5) << "the clock is still shown\n" << describe();
    ASSERT_NO_FATAL_FAILURE(expectTheAddedDisplayShown(senderX.display()));
}

}  // namespace
}  // namespace velkora::testing
