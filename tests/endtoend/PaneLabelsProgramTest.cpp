// The receiver program in Window view with two panes over a sender on a desktop that openbox manages, a
// terminal titled "Notes" and a clock open there: a person at the receiver double-clicks the Notes pane's
// label to show that pane alone, uses the label menu (minimizing Notes, closing the clock after the
// question it asks) and the title row's Lock button on the sender's windows and screen, and drags the Notes
// label onto the clock's pane to swap them; a pane whose window the sender stops drawing says why and never
// offers a way out of a window overview this sender does not have. The receiver is read as a screen reader
// reads it and clicked through XTest.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "PaneAgainstWindow.h"
#include "ReceiverDesktop.h"
#include "WindowElements.h"
#include "XevPresses.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/ChildProcess.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

class PaneLabelsProgram : public EndToEnd {
protected:
    PaneLabelsProgram() : tree(AccessibilityDesktop::shared().address()) {}

    // A terminal titled "Notes" and a clock on `desktop`; the receiver's stored layout for the sender shows
    // Notes on the left (w1) and the clock on the right (w2); both programs started, the sender in Window
    // mode on `desktop` letting this receiver take control.
    // `right`, when given, is shown on the right in place of the clock; the sender answers this receiver's
    // requests for control by `inputPolicy`.
    void startWithTwoPanes(WindowDesktop& desktop, const std::vector<std::string>& clockProgram = {"xclock"},
                           xcb_window_t right = XCB_WINDOW_NONE, const std::string& inputPolicy = "alwaysAllow") {
        ASSERT_TRUE(desktop.ready());
        notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm").window;
        ASSERT_NE(notes, XCB_WINDOW_NONE);
        if (right != XCB_WINDOW_NONE) {
            clock = right;
        } else {
            const auto started = desktop.run(clockProgram, "XClock");
            clock = started.window;
            clockPid = started.pid;
        }
        ASSERT_NE(clock, XCB_WINDOW_NONE);
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        ASSERT_TRUE(tree.joined());
        const nlohmann::json layout{
            {"schema", 3},
            {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})},
                      {"ratios", nlohmann::json::array({0.5, 0.5})}}},
            {"tiles", nlohmann::json::array({{{"id", "w1"}, {"host", senderID}, {"window", notes}, {"follow", "window"},
                                              {"rotation", 0}, {"fit", "fit"}},
                                             {{"id", "w2"}, {"host", senderID}, {"window", clock}, {"follow", "window"},
                                              {"rotation", 0}, {"fit", "fit"}}})}};
        ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(layout));
        moreReceiverEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                                   {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display(), inputPolicy));
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start window=", 90s))
            << sender.log() << "\n---- receiver\n" << receiver.log();
        window = waitForReceiverWindow();
        ASSERT_TRUE(window) << receiver.log();
    }
    // Clicks the receiver's shown element, as a person at its screen does.
    void clickOn(const AccessibleElement& element) {
        click(receiverScreen.c, receiverScreen.root(), element.centreX(), element.centreY());
    }
    // Holds the pane label titled `title` until its menu opens.
    void holdLabel(pid_t pid, const std::string& title) {
        const auto label = tree.waitFor(pid, "push button", title, 60s);
        ASSERT_TRUE(label) << tree.describe(pid) << "\n" << receiver.log();
        ASSERT_NO_FATAL_FAILURE(holdOn(*label));
    }
    // The receiver's button named `name` once it can be pressed.
    std::optional<AccessibleElement> enabledButton(pid_t pid, const std::string& name) {
        return tree.waitFor(pid, [&](const AccessibleElement& e) { return e.role == "push button" && e.name == name && e.enabled; }, 20s);
    }
    // Holds the pointer on the element for a second, which opens a label's menu.
    void holdOn(const AccessibleElement& element) {
        holdAt(receiverScreen.c, receiverScreen.root(), element.centreX(), element.centreY(), 1s);
    }
    // The pointer pressed at (x, y) and held for most of a second, as a person picks up a label.
    void pressAndHold(int x, int y) {
        pointerTo(x, y);
        xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
        waitForServer(receiverScreen.c);
        std::this_thread::sleep_for(700ms);
    }
    // Steps `first` to `last` of a straight 12-step move from one point to another, 30 ms apart.
    void glide(int fromX, int fromY, int toX, int toY, int first, int last) {
        constexpr int kSteps = 12;
        for (int step = first; step <= last; ++step) {
            pointerTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
            std::this_thread::sleep_for(30ms);
        }
    }
    void release() {
        xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
        waitForServer(receiverScreen.c);
    }
    void pointerTo(int x, int y) {
        xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverScreen.root(), int16_t(x), int16_t(y), 0);
        waitForServer(receiverScreen.c);
    }
    // The title row's Lock pressed without control and its question confirmed, on a sender that answers
    // control requests by `policy`: the sender's screen is locked `locks` times.
    void lockWithoutControl(const std::string& policy, int locks) {
        WindowDesktop desktop;
        logind.onLock = [this] { ++lockAsks; };
        ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop, {"xclock"}, XCB_WINDOW_NONE, policy));
        const pid_t pid = receiverProgram->pid();
        auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
        ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 30s)) << describe();
        const auto lock = enabledButton(pid, "Lock the Other Computer");
        ASSERT_TRUE(lock) << describe();
        clickOn(*lock);
        const auto confirm = enabledButton(pid, "Request Control and Lock");
        ASSERT_TRUE(confirm) << describe();
        EXPECT_EQ(lockAsks, 0) << "locked before the question was answered";
        clickOn(*confirm);
        if (locks) {
            for (int i = 0; i < 200 && lockAsks == 0; ++i) std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 10s)) << describe();
        } else {
            EXPECT_TRUE(tree.waitFor(pid, [](const AccessibleElement& e) {
                return e.name.find("didn't allow control, so it was not locked") != std::string::npos;
            }, 20s)) << describe();
            EXPECT_TRUE(sender.waitForLog("inputRequest: refused reason=policy neverAllow", 5s)) << describe();
        }
        EXPECT_EQ(lockAsks, locks) << describe();
    }
    // One Undo of the arrange bar, opened for it.
    void undoFromTheArrangeBar(pid_t pid, const std::string& state) {
        const auto arrange = tree.waitFor(
            pid, [](const AccessibleElement& e) { return (e.role == "check box" || e.role == "push button") && e.name == "Arrange"; }, 20s);
        ASSERT_TRUE(arrange) << state;
        clickOn(*arrange);
        const auto undo = tree.waitFor(pid, "push button", "Undo", 20s);
        ASSERT_TRUE(undo) << state;
        clickOn(*undo);
    }
    // Takes control through the title row's control button, granted by the sender's stored answer.
    void takeControl() {
        ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 30s)) << receiver.log();
        click(receiverScreen.c, receiverScreen.root(), window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
        ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 30s)) << receiver.log() << "\n---- sender\n" << sender.log();
    }

    // The receiver's stored layout for the sender; null before one is stored.
    nlohmann::json storedLayout() const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        const std::string key = "workspace.layout." + senderID;
        if (!stored.is_object() || !stored.contains(key) || !stored[key].is_string()) return nullptr;
        const auto layout = nlohmann::json::parse(stored[key].get<std::string>(), nullptr, false);
        return layout.is_object() && layout.contains("tiles") && layout["tiles"].is_array() ? layout : nullptr;
    }
    // The window the left pane of the receiver's stored layout for the sender shows; none before one is stored.
    std::optional<uint32_t> storedLeftWindow() const {
        const auto layout = storedLayout();
        if (layout.is_null() || !layout.contains("root") || !layout["root"].contains("children")) return std::nullopt;
        const auto& children = layout["root"]["children"];
        if (!children.is_array() || children.empty()) return std::nullopt;
        const std::string left = children[0].value("tile", "");
        for (const auto& tile : layout["tiles"])
            if (tile.value("id", "") == left && tile.contains("window")) return tile["window"].get<uint32_t>();
        return std::nullopt;
    }
    // The scale of the stored zoom of pane `tile`; none when it has no zoom.
    std::optional<double> storedZoom(const std::string& tile) const {
        const auto layout = storedLayout();
        if (layout.is_null()) return std::nullopt;
        for (const auto& entry : layout["tiles"])
            if (entry.value("id", "") == tile && entry.contains("zoom") && entry["zoom"].is_array() && !entry["zoom"].empty())
                return entry["zoom"][0].get<double>();
        return std::nullopt;
    }
    // Waits up to 15 s for the stored layout's tile `id` to be as `holds` wants it.
    bool waitForStoredTile(const std::string& id, const std::function<bool(const nlohmann::json&)>& holds) const {
        for (int i = 0; i < 150; ++i) {
            const auto layout = storedLayout();
            if (!layout.is_null())
                for (const auto& tile : layout["tiles"])
                    if (tile.value("id", "") == id && holds(tile)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool waitForStoredLeft(xcb_window_t shown) const {
        for (int i = 0; i < 200; ++i) {
            if (storedLeftWindow() == shown) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    AccessibleTree tree;
    std::optional<Rect> window;
    xcb_window_t notes = XCB_WINDOW_NONE;
    xcb_window_t clock = XCB_WINDOW_NONE;
    pid_t clockPid = -1;
    std::atomic<int> lockAsks = 0;  // LockSession calls the stand-in logind took
};

TEST_F(PaneLabelsProgram, TwoQuickClicksOnALabelShowItsPaneAloneUntilTheStripGoes) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    const pid_t pid = receiverProgram->pid();
    const auto label = tree.waitFor(pid, "push button", "Notes", 60s);
    ASSERT_TRUE(label) << tree.describe(pid) << "\n" << receiver.log();
    ASSERT_TRUE(tree.waitFor(pid, "push button", "xclock", 20s)) << tree.describe(pid);

    clickOn(*label);
    std::this_thread::sleep_for(200ms);
    clickOn(*label);

    // The pane fills the window: the strip is up and the other pane's label is gone.
    ASSERT_TRUE(tree.waitFor(pid, "push button", "Exit Fullscreen", 10s)) << tree.describe(pid) << "\n" << receiver.log();
    EXPECT_FALSE(tree.waitFor(pid, "push button", "xclock", 500ms)) << "the other pane's label is gone";
    // Three seconds after it came up, untouched, the strip is gone.
    std::this_thread::sleep_for(3500ms);
    EXPECT_FALSE(tree.waitFor(pid, "push button", "Exit Fullscreen", 500ms)) << tree.describe(pid);
}

// Left alone a few seconds the labels step aside: the clock's pane shows the clock as the sender's screen
// does, no label over its face; a move of the pointer over the picture brings them back.
TEST_F(PaneLabelsProgram, TheLabelsStepAsideFromTheWindowsAMomentAfterThePointerLastMoved) {
    WindowDesktop desktop;
    // Big enough that the pane shows it at about its own size, its thin marks no thinner.
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop, {"xclock", "-geometry", "400x400"}));
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=", 60s)) << describe();
    // The faded labels stay where a screen reader finds them.
    const auto label = tree.waitFor(pid, "push button", "xclock", 60s);
    ASSERT_TRUE(label) << describe();
    std::optional<AccessibleElement> pane;
    for (const auto& each : windowelements::panes(tree.elements(pid)))
        if (label->centreX() >= each.x && label->centreX() < each.x + each.width && label->centreY() >= each.y &&
            label->centreY() < each.y + each.height)
            pane = each;
    ASSERT_TRUE(pane) << describe();
    auto* geometry = xcb_get_geometry_reply(desktop.connection(), xcb_get_geometry(desktop.connection(), clock), nullptr);
    ASSERT_TRUE(geometry);
    const int clockWidth = geometry->width, clockHeight = geometry->height;
    std::free(geometry);
    const Rect area = videoArea(*window);
    auto moveTo = [&](int x, int y) {
        xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverScreen.root(), int16_t(x), int16_t(y), 0);
        waitForServer(receiverScreen.c);
    };
    auto chipArea = [&] { return grab(receiverScreen.c, receiverScreen.root(), label->x, label->y, label->width, label->height); };

    // The pane's picture may take a moment to show the clock: each try moves the pointer and waits 4 s.
    std::optional<PaneMatch> match;
    for (int attempt = 0; attempt < 4 && !(match && match->psnr >= 30); ++attempt) {
        moveTo(area.x + area.width / 4 + attempt, area.y + area.height / 2);
        std::this_thread::sleep_for(4s);
        const auto source = grab(desktop.connection(), clock, 0, 0, clockWidth, clockHeight);
        const auto shown = grab(receiverScreen.c, receiverScreen.root(), pane->x, pane->y, pane->width, pane->height);
        ASSERT_TRUE(source && shown);
        match = paneAgainstWindow(*source, *shown);
    }
    ASSERT_TRUE(match) << describe();
    EXPECT_GE(match->psnr, 30.0) << "the clock's pane is not the clock alone: PSNR " << match->psnr << "\n" << describe();
    const auto faded = chipArea();

    moveTo(area.x + area.width / 4, area.y + area.height / 2 + 20);
    std::this_thread::sleep_for(300ms);
    const auto shown = chipArea();
    ASSERT_TRUE(faded && shown);
    double difference = 0;
    for (size_t i = 0; i < faded->rgb.size(); ++i) difference += std::abs(int(faded->rgb[i]) - int(shown->rgb[i]));
    difference /= double(faded->rgb.size());
    // The picture under it stands still: only the label changes what is there.
    EXPECT_GE(difference, 10.0) << "the label did not come back over the clock's pane\n" << describe();
}

