// Windows and apps dragged out of the real receiver's window picker: the sender runs in Window mode on a
// desktop that openbox manages, with a terminal titled "Notes" and a clock open; the receiver shows Notes
// alone in Window view. The clock's card, pressed in the picker the title bar's "Windows" opens and
// dragged onto the right edge of the Notes pane, makes a pane of its own there, which the sender starts
// capturing; one Undo gives the single pane back. Dragged onto the mirrored desktop, the card turns the
// receiver to Window view with the mirrored monitor beside the clock. An app found by the picker's search,
// dragged onto an empty pane and opened, starts on the sender and its window fills that pane. Read over
// the accessibility bus and driven through XTest.
// Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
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

// A card of the picker is a button named "<app>: <title>"; the clock's names it.
bool isClockCard(const AccessibleElement& e) {
    std::string name = e.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e.role == "push button" && name.find(": ") != std::string::npos && name.find("clock") != std::string::npos;
}

class PickerDragProgram : public EndToEnd {
protected:
    PickerDragProgram() : tree(AccessibilityDesktop::shared().address()) {}

    // Notes alone in the receiver's stored layout (pane w1), the clock open beside it on the sender.
    void startWithNotesAlone(WindowDesktop& desktop) {
        ASSERT_TRUE(desktop.ready());
        notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm").window;
        ASSERT_NE(notes, XCB_WINDOW_NONE);
        clock = desktop.run({"xclock"}, "XClock").window;
        ASSERT_NE(clock, XCB_WINDOW_NONE);
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        const nlohmann::json layout{
            {"schema", 3},
            {"root", {{"tile", "w1"}}},
            {"tiles", nlohmann::json::array({{{"id", "w1"}, {"host", senderID}, {"window", notes}, {"follow", "window"},
                                              {"rotation", 0}, {"fit", "fit"}}})}};
        ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(layout));
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start window=" + std::to_string(notes), 90s))
            << sender.log() << "\n---- receiver\n" << receiver.log();
        window = waitForReceiverWindow();
        ASSERT_TRUE(window) << receiver.log();
    }
    pid_t pid() const { return receiverProgram->pid(); }
    std::string describe() const {
        return tree.describe(pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }
    void clickOn(const AccessibleElement& element) {
        click(receiverScreen.c, receiverScreen.root(), element.centreX(), element.centreY());
    }
    void pointerTo(int x, int y) {
        xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverScreen.root(), int16_t(x), int16_t(y), 0);
        waitForServer(receiverScreen.c);
    }
    void button(uint8_t type) {
        xcb_test_fake_input(receiverScreen.c, type, 1, XCB_CURRENT_TIME, receiverScreen.root(), 0, 0, 0);
        waitForServer(receiverScreen.c);
    }
    // Pressed at `from`, moved in twelve steps 30 ms apart to `to` and let go there.
    // Opens the picker through "Windows" and finds the clock's card shown in it.
    void openPickerAtTheClocksCard(std::optional<AccessibleElement>& card) {
        auto windows = tree.waitFor(pid(), "push button", "Windows", 60s);
        ASSERT_TRUE(windows) << describe();
        clickOn(*windows);
        ASSERT_TRUE(tree.waitUntil(pid(), [&](const Elements& shown) {
            for (const auto& e : shown)
                if (e.showing && isClockCard(e)) {
                    card = e;
                    return true;
                }
            return false;
        }, 30s)) << describe();
    }
    void dragBetween(int fromX, int fromY, int toX, int toY) {
        pointerTo(fromX, fromY);
        button(XCB_BUTTON_PRESS);
        std::this_thread::sleep_for(100ms);
        constexpr int kSteps = 12;
        for (int step = 1; step <= kSteps; ++step) {
            pointerTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
            std::this_thread::sleep_for(30ms);
        }
        button(XCB_BUTTON_RELEASE);
    }
    // The windows of the stored layout's panes, left to right; empty before one is stored.
    std::vector<uint32_t> storedPanes() const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        const std::string key = "workspace.layout." + senderID;
        if (!stored.is_object() || !stored.contains(key) || !stored[key].is_string()) return {};
        const auto layout = nlohmann::json::parse(stored[key].get<std::string>(), nullptr, false);
        if (!layout.is_object() || !layout.contains("root") || !layout.contains("tiles")) return {};
        std::vector<std::string> order;
        if (layout["root"].contains("tile")) order.push_back(layout["root"]["tile"].get<std::string>());
        else if (layout["root"].contains("children"))
            for (const auto& child : layout["root"]["children"]) order.push_back(child.value("tile", ""));
        std::vector<uint32_t> windows;
        for (const auto& id : order)
            for (const auto& tile : layout["tiles"])
                if (tile.value("id", "") == id && tile.contains("window")) windows.push_back(tile["window"].get<uint32_t>());
        return windows;
    }
    bool waitForStoredPanes(const std::vector<uint32_t>& wanted) const {
        for (int i = 0; i < 200; ++i) {
            if (storedPanes() == wanted) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    AccessibleTree tree;
    std::optional<Rect> window;
    xcb_window_t notes = XCB_WINDOW_NONE;
    xcb_window_t clock = XCB_WINDOW_NONE;
};

TEST_F(PickerDragProgram, TheClocksCardDraggedOntoThePanesRightEdgeMakesAPaneThereAndUndoTakesItBack) {
    WindowDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(startWithNotesAlone(desktop));
    std::optional<AccessibleElement> card;
    ASSERT_NO_FATAL_FAILURE(openPickerAtTheClocksCard(card));

    const Rect area = videoArea(*window);
    dragBetween(card->centreX(), card->centreY(), area.x + area.width * 19 / 20, area.y + area.height / 2);
    EXPECT_TRUE(receiver.waitForLog("drag: begin window " + std::to_string(clock), 10s)) << describe();
    ASSERT_TRUE(waitForStoredPanes({uint32_t(notes), uint32_t(clock)})) << "no clock pane right of Notes\n" << describe();
    const std::string captured = "capture start window=" + std::to_string(clock);
    ASSERT_TRUE(sender.waitForLog(captured, 60s)) << describe();
    // The picker went with the drop.
    EXPECT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) {
        return std::none_of(shown.begin(), shown.end(), isClockCard);
    }, 20s)) << describe();
    // The sender captures the clock once: the drop is one layout, not a pane made and then changed.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(sender.count(captured), 1u) << sender.log();

    // One Undo of the arrange bar gives Notes alone back.
    const auto arrange = tree.waitFor(
        pid(), [](const AccessibleElement& e) { return (e.role == "check box" || e.role == "push button") && e.name == "Arrange"; }, 20s);
    ASSERT_TRUE(arrange) << describe();
    clickOn(*arrange);
    const auto undo = tree.waitFor(pid(), "push button", "Undo", 20s);
    ASSERT_TRUE(undo) << describe();
    clickOn(*undo);
    EXPECT_TRUE(waitForStoredPanes({uint32_t(notes)})) << "Undo left the clock's pane\n" << describe();
}

