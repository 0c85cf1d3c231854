// The receiver's video window closed by its user while the picture streams: the session goes on without
// it, the log says so, and the tray's quick view brings the window back with the picture still moving.
#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"

namespace velkora::testing {
namespace {

TEST_F(EndToEnd, AClosedReceiverWindowComesBackFromTheTrayWhileTheSessionGoesOn) {
    // The receiver's desktop has a tray before the program starts, as a panel would.
    TrayHost tray(receiverX.display());
    ASSERT_TRUE(tray.ok()) << "the tray selection is held by another client";
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    auto icon = tray.waitForIcon(30s);
    ASSERT_TRUE(icon) << "the program docked no icon in the tray\n" << receiver.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();

    askToClose(receiverScreen.c, window->window);
    ASSERT_TRUE(receiver.waitForLog("receiverDebug: video window closed by the user \u2014 the session continues", 10s))
        << receiver.log();
    for (int i = 0; i < 200 && findWindow(receiverScreen.c, "Velkora"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(findWindow(receiverScreen.c, "Velkora")) << "the window stayed after its close";

    // The tray's item opens the quick view; its first button is "Show Video Window" (keyboard focus
    // moves to it with Tab), which only a quick view that knows the connected sender shows.
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    click(receiverScreen.c, screen->root, icon->x + icon->width / 2, icon->y + icon->height / 2);
    std::optional<Rect> quickView;
    for (int i = 0; i < 500 && !(quickView = findPopup(receiverScreen.c, TrayHost::kIconSize)); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(quickView) << "the tray's item opened no quick view\n" << receiver.log();
    typeKeys(receiverScreen.c, {kKeyTab, kKeySpace});

    ASSERT_TRUE(receiver.waitForLog("receiverDebug: video window shown again \u2014 the session went on while it was closed", 10s))
        << receiver.log();
    auto back = waitForPicture();
    ASSERT_TRUE(back) << "the window came back without the picture\n" << receiver.log();
    EXPECT_FALSE(findPopup(receiverScreen.c, TrayHost::kIconSize)) << "the quick view stayed open over the window";
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*back, 2s));
    // One session all along: the sender never lost its receiver nor started capturing again.
    EXPECT_EQ(sender.count("connectDebug: lost peer="), 0u) << sender.log();
    EXPECT_EQ(sender.count("capture started: "), 1u) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
