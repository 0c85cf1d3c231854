// Who a click on the receiver's picture belongs to in Window view: the sender runs on a desktop that
// openbox manages, with an xev window shown in the receiver's one pane. While the receiver controls the
// sender, a click on the pane reaches the xev window; with "Arrange" on the click stays on the receiver;
// once "Arrange" is off again the very next click reaches the window.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "WindowElements.h"
#include "XevPresses.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/ChildProcess.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

class WorkspaceClicksProgram : public EndToEnd {};

TEST_F(WorkspaceClicksProgram, AClickOnThePaneReachesTheSendersWindowExceptWhileArranging) {
    AccessibleTree tree(AccessibilityDesktop::shared().address());
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto before = desktop.clientList();
    ChildProcess xev({"/usr/bin/xev", "-name", "Clicks", "-geometry", "600x400+20+20", "-event", "button"},
                     {{"DISPLAY", desktop.display()}});
    xcb_window_t shown = XCB_WINDOW_NONE;
    for (int i = 0; i < 400 && shown == XCB_WINDOW_NONE; ++i) {
        for (xcb_window_t window : desktop.clientList())
            if (std::find(before.begin(), before.end(), window) == before.end() && desktop.viewable(window)) shown = window;
        if (shown == XCB_WINDOW_NONE) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(shown, XCB_WINDOW_NONE) << "xev's window did not show";
    // xev names neither its class nor its process; a listing shows only windows of a known program.
    desktop.setProperty(shown, "WM_CLASS", XCB_ATOM_STRING, 8, std::string("xev\0Xev\0", 8));
    const uint32_t pid = uint32_t(xev.pid());
    desktop.setProperty(shown, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, std::string(reinterpret_cast<const char*>(&pid), sizeof pid));

    // The receiver's own layout for the sender: one pane showing the xev window.
    const nlohmann::json layout{
        {"schema", 3},
        {"root", {{"tile", "w1"}}},
        {"tiles", nlohmann::json::array({{{"id", "w1"}, {"host", senderID}, {"window", shown}, {"follow", "window"},
                                          {"rotation", 0}, {"fit", "fit"}}})}};
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(layout));
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start", 90s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;

    // Control asked for with the indicator's button at the trailing end of the row above the picture.
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();

    // The middle of the picture is the middle of the pane, and of the xev window in it.
    const Rect area = videoArea(*window);
    const int atX = area.x + area.width / 2, atY = area.y + area.height / 2;
    // Until the pane shows its window the chrome tells how it stands in the middle of it, and a tap there
    // is the receiver's own (it chooses another window): wait until the pane shows its window.
    ASSERT_TRUE(tree.waitUntil(receiverProgram->pid(), [](const std::vector<AccessibleElement>& shownElements) {
        return std::none_of(shownElements.begin(), shownElements.end(), [](const AccessibleElement& e) {
            for (const char* status : {"Choose a window", "Click to choose", "Waiting for", "Reconnecting"})
                if (e.name.rfind(status, 0) == 0) return true;
            return e.name == "Choose Window" || e.name == "Retry";
        });
    }, 30s)) << tree.describe(receiverProgram->pid());
    size_t presses = xevPresses(xev);
    // The first click may come before the sender lays the pane out: click until one arrives.
    bool reached = false;
    for (int attempt = 0; attempt < 20 && !reached; ++attempt) {
        click(receiverScreen.c, screen->root, atX, atY);
        reached = xevPressedAfter(xev, presses, 2s);
    }
    ASSERT_TRUE(reached) << "the click on the pane did not reach the window\n" << sender.log() << "\n---- receiver\n" << receiver.log();

    // The "Arrange" toggle of the window's row (a checkable button reads as a check box).
    auto arrangeIn = [](const std::vector<AccessibleElement>& shownElements) {
        auto toggle = windowelements::find(shownElements, "check box", "Arrange");
        return toggle ? toggle : windowelements::control(shownElements, "Arrange");
    };
    auto pressArrange = [&] {
        std::optional<AccessibleElement> arrange;
        ASSERT_TRUE(tree.waitUntil(receiverProgram->pid(), [&](const std::vector<AccessibleElement>& shownElements) {
            return bool(arrange = arrangeIn(shownElements));
        }, 20s)) << tree.describe(receiverProgram->pid());
        click(receiverScreen.c, screen->root, arrange->centreX(), arrange->centreY());
    };
    ASSERT_NO_FATAL_FAILURE(pressArrange());
    ASSERT_TRUE(tree.waitUntil(receiverProgram->pid(), [&](const std::vector<AccessibleElement>& shownElements) {
        auto arrange = arrangeIn(shownElements);
        return arrange && arrange->checked;
    }, 20s)) << "\"Arrange\" did not turn on\n" << tree.describe(receiverProgram->pid());
    // Let earlier presses drain, then a click while arranging stays here.
    xev.waitForOutput(std::string(1, '\0'), 1s);
    presses = xevPresses(xev);
    click(receiverScreen.c, screen->root, atX, atY);
    EXPECT_FALSE(xevPressedAfter(xev, presses, 3s)) << "a click while arranging reached the sender's window";

    ASSERT_NO_FATAL_FAILURE(pressArrange());
    ASSERT_TRUE(tree.waitUntil(receiverProgram->pid(), [&](const std::vector<AccessibleElement>& shownElements) {
        auto arrange = arrangeIn(shownElements);
        return arrange && !arrange->checked;
    }, 20s)) << "\"Arrange\" did not turn off\n" << tree.describe(receiverProgram->pid());
    presses = xevPresses(xev);
    click(receiverScreen.c, screen->root, atX, atY);
    EXPECT_TRUE(xevPressedAfter(xev, presses, 10s)) << "the first click after arranging did not reach the window\n"
                                                 << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