// "Fill Window on the Other Computer" from the Notes pane's menu: the terminal fills the sender's screen and
// the Notes pane, not the clock's, tells so in a banner that a click puts away; the banner of the restore
// that follows goes by itself 8 s after it came.
TEST_F(PaneLabelsProgram, AWindowResizedFromThePanesMenuTellsItsResultOnThatPaneUntilPressedOrEightSecondsOn) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    const auto before = desktop.frameRect(notes);
    ASSERT_TRUE(before);
    const auto result = [&](std::initializer_list<const char*> texts, std::chrono::milliseconds limit) {
        return tree.waitFor(pid, [&](const AccessibleElement& e) {
            return e.role == "push button" && std::any_of(texts.begin(), texts.end(), [&](const char* text) { return e.name == text; });
        }, limit);
    };
    const auto gone = [&](const std::string& name, std::chrono::milliseconds limit) {
        return tree.waitUntil(pid, [&](const std::vector<AccessibleElement>& shown) {
            return std::none_of(shown.begin(), shown.end(), [&](const AccessibleElement& e) { return e.name == name; });
        }, limit);
    };
    const auto label = tree.waitFor(pid, "push button", "Notes", 60s);
    ASSERT_TRUE(label) << describe();

    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "Notes"));
    const auto fill = enabledButton(pid, "Fill Window on the Other Computer");
    ASSERT_TRUE(fill) << describe();
    clickOn(*fill);
    const auto filled = result({"The window now fills its screen on the other computer.",
                                "Resized on the other computer as far as the app allows."}, 20s);
    ASSERT_TRUE(filled) << describe();
    const auto after = desktop.frameRect(notes);
    ASSERT_TRUE(after);
    EXPECT_GT(after->width * after->height, before->width * before->height) << "the terminal did not grow on the sender";
    // On the Notes pane (the left half of the window), at its foot.
    const Rect area = videoArea(*window);
    EXPECT_LT(filled->centreX(), area.x + area.width / 2) << describe();
    EXPECT_GT(filled->centreY(), area.y + area.height / 2) << describe();
    clickOn(*filled);
    EXPECT_TRUE(gone(filled->name, 1500ms)) << "the pressed banner stays\n" << describe();

    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "Notes"));
    const auto restore = enabledButton(pid, "Restore Previous Size on the Other Computer");
    ASSERT_TRUE(restore) << describe();
    clickOn(*restore);
    const auto restored = result({"The window is back to its previous size on the other computer."}, 20s);
    ASSERT_TRUE(restored) << describe();
    const auto came = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(came + 6s);
    EXPECT_FALSE(gone(restored->name, 0ms)) << "gone before its 8 s\n" << describe();
    EXPECT_TRUE(gone(restored->name, 4s)) << "still there 10 s after it came\n" << describe();
}

