// The receiver's own layout, kept for the sender it belongs to: the receiver program's defaults hold a
// layout for the paired sender with one pane showing the sender's screen (its display, as the catalog
// lists it). With the sender in Window mode, the receiver asks for its window catalog, then sends that
// layout as its workspace request; the sender captures the display for that pane and the receiver's
// window shows it. When the sender's screen locks, the receiver lets go of what the sender listed, and
// asks for it again once the screen is unlocked.
// Needs root (namespaces); fails, never skips, without it.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "WindowElements.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

class WorkspaceLayoutProgram : public EndToEnd {
protected:
    // The receiver's defaults as the set-up left them, with `key` set to `value`.
    void addReceiverDefault(const std::string& key, const nlohmann::json& value) {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        auto stored = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        stored[key] = value;
        receiver.storeDefaults(stored.dump());
    }
    // The RandR output of the sender's screen, which names its display in the catalog; 0 when unread.
    uint32_t senderDisplayID() const {
        uint32_t id = 0;
        const std::string command = "DISPLAY=" + senderX.display() +
                                    " xrandr --verbose | awk '/ connected/{f=1} f && /Identifier:/{print $2; exit}'";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char text[32] = {};
            if (std::fgets(text, sizeof text, pipe)) id = uint32_t(std::strtoul(text, nullptr, 0));
            pclose(pipe);
        }
        return id;
    }
    // Both programs in Window mode, the receiver's defaults holding a layout of one pane of the sender's
    // screen, and the sender capturing that pane; the display's ID.
    void startWithAStoredScreenPane(uint32_t& display) {
        display = senderDisplayID();
        ASSERT_NE(display, 0u);
        // One pane of the sender's screen, as this program stores a layout: a display is its ID with the top
        // bit set.
        const nlohmann::json layout{
            {"schema", 3},
            {"root", {{"tile", "w1"}}},
            {"tiles", nlohmann::json::array({{{"id", "w1"}, {"host", senderID}, {"window", display | 0x80000000u},
                                              {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}}})}};
        ASSERT_NO_FATAL_FAILURE(addReceiverDefault("workspace.layout." + senderID, layout.dump()));
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startSender("window"));
        ASSERT_NO_FATAL_FAILURE(knock());
        // The sender starts the capture of its display for tile w1 of the receiver's request.
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start display=" + std::to_string(display), 90s))
            << sender.log() << "\n---- receiver\n" << receiver.log();
    }
    // A layout of one pane, w1, showing the sender's window `window`, as this program stores it.
    nlohmann::json onePaneOf(uint32_t window) const {
        return {{"schema", 3},
                {"root", {{"tile", "w1"}}},
                {"tiles", nlohmann::json::array({{{"id", "w1"}, {"host", senderID}, {"window", window},
                                                  {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}}})}};
    }
    // Both programs in Window mode on `desktop`, the receiver's stored layout holding one pane of a green
    // terminal started there (`notes`), the sender capturing it (its line: `started`) and the receiver
    // showing it.
    void showAStoredTerminalPane(WindowDesktop& desktop, WindowDesktop::Client& notes, std::string& started) {
        ASSERT_TRUE(desktop.ready());
        notes = desktop.run({"xterm", "-T", "Notes", "-bg", "#30a050", "-geometry", "80x24"}, "XTerm");
        ASSERT_NE(notes.window, XCB_WINDOW_NONE);
        ASSERT_NO_FATAL_FAILURE(addReceiverDefault("workspace.layout." + senderID, onePaneOf(notes.window).dump()));
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        senderQtPlatform = "xcb";
        moreSenderEnvironment["DISPLAY"] = desktop.display();
        ASSERT_NO_FATAL_FAILURE(startSender("window"));
        ASSERT_NO_FATAL_FAILURE(knock());
        started = "workspace: tile=w1 capture start window=" + std::to_string(notes.window) + " app=";
        ASSERT_TRUE(sender.waitForLog(started, 90s)) << sender.log() << "\n---- receiver\n" << receiver.log();
        ASSERT_TRUE(shows(kTerminalColour, 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    }
    static constexpr uint32_t kTerminalColour = 0x30a050;  // the terminal's background
    // Whether the receiver's window comes to show `rgb` (0xRRGGBB) over a tenth of it within `limit`.
    bool shows(uint32_t rgb, std::chrono::milliseconds limit) {
        for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms))
            if (auto window = findWindow(receiverScreen.c, "Velkora"))
                if (auto shown = grab(receiverScreen.c, receiverScreen.root(), window->x, window->y, window->width, window->height);
                    shown && pixelsOfColour(*shown, rgb) > size_t(shown->width) * size_t(shown->height) / 10)
                    return true;
        return false;
    }
    // Pixels of `image` within a few levels of `rgb` (0xRRGGBB) in each channel.
    static size_t pixelsOfColour(const Image& image, uint32_t rgb) {
        size_t count = 0;
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = image.at(x, y);
                count += std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
            }
        return count;
    }
    // How many pixels of a picture differ from its first one: a blank picture has none.
    static size_t varied(const Image& image) {
        size_t count = 0;
        const uint8_t* first = image.at(0, 0);
        for (int y = 0; y < image.height; y += 4)
            for (int x = 0; x < image.width; x += 4) {
                const uint8_t* p = image.at(x, y);
                if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) ++count;
            }
        return count;
    }
};

