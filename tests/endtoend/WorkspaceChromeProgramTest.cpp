// The workspace chrome of the real receiver program: the sender runs in Window mode on a desktop that
// openbox manages, with a terminal titled "Notes", a clock and an xev window open; the receiver's stored
// layout shows the terminal and the clock side by side. Its accessibility tree holds the chrome with one
// pane element per tile, and a third after the window picker's "three side by side" shape; once the person
// at the receiver picks "Mirror" there the chrome keeps no pane, and a click on the picture reaches the
// sender's desktop (the xev window over it) again.
// Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "XevPresses.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/ChildProcess.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

using Elements = std::vector<AccessibleElement>;

class WorkspaceChromeProgram : public EndToEnd {
protected:
    // The shown elements that stand for a pane of the chrome.
    static size_t panes(const Elements& shown) {
        const std::string suffix = " pane";
        return size_t(std::count_if(shown.begin(), shown.end(), [&](const AccessibleElement& e) {
            return e.role == "panel" && e.showing && e.name.size() > suffix.size() &&
                   e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) == 0;
        }));
    }
    static bool chromeShown(const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) { return e.name == "Workspace"; });
    }
    pid_t pid() const { return receiverProgram->pid(); }
    std::string describe() const {
        return tree.describe(pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
};

TEST_F(WorkspaceChromeProgram, TheChromeHasAPanePerTileUntilMirrorWhenClicksReachTheSender) {
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm").window;
    ASSERT_NE(notes, XCB_WINDOW_NONE);
    const xcb_window_t clock = desktop.run({"xclock"}, "XClock").window;
    ASSERT_NE(clock, XCB_WINDOW_NONE);
    // An xev window over nearly all of the sender's desktop, to tell where a click landed.
    const auto before = desktop.clientList();
    ChildProcess xev({"/usr/bin/xev", "-name", "Clicks", "-geometry", "1200x740+20+20", "-event", "button"},
                     {{"DISPLAY", desktop.display()}});
    xcb_window_t clicks = XCB_WINDOW_NONE;
    ASSERT_TRUE(WindowDesktop::within([&] {
        for (xcb_window_t window : desktop.clientList())
            if (std::find(before.begin(), before.end(), window) == before.end() && desktop.viewable(window)) clicks = window;
        return clicks != XCB_WINDOW_NONE;
    })) << "xev's window did not show";
    // xev names neither its class nor its process; a listing shows only windows of a known program.
    desktop.setProperty(clicks, "WM_CLASS", XCB_ATOM_STRING, 8, std::string("xev\0Xev\0", 8));
    const uint32_t xevPid = uint32_t(xev.pid());
    desktop.setProperty(clicks, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32,
                        std::string(reinterpret_cast<const char*>(&xevPid), sizeof xevPid));

    const auto tile = [&](const char* id, xcb_window_t window) {
        return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
    };
    const nlohmann::json layout{
        {"schema", 3},
        {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})},
                  {"ratios", nlohmann::json::array({0.5, 0.5})}}},
        {"tiles", nlohmann::json::array({tile("w1", notes), tile("w2", clock)})}};
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(layout));
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start", 90s)) << describe();
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();

    ASSERT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) { return chromeShown(shown) && panes(shown) == 2; }, 30s))
        << describe();

    // Control, through the title row's control button, granted by the sender's stored answer; the session
    // starts again with the switch to Mirror, where the control it held comes with it unasked.
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 30s)) << describe();
    auto request = tree.waitFor(pid(), "push button", "Request Control", 30s);
    ASSERT_TRUE(request) << describe();
    click(receiverScreen.c, receiverScreen.root(), request->centreX(), request->centreY());
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 30s)) << describe();

    // Mirror, as the window picker offers it.
    auto windows = tree.waitFor(pid(), "push button", "Windows", 30s);
    ASSERT_TRUE(windows) << describe();
    click(receiverScreen.c, receiverScreen.root(), windows->centreX(), windows->centreY());
    // The picker's layout shapes mark those with as many panes as there are tiles; three side by side
    // adds a pane for the window no pane showed (xev's), and the picker stays.
    ASSERT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(),
                           [](const AccessibleElement& e) { return e.name == "Layout: Two side by side" && e.checked; });
    }, 30s)) << describe();
    std::optional<AccessibleElement> three;
    ASSERT_TRUE(tree.waitUntil(pid(), [&](const Elements& shown) {
        for (const auto& e : shown)
            if (e.name == "Layout: Three side by side" && !e.checked) three = e;
        return three.has_value();
    }, 30s)) << describe();
    click(receiverScreen.c, receiverScreen.root(), three->centreX(), three->centreY());
    ASSERT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) { return panes(shown) == 3; }, 30s)) << describe();
    auto mirror = tree.waitFor(pid(), "push button", "Mirror", 30s);
    ASSERT_TRUE(mirror) << describe();
    click(receiverScreen.c, receiverScreen.root(), mirror->centreX(), mirror->centreY());
    ASSERT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) { return panes(shown) == 0; }, 30s)) << describe();
    ASSERT_TRUE(sender.waitForLog("mode mirror", 30s)) << describe();
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 30s, 2)) << describe();
    EXPECT_TRUE(sender.waitForLog("inputRequest: control carried into the new connection reason=policy alwaysAllow", 5s))
        << describe();

    // The middle of the picture is the middle of the sender's desktop, where the xev window lies on top.
    ASSERT_TRUE(desktop.raise(clicks));
    const Rect area = videoArea(*window);
    const int atX = area.x + area.width / 2, atY = area.y + area.height / 2;
    const size_t presses = xevPresses(xev);
    // The first clicks may come before the sender streams its whole desktop: click until one arrives.
    bool reached = false;
    for (int attempt = 0; attempt < 20 && !reached; ++attempt) {
        click(receiverScreen.c, receiverScreen.root(), atX, atY);
        reached = xevPressedAfter(xev, presses, 2s);
    }
    EXPECT_TRUE(reached) << "a click on the mirrored picture did not reach the sender\n" << describe();
    // Still mirrored: no pane came back meanwhile.
    EXPECT_EQ(panes(tree.elements(pid())), 0u) << describe();
}

}  // namespace
}  // namespace velkora::testing