// The app menus of a Qt window on the sender, in the right-hand pane: its bar's "File" opens one panel
// 270 wide that keeps 6 points inside the receiver's picture, "Recent Files" opens in its place with the
// way back named for it, and "notes.txt" is chosen in the window on the sender.
TEST_F(PaneLabelsProgram, TheFocusedPanesAppMenuOpensAsOnePanelInsideThePictureAndChoosesTheItemOnTheSender) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto& accessibility = AccessibilityDesktop::shared();
    auto environment = accessibility.programEnvironment();
    environment["DISPLAY"] = desktop.display();
    environment["QT_QPA_PLATFORM"] = "xcb";
    ChildProcess menus({QT_MENU_WINDOW, "Menus"}, environment);
    ASSERT_TRUE(menus.waitForOutput("shown", 30s));
    const std::string shown = menus.output().substr(menus.output().find("shown ") + 6);
    const auto menusWindow = xcb_window_t(std::stoull(shown));
    moreSenderEnvironment["DBUS_SESSION_BUS_ADDRESS"] = accessibility.bus().address();
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop, {}, menusWindow));
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    const auto button = [&](const std::string& name, std::chrono::milliseconds limit = 30s) {
        return tree.waitFor(pid, [&](const AccessibleElement& e) { return e.name == name && e.role.find("button") != std::string::npos && e.showing; }, limit);
    };
    // A row of a panel that is still being laid out may move: it is clicked where it has come to rest.
    const auto settled = [&](const std::string& name) {
        auto seen = button(name);
        for (int i = 0; seen && i < 50; ++i) {
            std::this_thread::sleep_for(100ms);
            auto again = button(name, 5s);
            if (again && again->centreX() == seen->centreX() && again->centreY() == seen->centreY()) return again;
            seen = again;
        }
        return seen;
    };
    // The Menus pane takes the focus, and its bar shows the window's menus.
    const auto label = button("Menus", 60s);
    ASSERT_TRUE(label) << describe();
    clickOn(*label);
    const auto file = button("File", 60s);
    ASSERT_TRUE(file) << describe();
    clickOn(*file);

    const auto panel = tree.waitFor(pid, [](const AccessibleElement& e) { return e.name == "File" && e.role.find("button") == std::string::npos; }, 20s);
    ASSERT_TRUE(panel) << describe();
    const Rect picture = videoArea(*window);
    EXPECT_EQ(panel->width, 270) << describe();
    EXPECT_GE(panel->x, picture.x + 6);
    EXPECT_LE(panel->x + panel->width, picture.x + picture.width - 6) << "the panel reaches past the picture's right edge";
    EXPECT_GT(panel->y, file->y) << "under the bar";

    const auto recent = settled("Recent Files");
    ASSERT_TRUE(recent) << describe();
    clickOn(*recent);
    ASSERT_TRUE(button("Back from Recent Files")) << describe();
    const auto item = settled("notes.txt");
    ASSERT_TRUE(item) << describe();
    clickOn(*item);
    EXPECT_TRUE(menus.waitForOutput("opened notes.txt", 20s)) << describe();
    EXPECT_FALSE(button("notes.txt", 1s)) << "the menu stays open after the press";
}