TEST_F(WorkspaceLayoutProgram, TheStoredLayoutOfTheSenderIsWhatTheReceiverAsksFor) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    uint32_t display = 0;
    ASSERT_NO_FATAL_FAILURE(startWithAStoredScreenPane(display));
    // A display's capture names the display and no program.
    const std::string log = sender.log();
    const size_t start = log.find("workspace: tile=w1 capture start display=");
    ASSERT_NE(start, std::string::npos);
    const std::string line = log.substr(start, log.find('\n', start) - start);
    EXPECT_EQ(line.find("app="), std::string::npos) << line;
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    // The composed picture of the screen reaches the receiver's window: it is no longer blank.
    size_t seen = 0;
    for (int i = 0; i < 600 && seen < 100; ++i) {
        if (auto shown = grab(receiverScreen.c, receiverScreen.root(), window->x, window->y + window->height / 4,
                              window->width, window->height / 2))
            seen = varied(*shown);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(seen, 100u) << "the receiver's window stayed blank\n" << sender.log() << "\n---- receiver\n" << receiver.log();
}

TEST_F(WorkspaceLayoutProgram, AfterTheSendersLockTheReceiverAsksForTheCatalogAgain) {
    uint32_t display = 0;
    ASSERT_NO_FATAL_FAILURE(startWithAStoredScreenPane(display));
    logind.announce(true, true);
    ASSERT_TRUE(sender.waitForLog("macLock: locked", 20s)) << sender.log();
    // The sender answers one catalog request each 0.5 s: the one made at the start must be older than
    // that when the unlock comes.
    std::this_thread::sleep_for(600ms);
    logind.announce(true, false);
    ASSERT_TRUE(sender.waitForLog("macLock: unlocked", 20s)) << sender.log();
    // The sender lists its windows by itself after a lock; only the receiver's request after the unlock
    // makes it answer one.
    auto requestAfterUnlock = [&] {
        const std::string log = sender.log();
        const size_t unlocked = log.rfind("macLock: unlocked");
        return unlocked != std::string::npos && log.find("workspace: catalog request answered", unlocked) != std::string::npos;
    };
    bool asked = false;
    for (int i = 0; i < 400 && !asked; ++i) {
        asked = requestAfterUnlock();
        if (!asked) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(asked) << sender.log() << "\n---- receiver\n" << receiver.log();
}

// The receiver's stored layout shows the sender's "Notes" terminal in its one pane, on a desktop that
// openbox manages: the receiver names the window with the generation the catalog gave it, and its
// requests that follow (the window's size, the stills, the catalog polls) keep that tile's capture as it
// is, so the sender starts it once.
TEST_F(WorkspaceLayoutProgram, AWindowPaneOfTheStoredLayoutIsCapturedOnce) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(addReceiverDefault("workspace.layout." + senderID, onePaneOf(notes.window).dump()));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());
    const std::string started = "workspace: tile=w1 capture start window=" + std::to_string(notes.window) + " app=";
    ASSERT_TRUE(sender.waitForLog(started, 90s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(waitForReceiverWindow()) << receiver.log();
    // Long enough for the receiver's window to settle, two catalog answers and their stills.
    std::this_thread::sleep_for(8s);
    const std::string log = sender.log();
    size_t starts = 0;
    for (size_t at = log.find(started); at != std::string::npos; at = log.find(started, at + 1)) ++starts;
    EXPECT_EQ(starts, 1u) << log << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(log.find("workspace: tile=w1 capture start display="), std::string::npos) << log;
}

// The chrome over the receiver's Window view, read through the receiver's accessibility tree: the sender
// runs on a desktop that openbox manages, with a terminal titled "Notes" and a clock open, and the
// receiver's stored layout lays the two windows side by side. Each pane is one element of the tree; when
// the clock is closed on the sender its pane offers "Choose Window" and "Remove Pane", and "Remove Pane"
// leaves the terminal's pane alone, the clock never captured again.
TEST_F(WorkspaceLayoutProgram, AClosedWindowsPaneOffersAnotherWindowOrItsRemoval) {
    AccessibleTree tree{AccessibilityDesktop::shared().address()};
    ASSERT_TRUE(tree.joined()) << "no accessibility bus";
    moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    using Elements = std::vector<AccessibleElement>;
    // The shown elements that stand for a pane.
    auto panes = [](const Elements& shown) {
        const std::string suffix = " pane";
        return std::count_if(shown.begin(), shown.end(), [&](const AccessibleElement& e) {
            return e.role == "panel" && e.showing && e.name.size() > suffix.size() &&
                   e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
    };
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    const auto clock = desktop.run({"xclock"}, "XClock");
    ASSERT_NE(clock.window, XCB_WINDOW_NONE);
    auto tile = [&](const char* id, xcb_window_t window) {
        return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
    };
    const nlohmann::json layout{
        {"schema", 3},
        {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})}, {"ratios", {0.5, 0.5}}}},
        {"tiles", nlohmann::json::array({tile("w1", notes.window), tile("w2", clock.window)})}};
    ASSERT_NO_FATAL_FAILURE(addReceiverDefault("workspace.layout." + senderID, layout.dump()));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log(); };
    ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=" + std::to_string(clock.window), 90s)) << describe();

    // In Window view the chrome holds one element per pane.
    ASSERT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) { return panes(shown) == 2; }, 30s)) << describe();

    // The clock closes on the sender: its pane is emptied and says what can be done.
    ::kill(clock.pid, SIGTERM);
    ASSERT_TRUE(tree.waitUntil(pid, [](const Elements& shown) {
        return windowelements::control(shown, "Choose Window") && windowelements::control(shown, "Remove Pane");
    }, 30s)) << describe();
    // The sender marks the tile closed only once its capture is gone, whether the capture saw the window
    // end or the window listing did first (then the capture is dropped without a line of its own), so the
    // pane's offer is the sign to go on.

    const std::string clockCapture = "workspace: tile=w2 capture start";
    const size_t clockStarts = sender.count(clockCapture);
    ASSERT_TRUE(tree.press(pid, "push button", "Remove Pane")) << describe();
    EXPECT_TRUE(tree.waitUntil(pid, [&](const Elements& shown) {
        return panes(shown) == 1 && !windowelements::control(shown, "Remove Pane");
    }, 30s)) << describe();
    // The terminal's pane goes on; the clock's is never captured again.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sender.count(clockCapture), clockStarts) << describe();
}