// The receiver mirrors the sender's screen (its stored layout is Notes alone): the clock's card dragged onto
// the right half of the mirrored desktop turns the receiver to Window view with the mirrored monitor on the
// left and the clock on the right, and that is all its stored layout holds.
TEST_F(PickerDragProgram, TheClocksCardDraggedOntoTheMirroredDesktopStartsWindowViewWithTheMonitorAndTheClock) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    clock = desktop.run({"xclock"}, "XClock").window;
    ASSERT_NE(clock, XCB_WINDOW_NONE);
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID +
                                                      R"(": "alwaysAllow"})"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << describe();
    window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();

    std::optional<AccessibleElement> card;
    ASSERT_NO_FATAL_FAILURE(openPickerAtTheClocksCard(card));
    const Rect area = videoArea(*window);
    dragBetween(card->centreX(), card->centreY(), area.x + area.width * 19 / 20, area.y + area.height / 2);
    EXPECT_TRUE(receiver.waitForLog("drag: begin window " + std::to_string(clock), 10s)) << describe();
    ASSERT_TRUE(sender.waitForLog("capture start window=" + std::to_string(clock), 60s)) << describe();
    // The mirrored monitor's pane on the left (a display's window ID has the top bit set), the clock on
    // the right, and nothing else.
    bool stored = false;
    for (int i = 0; i < 200 && !stored; ++i) {
        const auto panes = storedPanes();
        stored = panes.size() == 2 && (panes[0] & 0x8000'0000u) && panes[1] == clock;
        if (!stored) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(stored) << describe();
}

// Notes beside a clock that closes on the sender, which leaves its pane empty: "UXTerm" found by the
// picker's search, its row dragged onto the empty pane and opened there: a new uxterm starts on the
// sender and fills that pane, Notes keeping its own.
TEST_F(PickerDragProgram, AnAppRowDraggedOntoAnEmptyPaneOpensTheAppThereOnceConfirmed) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm").window;
    ASSERT_NE(notes, XCB_WINDOW_NONE);
    const auto started = desktop.run({"xclock"}, "XClock");
    clock = started.window;
    ASSERT_NE(clock, XCB_WINDOW_NONE);
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    auto tile = [&](const char* id, xcb_window_t window) {
        return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
    };
    const nlohmann::json layout{
        {"schema", 3},
        {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})},
                  {"ratios", nlohmann::json::array({0.5, 0.5})}}},
        {"tiles", nlohmann::json::array({tile("w1", notes), tile("w2", clock)})}};
    ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(layout));
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    TestOpenbox openbox(receiverX.display(), receiverScreen.c);
    ASSERT_TRUE(openbox.ready()) << "openbox did not start on the receiver's screen";
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=" + std::to_string(clock), 90s)) << describe();
    // The clock closes on the sender: its pane is emptied and offers another window.
    ::kill(started.pid, SIGTERM);
    ASSERT_TRUE(tree.waitFor(pid(), "push button", "Choose Window", 30s)) << describe();

    auto windows = tree.waitFor(pid(), "push button", "Windows", 60s);
    ASSERT_TRUE(windows) << describe();
    clickOn(*windows);
    auto search = tree.waitFor(pid(), "text", "Search windows and apps", 30s);
    ASSERT_TRUE(search) << describe();
    const auto video = openbox.clientTitled("Velkora");
    ASSERT_TRUE(video) << describe();
    openbox.activate(*video);
    clickOn(*search);
    std::this_thread::sleep_for(500ms);
    typeText(receiverScreen.c, "uxterm");
    const auto row = tree.waitFor(pid(), [](const AccessibleElement& e) {
        return e.role == "push button" && e.showing && e.name.find("UXTerm") != std::string::npos && e.name.find(": ") == std::string::npos;
    }, 30s);
    ASSERT_TRUE(row) << describe();
    // The empty pane is the right half of the receiver's window.
    std::optional<AccessibleElement> top;
    for (const auto& e : tree.elements(pid()))
        if (e.role == "frame" && (!top || e.width * e.height > top->width * top->height)) top = e;
    ASSERT_TRUE(top) << describe();
    dragBetween(row->centreX(), row->centreY(), top->x + top->width * 3 / 4, top->y + top->height * 3 / 5);
    EXPECT_TRUE(receiver.waitForLog("drag: app handed on bundle=", 10s)) << describe();

    const auto open = tree.waitFor(pid(), [](const AccessibleElement& e) {
        return e.role == "push button" && e.showing &&
               (e.name == "Open UXTerm on the other computer" || e.name == "Request control and open UXTerm");
    }, 20s);
    ASSERT_TRUE(open) << describe();
    clickOn(*open);
    ASSERT_TRUE(receiver.waitForLog("drop=true", 20s)) << describe();
    // The new terminal is placed in the empty pane, Notes keeping the left.
    std::vector<uint32_t> panes;
    for (int i = 0; i < 600; ++i) {
        panes = storedPanes();
        if (panes.size() == 2 && panes[0] == notes && panes[1] != notes) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(panes.size(), 2u) << describe();
    EXPECT_EQ(panes[0], notes) << describe();
    EXPECT_EQ(desktop.classOf(xcb_window_t(panes[1])), "UXTerm") << describe();
    EXPECT_TRUE(sender.waitForLog("capture start window=" + std::to_string(panes[1]), 60s)) << describe();
}

}  // namespace
}  // namespace velkora::testing