TEST_F(PaneLabelsProgram, TheLabelMenuClosesTheClockOnTheSenderOnlyAfterTheQuestionIsAnswered) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=", 60s)) << sender.log();
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "xclock"));
    const auto closeRow = enabledButton(pid, "Close Window on the Other Computer…");
    ASSERT_TRUE(closeRow) << tree.describe(pid);
    clickOn(*closeRow);

    // The row only asks, naming the window by its title.
    ASSERT_TRUE(tree.waitFor(pid, [](const AccessibleElement& e) { return e.name == "Close xclock on the other computer?"; }, 20s))
        << tree.describe(pid);
    const auto answer = tree.waitFor(pid, "push button", "Close Window", 5s);
    ASSERT_TRUE(answer) << tree.describe(pid);
    EXPECT_TRUE(desktop.frameRect(clock)) << "asking closed the window already";
    clickOn(*answer);

    EXPECT_TRUE(WindowDesktop::within([&] { return !desktop.frameRect(clock); }))
        << "xclock is still on the sender's screen\n" << tree.describe(pid) << "\n" << sender.log() << "\n---- receiver\n"
        << receiver.log();
    EXPECT_TRUE(desktop.frameRect(notes)) << "only the clock closes";
}

TEST_F(PaneLabelsProgram, TheLabelMenuMinimizesTheWindowAndTheLockButtonLocksTheSender) {
    WindowDesktop desktop;
    std::atomic<int> lockAsks = 0;
    logind.onLock = [&] { ++lockAsks; };
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "Notes"));
    const auto minimize = enabledButton(pid, "Minimize on the Other Computer");
    ASSERT_TRUE(minimize) << tree.describe(pid);
    clickOn(*minimize);
    EXPECT_TRUE(WindowDesktop::within([&] { return desktop.iconic(notes); }))
        << "WM_STATE stays Normal\n" << tree.describe(pid) << "\n" << sender.log() << "\n---- receiver\n" << receiver.log();

    const auto lock = enabledButton(pid, "Lock the Other Computer");
    ASSERT_TRUE(lock) << tree.describe(pid);
    clickOn(*lock);
    for (int i = 0; i < 200 && lockAsks == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(lockAsks, 1) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(sender.waitForLog("lock host: screen lock requested", 10s)) << sender.log();
}