// The receiver's program is killed while it shows a terminal of the sender in Window mode, and started
// again 3 s, 15 s and 45 s later, one after the other: each time the sender dials it again by itself (or
// the new receiver asks it to), and within 10 s of its start the new receiver shows the terminal's tile
// again, its capture started anew for it, with nobody touching either program.
TEST_F(WorkspaceLayoutProgram, AReceiverKilledInWindowModeShowsItsTileAgainOnceStartedAgain) {
    WindowDesktop desktop;
    WindowDesktop::Client notes;
    std::string started;
    ASSERT_NO_FATAL_FAILURE(showAStoredTerminalPane(desktop, notes, started));

    size_t captures = 1;
    for (const auto away : {3s, 15s, 45s}) {
        SCOPED_TRACE(std::to_string(away.count()) + " s away");
        receiverProgram->signal(SIGKILL);
        ASSERT_TRUE(receiverProgram->waitForExit(10s));
        ASSERT_TRUE(sender.waitForLog("connectDebug: lost peer=", 20s, captures)) << sender.log();
        std::this_thread::sleep_for(away);
        const auto restarted = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(restarted + 10s - std::chrono::steady_clock::now());
        };
        ASSERT_TRUE(sender.waitForLog(started, left(), ++captures)) << "the sender started no capture for the new receiver\n"
                                                                   << sender.log() << "\n---- receiver\n" << receiver.log();
        ASSERT_TRUE(shows(kTerminalColour, left())) << "the restarted receiver does not show the terminal's tile\n"
                                                    << sender.log() << "\n---- receiver\n" << receiver.log();
    }
}

