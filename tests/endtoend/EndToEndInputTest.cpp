// Input back: clicks and keys made in the receiver's window reach the sender's screen at the place they
// were made on the picture, once the sender granted control, and never before.
#include <xcb/xtest.h>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "ScreenInputWatch.h"
#include "SettingsProgram.h"

namespace velkora::testing {
namespace {

constexpr uint8_t kKeyA = 30 + 8;  // X keycode of the A key (Linux KEY_A), the same on both servers

TEST_F(EndToEnd, ClicksAndKeysInTheReceiversWindowReachTheSenderOnlyOnceControlIsGranted) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ScreenInputWatch watch(senderX.display(), scene.window());
    ASSERT_NO_FATAL_FAILURE(connectAllowingControl());
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
    // A quarter across and three quarters down the picture, and where that is on the sender's screen.
    const int atX = picture.x + picture.width / 4, atY = picture.y + picture.height * 3 / 4;
    const int senderX = kSenderWidth / 4, senderY = kSenderHeight * 3 / 4;

    // Input off: nothing made in the window reaches the sender. (The click also gives the window the
    // keyboard, as it would the user.)
    click(receiverScreen.c, screen->root, atX, atY);
    typeKey(receiverScreen.c, kKeyA);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(watch.take().empty()) << "input reached the sender before control was granted";

    // The indicator's button, at the trailing end of the row above the picture.
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();

    click(receiverScreen.c, screen->root, atX, atY);
    std::vector<ScreenInputWatch::Press> presses;
    for (int i = 0; i < 200 && presses.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        presses = watch.take();
    }
    ASSERT_FALSE(presses.empty()) << "the click never reached the sender\n" << receiver.log() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(presses[0].button);
    EXPECT_EQ(presses[0].detail, 1);
    // The picture is scaled into the window: a window pixel covers up to this many of the sender's.
    const int slack = 1 + kSenderWidth / picture.width;
    EXPECT_NEAR(presses[0].x, senderX, slack);
    EXPECT_NEAR(presses[0].y, senderY, slack);

    typeKey(receiverScreen.c, kKeyA);
    for (int i = 0; i < 200 && presses.size() < 2; ++i) {
        std::this_thread::sleep_for(50ms);
        for (auto& press : watch.take()) presses.push_back(press);
    }
    ASSERT_EQ(presses.size(), 2u) << "the key never reached the sender\n" << sender.log();
    EXPECT_FALSE(presses[1].button);
    EXPECT_EQ(presses[1].detail, kKeyA);

    // Control given back with the same button: input is off again.
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    click(receiverScreen.c, screen->root, atX, atY);
    typeKey(receiverScreen.c, kKeyA);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(watch.take().empty()) << "input reached the sender after control was given back";
}

// The receiver's user turns the wheel: one press of `button` (4 up, 5 down) on the receiver's X server.
void turnWheel(xcb_connection_t* c, uint8_t button) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    waitForServer(c);
}

TEST_F(EndToEnd, EveryWheelNotchOnThePictureIsOneWheelPressOnTheSender) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connectAllowingControl());
    // What the sender's screen hears of the wheel, from here on.
    ScreenInputWatch watch(senderX.display(), scene.window());
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
    // A click in the picture gives the window the keyboard and puts the pointer over the picture.
    click(receiverScreen.c, screen->root, picture.x + picture.width / 2, picture.y + picture.height / 2);
    auto buttonsSeen = [&](size_t count) {
        std::vector<uint8_t> buttons;
        for (int i = 0; i < 200 && buttons.size() < count; ++i) {
            std::this_thread::sleep_for(50ms);
            for (auto& press : watch.take())
                if (press.button && press.detail != 1) buttons.push_back(press.detail);
        }
        // Anything more would come right behind.
        std::this_thread::sleep_for(500ms);
        for (auto& press : watch.take())
            if (press.button && press.detail != 1) buttons.push_back(press.detail);
        return buttons;
    };
    for (int i = 0; i < 6; ++i) turnWheel(receiverScreen.c, 5);
    EXPECT_EQ(buttonsSeen(6), std::vector<uint8_t>(6, 5)) << "six notches down\n" << sender.log();
    turnWheel(receiverScreen.c, 4);
    turnWheel(receiverScreen.c, 5);
    EXPECT_EQ(buttonsSeen(2), (std::vector<uint8_t>{4, 5})) << "up, then down\n" << sender.log();
}

TEST_F(EndToEnd, ARequestForControlIsPutToTheSendersOwnerAndNotNowQuietsTheDevice) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    // No policy stored for the receiver: the sender's owner is asked, in a panel on the sender's screen.
    senderQtPlatform = "xcb";
    // The receiver's window is read as a screen reader reads it.
    ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
    AccessibleTree tree(AccessibilityDesktop::shared().address());
    ASSERT_TRUE(tree.joined());
    moreReceiverEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                               {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    // The sender's settings window, open over the scene, hides the counter the picture is told by: the
    // receiver's window is enough here.
    const std::optional<Rect> window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 20s)) << receiver.log();
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    XConnection owner(senderX.display());
    auto panelShown = [&](std::chrono::milliseconds within) {
        std::optional<Rect> panel;
        for (auto waited = 0ms; !panel && waited < within; waited += 50ms) {
            panel = findWindow(owner.c, "Control Request");
            if (!panel) std::this_thread::sleep_for(50ms);
        }
        return panel;
    };
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    auto panel = panelShown(20000ms);
    ASSERT_TRUE(panel) << "the sender showed no Control Request panel\n" << sender.log() << "\n---- receiver\n" << receiver.log();

    // The owner gives the panel the keyboard, as a click would under a window manager (the settings
    // window took it at start), and presses Escape: "not now".
    xcb_set_input_focus(owner.c, XCB_INPUT_FOCUS_POINTER_ROOT, panel->window, XCB_CURRENT_TIME);
    waitForServer(owner.c);
    typeKey(owner.c, 1 + 8);
    ASSERT_TRUE(sender.waitForLog("inputConsentDebug: promptResolved value=notNow reason=userDecision", 20s)) << sender.log();
    EXPECT_TRUE(receiver.waitForLog("receiverInput: grant notAllowed", 20s)) << receiver.log();
    EXPECT_TRUE(tree.waitFor(receiverProgram->pid(), "label", "Control Declined"))
        << "the receiver's indicator\n" << tree.describe(receiverProgram->pid());
    EXPECT_FALSE(findWindow(owner.c, "Control Request")) << "the answered panel stays up";

    // Asked again at once: the device is quiet for 30 seconds, so no panel shows.
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    EXPECT_FALSE(panelShown(3000ms)) << sender.log();
    EXPECT_EQ(sender.count("inputConsentDebug: promptResolved"), 1u) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