// Without control, Lock asks first: confirmed, control is asked for and the screen locks once it comes; a
// sender whose owner never lets this computer take control is not locked, and the receiver says why.
TEST_F(PaneLabelsProgram, LockWithoutControlAsksForControlFirstAndLocksOnceItIsAllowed) {
    ASSERT_NO_FATAL_FAILURE(lockWithoutControl("alwaysAllow", 1));
}

TEST_F(PaneLabelsProgram, LockWithoutControlThatTheOwnerNeverAllowsSaysSoAndLocksNothing) {
    ASSERT_NO_FATAL_FAILURE(lockWithoutControl("neverAllow", 0));
}

// Control and the wheel over the clock's pane zoom that pane on this computer: the sender is asked for the
// zoomed tile, reports a frame drawn with the zoom and gets no scroll, though this computer controls it and a
// plain wheel reaches the clock; and one Undo brings the whole clock back.
TEST_F(PaneLabelsProgram, ControlAndTheWheelOverTheClocksPaneZoomItAndOneUndoTakesTheZoomBack) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=", 60s)) << describe();
    ASSERT_TRUE(tree.waitFor(pid, "push button", "xclock", 60s)) << describe();
    // The wheel's presses the clock's window gets on the sender.
    ChildProcess xev({"/usr/bin/xev", "-id", std::to_string(clock), "-event", "button"}, {{"DISPLAY", desktop.display()}});
    xev.waitForOutput(std::string(1, '\0'), 1s);
    const Rect area = videoArea(*window);
    pointerTo(area.x + area.width * 3 / 4, area.y + area.height / 2);
    auto wheelUp = [&](int notches) {
        for (int notch = 0; notch < notches; ++notch) {
            xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_PRESS, 4, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_RELEASE, 4, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            waitForServer(receiverScreen.c);
            std::this_thread::sleep_for(40ms);
        }
    };
    constexpr uint8_t kControl = 29 + 8;
    xcb_test_fake_input(receiverScreen.c, XCB_KEY_PRESS, kControl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    wheelUp(4);
    xcb_test_fake_input(receiverScreen.c, XCB_KEY_RELEASE, kControl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    waitForServer(receiverScreen.c);
    std::optional<double> zoom;
    for (int i = 0; i < 100 && !(zoom = storedZoom("w2")); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(zoom) << "no zoom stored for the clock's pane\n" << describe();
    EXPECT_NEAR(*zoom, std::pow(1.1, 4), 1e-6) << describe();
    EXPECT_FALSE(storedZoom("w1")) << describe();
    // The picture shown zoomed here meanwhile gives way to the sender's own once it drew the zoom.
    EXPECT_TRUE(receiver.waitForLog("workspace: pane zoom w2 drawn by the sender (view ", 20s)) << describe();
    EXPECT_FALSE(xevPressedAfter(xev, 0, 2s)) << "the zooming wheel reached the clock\n" << xev.output();
    // Without Control the wheel is the sender's: the clock gets it.
    wheelUp(1);
    EXPECT_TRUE(xevPressedAfter(xev, 0, 10s)) << "a plain wheel did not reach the clock\n" << xev.output() << describe();
    std::optional<double> after = storedZoom("w2");
    ASSERT_TRUE(after) << describe();
    EXPECT_NEAR(*after, std::pow(1.1, 4), 1e-6) << "a plain wheel zoomed the pane";

    ASSERT_NO_FATAL_FAILURE(undoFromTheArrangeBar(pid, describe()));
    bool gone = false;
    for (int i = 0; i < 100 && !(gone = !storedZoom("w2")); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(gone) << "Undo left the zoom\n" << describe();
}

// On a sender whose X server can add monitors, the label menu's "Show This Device's Display Here" adds one
// for this device and shows it in the pane; "Remove This Tab" of the display's tab takes the monitor away.
// Once the clock closes there, its emptied pane offers the display too, and shows it alone.
TEST_F(PaneLabelsProgram, ThisDevicesOwnDisplayInAPaneIsAMonitorOfTheSenderUntilItsTabGoes) {
    WindowDesktop desktop(TestXServer::dummyXorg(1280, 800));
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=", 60s)) << describe();
    ASSERT_FALSE(addedDisplay(desktop.display())) << "a monitor of the program's before the ask";
    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "xclock"));
    const auto show = enabledButton(pid, "Show This Device's Display Here");
    ASSERT_TRUE(show) << describe();
    clickOn(*show);
    EXPECT_TRUE(WindowDesktop::within([&] { return addedDisplay(desktop.display()).has_value(); }))
        << "no monitor was added\n" << describe();
    // The pane shows the new display as its tab, once the sender lists it as this device's.
    const bool shown = waitForStoredTile("w2", [](const nlohmann::json& tile) {
        if (!tile.contains("tabs")) return false;
        return std::any_of(tile["tabs"].begin(), tile["tabs"].end(),
                           [](const nlohmann::json& tab) { return (tab.value("window", 0u) & 0x8000'0000u) != 0; });
    });
    ASSERT_TRUE(shown) << "the clock's pane does not show this device's display\n" << describe();

    // The pane's tab of the display names it: the tab's menu takes the tab off the pane, the clock stays in
    // it, and the monitor goes.
    const auto label = tree.waitFor(pid, [](const AccessibleElement& e) {
        return e.role == "push button" && e.name.rfind("Velkora \u2014 Extended Display", 0) == 0;
    }, 20s);
    ASSERT_TRUE(label) << describe();
    ASSERT_NO_FATAL_FAILURE(holdOn(*label));
    const auto remove = enabledButton(pid, "Remove This Tab");
    ASSERT_TRUE(remove) << describe();
    clickOn(*remove);
    EXPECT_TRUE(WindowDesktop::within([&] { return !addedDisplay(desktop.display()).has_value(); }))
        << "the monitor stayed\n" << describe();
    // The layout is written to its file a moment after the edit, which may come after the monitor went.
    const bool clockStays = waitForStoredTile("w2", [](const nlohmann::json& tile) {
        return tile.contains("window") && !(tile.value("window", 0u) & 0x8000'0000u) && !tile.contains("tabs");
    });
    EXPECT_TRUE(clockStays) << storedLayout().dump();

    ASSERT_GT(clockPid, 0);
    ::kill(clockPid, SIGTERM);
    const auto again = enabledButton(pid, "Show This Device's Display Here");
    ASSERT_TRUE(again) << "the emptied pane offers no display\n" << describe();
    clickOn(*again);
    EXPECT_TRUE(WindowDesktop::within([&] { return addedDisplay(desktop.display()).has_value(); }))
        << "no monitor was added from the emptied pane\n" << describe();
    const bool filled =
        waitForStoredTile("w2", [](const nlohmann::json& tile) { return (tile.value("window", 0u) & 0x8000'0000u) != 0; });
    EXPECT_TRUE(filled) << "the emptied pane does not show this device's display\n" << describe();
}

// This sender has no overview of its windows that stops drawing them: a pane whose window it no longer
// draws (Notes, minimized from the menu) says why, and neither the pane nor its menu ever offers a way out
// of such an overview.
TEST_F(PaneLabelsProgram, ASenderOnThisSystemNeverPausesAPaneForAnOverviewOfItsWindows) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    ASSERT_NO_FATAL_FAILURE(takeControl());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    const auto overviewShown = [](const std::vector<AccessibleElement>& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.name == "Request Control to Exit" || e.name.find("Window Overview") != std::string::npos ||
                   e.name.find("overview of its windows") != std::string::npos;
        });
    };
    // With control held the way out would be the menu's first row, above Minimize.
    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "Notes"));
    const auto minimize = enabledButton(pid, "Minimize on the Other Computer");
    ASSERT_TRUE(minimize) << describe();
    EXPECT_FALSE(overviewShown(tree.elements(pid))) << describe();
    clickOn(*minimize);
    ASSERT_TRUE(WindowDesktop::within([&] { return desktop.iconic(notes); })) << describe();

    // The sender no longer draws the pane's window: the pane says why, and is not paused for an overview.
    const std::string offscreen = " is minimized or hidden on the other computer";
    ASSERT_TRUE(tree.waitFor(pid, [&](const AccessibleElement& e) {
        return e.name.size() > offscreen.size() && e.name.compare(e.name.size() - offscreen.size(), offscreen.size(), offscreen) == 0;
    }, 30s)) << describe();
    EXPECT_FALSE(overviewShown(tree.elements(pid))) << describe();
    ASSERT_NO_FATAL_FAILURE(holdLabel(pid, "Notes"));
    ASSERT_TRUE(enabledButton(pid, "Minimize on the Other Computer")) << describe();
    EXPECT_FALSE(overviewShown(tree.elements(pid))) << describe();
    EXPECT_FALSE(sender.waitForLog("missionControl: open", 1s)) << sender.log();
}

TEST_F(PaneLabelsProgram, TheNotesLabelHeldAndDraggedOntoTheClocksPaneSwapsThemAndUndoPutsThemBack) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=", 60s)) << describe();
    const auto label = tree.waitFor(pid, "push button", "Notes", 60s);
    ASSERT_TRUE(label) << describe();
    const auto clockLabel = tree.waitFor(pid, "push button", "xclock", 20s);
    ASSERT_TRUE(clockLabel) << describe();
    // Both panes show their windows before the press: a status in a pane's middle would be the chrome's.
    ASSERT_TRUE(tree.waitUntil(pid, [](const std::vector<AccessibleElement>& shown) {
        return std::none_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            for (const char* status : {"Choose a window", "Click to choose", "Waiting for", "Reconnecting"})
                if (e.name.rfind(status, 0) == 0) return true;
            return e.name == "Choose Window" || e.name == "Retry";
        });
    }, 30s)) << describe();

    ASSERT_EQ(storedLeftWindow(), notes) << describe();
    // Held for most of a second, then moved in small steps onto the middle of the clock's pane and let go.
    const Rect area = videoArea(*window);
    const int fromX = label->centreX(), fromY = label->centreY();
    const int toX = clockLabel->centreX(), toY = area.y + area.height / 2;
    pressAndHold(fromX, fromY);
    glide(fromX, fromY, toX, toY, 1, 12);
    release();
    EXPECT_TRUE(receiver.waitForLog("drag: begin pane w1", 10s)) << describe();
    ASSERT_TRUE(waitForStoredLeft(clock)) << "the clock is not on the left after the drop\n" << describe();
    EXPECT_FALSE(tree.waitFor(pid, "push button", "Minimize on the Other Computer", 500ms)) << "the drop opened the label menu";

    // One Undo of the arrange bar brings the terminal back to the left.
    ASSERT_NO_FATAL_FAILURE(undoFromTheArrangeBar(pid, describe()));
    EXPECT_TRUE(waitForStoredLeft(notes)) << "Undo did not bring the terminal back to the left\n" << describe();
}

