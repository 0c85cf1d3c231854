// Arranging the receiver's Window view in the real programs: the sender runs on a desktop that openbox
// manages, with a terminal titled "Notes", a clock and a pair of eyes open; the receiver shows its
// windows and the person at the receiver uses the arrange bar (an arrangement from its Layouts menu, a
// layout saved under a name, a divider dragged, Undo and Done) with the pointer and keyboard through XTest,
// finding the controls on the accessibility bus; outside arranging a divider's line is held and dragged. The sender's log tells which windows it captures; the
// receiver's stored layout tells each pane's share of the picture (the sender captures a window no smaller
// for a wider pane, so its capture shows nothing of a divider's move).
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/TestOpenbox.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

using Elements = std::vector<AccessibleElement>;

// One "capture start" line of the sender: the tile, the window and the captured width.
struct CaptureStart {
    std::string tile;
    std::string window;
    std::string app;
    int width = 0;
};

std::vector<CaptureStart> captureStarts(const std::string& log) {
    static const std::regex line(R"(workspace: tile=(\S+) capture start window=(\d+) app=(\S*) size=(\d+)x\d+)");
    std::vector<CaptureStart> found;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back({(*it)[1], (*it)[2], (*it)[3], std::stoi((*it)[4])});
    return found;
}

class WorkspaceArrangingProgram : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        openbox.emplace(receiverX.display(), receiverScreen.c);
        ASSERT_TRUE(openbox->ready()) << "openbox did not start on the receiver's screen";
    }
    // The sender in Window mode on `desktop` with the windows open, the receiver showing its catalog, and
    // the receiver's "Arrange" on.
    void arrangeTheSendersWindows(const WindowDesktop& desktop) {
        senderQtPlatform = "xcb";
        moreSenderEnvironment["DISPLAY"] = desktop.display();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startSender("window"));
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_TRUE(receiver.waitForLog("workspace: catalog received decoded=", 90s)) << receiver.log() << "\n---- sender\n" << sender.log();
        // The video window opens with the stream.
        ASSERT_NO_FATAL_FAILURE(clickOn("Arrange", 60s));
        ASSERT_TRUE(tree.waitFor(pid(), isControl("Done"))) << describe();
    }
    // Opens the arrange bar's Layouts menu and clicks its entry `entry`.
    void chooseFromLayouts(const std::string& entry) {
        ASSERT_NO_FATAL_FAILURE(clickOn("Layouts"));
        auto item = tree.waitFor(pid(), "menu item", entry);
        ASSERT_TRUE(item) << entry << (findPopup(receiverScreen.c, 50) ? ": a menu shows" : ": no menu shows") << "\n"
                          << describe();
        click(receiverScreen.c, receiverScreen.root(), item->centreX(), item->centreY());
    }
    void clickOn(const std::string& name, std::chrono::milliseconds limit = 20s) {
        auto found = tree.waitFor(pid(), isControl(name), limit);
        ASSERT_TRUE(found) << name << "\n" << describe();
        click(receiverScreen.c, receiverScreen.root(), found->centreX(), found->centreY());
    }
    static std::function<bool(const AccessibleElement&)> isControl(const std::string& name) {
        // "Arrange" is a toggle: a check box to a screen reader.
        return [name](const AccessibleElement& e) {
            return (e.role.find("button") != std::string::npos || e.role == "check box") && e.name == name;
        };
    }
    // Waits for the sender's capture lines to hold `holds`.
    bool waitForCaptures(const std::function<bool(const std::vector<CaptureStart>&)>& holds, std::chrono::milliseconds limit) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (holds(captureStarts(sender.log()))) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Waits until the window titled `title` holds the keyboard focus.
    bool waitForKeyboard(const std::string& title) {
        for (int i = 0; i < 200; ++i) {
            if (auto client = openbox->clientTitled(title)) {
                auto* focus = xcb_get_input_focus_reply(receiverScreen.c, xcb_get_input_focus(receiverScreen.c), nullptr);
                const bool held = focus && focus->focus == *client;
                std::free(focus);
                if (held) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Waits until the receiver's stored layout for the sender is a split whose child holding `tile` has
    // a share that `holds`; `side` is that child's place.
    bool waitForStoredShare(const std::string& tile, std::optional<size_t>& side, const std::function<bool(double)>& holds) {
        for (int i = 0; i < 300; ++i) {
            const nlohmann::json stored = receiverDefaults();
            const std::string key = "workspace.layout." + senderID;
            if (stored.is_object() && stored.contains(key) && stored[key].is_string()) {
                const auto layout = nlohmann::json::parse(stored[key].get<std::string>(), nullptr, false);
                const auto& root = layout.is_object() ? layout["root"] : nlohmann::json();
                if (root.is_object() && root.contains("children") && root.contains("ratios"))
                    for (size_t k = 0; k < root["children"].size() && k < root["ratios"].size(); ++k)
                        if (root["children"][k].value("tile", "") == tile) {
                            side = k;
                            if (holds(root["ratios"][k].get<double>())) return true;
                        }
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The terminal and the clock open on `desktop`, arranged two side by side with arranging on: the
    // terminal's pane, by the sender's capture of it, and its side in the receiver's stored layout, once
    // that holds half of the picture.
    void notesBesideTheClock(WindowDesktop& desktop, std::string& tile, std::optional<size_t>& side) {
        ASSERT_TRUE(desktop.ready());
        ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
        ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
        ASSERT_NO_FATAL_FAILURE(arrangeTheSendersWindows(desktop));
        ASSERT_NO_FATAL_FAILURE(chooseFromLayouts("Two side by side"));
        ASSERT_TRUE(waitForCaptures([&](const auto& starts) {
            for (const auto& start : starts)
                if (start.app.find("xterm") != std::string::npos) tile = start.tile;
            return !tile.empty();
        }, 60s)) << describe();
        ASSERT_TRUE(waitForStoredShare(tile, side, [](double share) { return std::abs(share - 0.5) < 1e-6; })) << describe();
    }
    // A press at (x, y), kept still for `hold`, then a drag of 200 pixels across in small steps as a hand
    // moves (`step` 10 or -10), and the release.
    void dragAcross(int x, int y, std::chrono::milliseconds hold, int step) {
        xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverScreen.root(), int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        waitForServer(receiverScreen.c);
        std::this_thread::sleep_for(hold);
        for (int i = 1; i <= 20; ++i) {
            xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverScreen.root(),
                                int16_t(x + i * step), int16_t(y), 0);
            waitForServer(receiverScreen.c);
            std::this_thread::sleep_for(15ms);
        }
        xcb_test_fake_input(receiverScreen.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        waitForServer(receiverScreen.c);
    }
    // The terminal's pane took the 200 pixels from the other one: on a screen 1920 wide at most, more
    // than a tenth of the picture's width (less a little for rounding). Then Undo gives it its half back.
    void expectWidenedThenUndone(const std::string& tile, std::optional<size_t>& side) {
        double widened = 0;
        EXPECT_TRUE(waitForStoredShare(tile, side, [&](double share) {
            widened = share;
            return share > 0.5 + 200.0 / 1920 - 0.005;
        })) << "the terminal's share stayed " << widened << "\n" << describe();
        ASSERT_NO_FATAL_FAILURE(clickOn("Undo"));
        double restored = 0;
        EXPECT_TRUE(waitForStoredShare(tile, side, [&](double share) {
            restored = share;
            return std::abs(share - 0.5) < 1e-6;
        })) << "after Undo the terminal's share is " << restored << "\n" << describe();
    }
    // Arranging ended: neither the bar nor the arranging handles show.
    bool arrangingEnded() {
        return tree.waitUntil(pid(), [](const Elements& shown) {
            return std::none_of(shown.begin(), shown.end(), [](const auto& e) { return e.name == "Done" || e.name == "Resize tiles"; });
        });
    }
    nlohmann::json receiverDefaults() const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
    pid_t pid() const { return receiverProgram->pid(); }
    std::string describe() const {
        return tree.describe(pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
    std::optional<TestOpenbox> openbox;
};

TEST_F(WorkspaceArrangingProgram, AnArrangementFromTheBarShowsEveryWindowAndALayoutIsSavedByName) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xeyes"}, "XEyes").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(arrangeTheSendersWindows(desktop));

    ASSERT_NO_FATAL_FAILURE(chooseFromLayouts("Four in a grid"));
    // Each of the three windows gets a pane of its own, and the sender captures it.
    std::set<std::string> windows;
    EXPECT_TRUE(waitForCaptures([&](const auto& starts) {
        windows.clear();
        for (const auto& start : starts) windows.insert(start.window);
        return windows.size() == 3;
    }, 60s)) << describe();

    ASSERT_NO_FATAL_FAILURE(chooseFromLayouts("Save This Layout…"));
    // The prompt is a window of its own: the keys are typed once it has the keyboard.
    ASSERT_TRUE(waitForKeyboard("Save Layout")) << describe();
    // The prompt's own field: the program's Settings window, open beside it, has a text field too.
    auto prompt = tree.waitFor(pid(), "dialog", "Save Layout");
    ASSERT_TRUE(prompt) << describe();
    auto field = tree.waitFor(pid(), [&](const AccessibleElement& e) {
        return e.role == "text" && e.x >= prompt->x && e.y >= prompt->y && e.x + e.width <= prompt->x + prompt->width &&
               e.y + e.height <= prompt->y + prompt->height;
    });
    ASSERT_TRUE(field) << describe();
    click(receiverScreen.c, receiverScreen.root(), field->centreX(), field->centreY());
    constexpr uint8_t kShift = 42 + 8, kD = 32 + 8;
    for (auto [type, key] : {std::pair{XCB_KEY_PRESS, kShift}, {XCB_KEY_PRESS, kD}, {XCB_KEY_RELEASE, kD}, {XCB_KEY_RELEASE, kShift}})
        xcb_test_fake_input(receiverScreen.c, uint8_t(type), key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    typeText(receiverScreen.c, "esk");
    typeKey(receiverScreen.c, kKeyReturn);

    // One layout named "Desk" under the sender's key, holding the three panes.
    nlohmann::json saved;
    for (int i = 0; i < 200; ++i) {
        const nlohmann::json stored = receiverDefaults();
        if (stored.is_object() && stored.contains("workspace.saved." + senderID)) {
            saved = stored["workspace.saved." + senderID];
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(saved.is_array()) << describe();
    ASSERT_EQ(saved.size(), 1u) << saved.dump();
    EXPECT_EQ(saved[0].value("name", ""), "Desk");
    EXPECT_EQ(saved[0]["record"]["tiles"].size(), 3u) << saved.dump();
}

TEST_F(WorkspaceArrangingProgram, ADividerDraggedWidensItsPaneAndUndoPutsItBack) {
    WindowDesktop desktop;
    std::string notesTile;
    std::optional<size_t> side;
    ASSERT_NO_FATAL_FAILURE(notesBesideTheClock(desktop, notesTile, side));

    // The divider's arranging handle dragged toward the other pane.
    auto grip = tree.waitFor(pid(), "slider", "Resize tiles");
    ASSERT_TRUE(grip) << describe();
    dragAcross(grip->centreX(), grip->centreY(), 0ms, *side == 0 ? 10 : -10);
    ASSERT_NO_FATAL_FAILURE(expectWidenedThenUndone(notesTile, side));
    ASSERT_NO_FATAL_FAILURE(clickOn("Done"));
    EXPECT_TRUE(arrangingEnded()) << describe();
}

TEST_F(WorkspaceArrangingProgram, OutsideArrangingADividerHeldAndDraggedWidensItsPane) {
    WindowDesktop desktop;
    std::string notesTile;
    std::optional<size_t> side;
    ASSERT_NO_FATAL_FAILURE(notesBesideTheClock(desktop, notesTile, side));

    // Where the divider lies, by its arranging handle; then arranging ends and the handle goes with it.
    auto handle = tree.waitFor(pid(), "slider", "Resize tiles");
    ASSERT_TRUE(handle) << describe();
    ASSERT_NO_FATAL_FAILURE(clickOn("Done"));
    ASSERT_TRUE(arrangingEnded()) << describe();

    // The line pressed and held still well past the hold time (the receiver must have taken the press
    // 0.35 s before the first move comes), then dragged toward the other pane; the whole drag is one step
    // back, taken with the arrange bar's Undo.
    dragAcross(handle->centreX(), handle->centreY(), 1500ms, *side == 0 ? 10 : -10);
    ASSERT_NO_FATAL_FAILURE(clickOn("Arrange"));
    ASSERT_NO_FATAL_FAILURE(expectWidenedThenUndone(notesTile, side));
}

}  // namespace
}  // namespace velkora::testing