// The sender's program is killed while the receiver shows its terminal in Window mode, and started again
// on the settings it stored: within 10 s the two are in session again by themselves, the terminal's tile
// is captured anew and the receiver shows it, with nobody touching either program.
TEST_F(WorkspaceLayoutProgram, ASenderKilledInWindowModeShowsTheTileAgainOnceStartedAgain) {
    WindowDesktop desktop;
    WindowDesktop::Client notes;
    std::string started;
    ASSERT_NO_FATAL_FAILURE(showAStoredTerminalPane(desktop, notes, started));

    senderProgram->signal(SIGKILL);
    ASSERT_TRUE(senderProgram->waitForExit(10s));
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(launchSender());
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(restarted + 10s - std::chrono::steady_clock::now());
    };
    EXPECT_TRUE(sender.waitForLog(started, left(), 2)) << "the restarted sender started no capture of the terminal\n"
                                                       << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(shows(kTerminalColour, left())) << "the receiver does not show the terminal's tile\n"
                                                << sender.log() << "\n---- receiver\n" << receiver.log();
}

// Both programs end while the receiver shows a terminal of the sender in Window mode, and both start
// again: the receiver's saved layout finds the terminal in the new sender's listing and shows it in its
// pane again, captured anew, with nobody choosing it again.
TEST_F(WorkspaceLayoutProgram, AfterBothProgramsStartAgainTheSavedLayoutShowsItsWindowAgain) {
    WindowDesktop desktop;
    WindowDesktop::Client notes;
    std::string started;
    ASSERT_NO_FATAL_FAILURE(showAStoredTerminalPane(desktop, notes, started));

    for (auto* program : {&receiverProgram, &senderProgram}) {
        ASSERT_TRUE((*program)->signal(SIGTERM));
        ASSERT_TRUE((*program)->waitForExit(10s));
    }
    // What the receiver stored of its layout, for a failure to show.
    std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());
    EXPECT_TRUE(sender.waitForLog(started, 60s, 2)) << "the new sender was never asked for the terminal\n"
                                                    << stored << "\n" << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(shows(kTerminalColour, 30s)) << "the saved layout's pane does not show the terminal again\n"
                                             << sender.log() << "\n---- receiver\n" << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