TEST_F(PaneLabelsProgram, AClockClosedOnTheSenderWhileItsLabelIsDraggedEndsTheDragAndTheReleaseMovesNothing) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithTwoPanes(desktop));
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=", 60s)) << describe();
    const auto clockLabel = tree.waitFor(pid, "push button", "xclock", 60s);
    ASSERT_TRUE(clockLabel) << describe();
    const auto notesLabel = tree.waitFor(pid, "push button", "Notes", 20s);
    ASSERT_TRUE(notesLabel) << describe();
    ASSERT_EQ(storedLeftWindow(), notes) << describe();

    // The clock's label held, then dragged towards the middle of the Notes pane.
    const Rect area = videoArea(*window);
    const int fromX = clockLabel->centreX(), fromY = clockLabel->centreY();
    const int toX = notesLabel->centreX(), toY = area.y + area.height / 2;
    pressAndHold(fromX, fromY);
    glide(fromX, fromY, toX, toY, 1, 6);
    ASSERT_TRUE(receiver.waitForLog("drag: begin pane w2", 10s)) << describe();

    // The clock quits on the sender mid-drag: the drag ends there, its overlay with it.
    ASSERT_GT(clockPid, 0);
    ::kill(clockPid, SIGTERM);
    EXPECT_TRUE(receiver.waitForLog("drag: abandoned (window closed on the other computer) item=pane w2", 10s)) << describe();
    glide(fromX, fromY, toX, toY, 7, 12);
    release();
    // The release over Notes swapped nothing: the terminal stays on the left.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(storedLeftWindow(), notes) << describe();
    EXPECT_EQ(receiver.count("drag: drop"), 0u) << describe();
}

}  // namespace
}  // namespace velkora::testing
