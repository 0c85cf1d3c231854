// The window picker of the real receiver program: the sender runs in Window mode on a desktop that openbox
// manages, with a terminal titled "Notes" and a clock open; the receiver shows it in Window view. A click
// on the title bar's "Windows" opens the picker, whose cards (read over the accessibility bus) name both
// windows; typing "note" in its search leaves the terminal's card alone, and a click on that card puts
// the terminal in a pane, which the sender starts capturing.
// Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/TestOpenbox.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

using Elements = std::vector<AccessibleElement>;

bool containsFolded(std::string text, const std::string& part) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text.find(part) != std::string::npos;
}

class WindowPickerProgram : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        openbox.emplace(receiverX.display(), receiverScreen.c);
        ASSERT_TRUE(openbox->ready()) << "openbox did not start on the receiver's screen";
    }
    pid_t pid() const { return receiverProgram->pid(); }
    // The receiver shows the sender in Window mode, the sender showing the windows of `desktop`.
    void showWindowsOf(const WindowDesktop& desktop) {
        senderQtPlatform = "xcb";
        moreSenderEnvironment["DISPLAY"] = desktop.display();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startSender("window"));
        ASSERT_NO_FATAL_FAILURE(knock());
    }
    // A click on the title bar's "Windows".
    void openPicker() {
        auto windows = tree.waitFor(pid(), "push button", "Windows", 60s);
        ASSERT_TRUE(windows) << describe();
        click(receiverScreen.c, receiverScreen.root(), windows->centreX(), windows->centreY());
    }
    std::string describe() const {
        return tree.describe(pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }
    // The picker's cards: its buttons named "<app>: <title>".
    static std::vector<AccessibleElement> cards(const Elements& shown) {
        std::vector<AccessibleElement> found;
        for (const auto& element : shown)
            if (element.role == "push button" && element.name.find(": ") != std::string::npos) found.push_back(element);
        return found;
    }
    static bool anyCard(const Elements& shown, const std::string& part) {
        const auto listed = cards(shown);
        return std::any_of(listed.begin(), listed.end(), [&](const AccessibleElement& e) { return containsFolded(e.name, part); });
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
    std::optional<TestOpenbox> openbox;
};

TEST_F(WindowPickerProgram, TheWindowsButtonListsTheSendersWindowsAndAChosenOneFillsAPane) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    ASSERT_NE(desktop.run({"xclock"}, "XClock").window, XCB_WINDOW_NONE);
    ASSERT_NO_FATAL_FAILURE(showWindowsOf(desktop));

    ASSERT_NO_FATAL_FAILURE(openPicker());
    ASSERT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) { return anyCard(shown, "notes") && anyCard(shown, "clock"); }, 30s))
        << describe();

    auto search = tree.waitFor(pid(), "text", "Search windows and apps");
    ASSERT_TRUE(search) << describe();
    // The keys go to the window as they do once its user clicked it.
    const auto video = openbox->clientTitled("Velkora");
    ASSERT_TRUE(video) << describe();
    openbox->activate(*video);
    click(receiverScreen.c, receiverScreen.root(), search->centreX(), search->centreY());
    std::this_thread::sleep_for(500ms);
    typeText(receiverScreen.c, "note");
    std::optional<AccessibleElement> card;
    ASSERT_TRUE(tree.waitUntil(pid(), [&](const Elements& shown) {
        const auto listed = cards(shown);
        if (listed.size() != 1 || !containsFolded(listed.front().name, "notes")) return false;
        card = listed.front();
        return true;
    }, 20s)) << describe();

    click(receiverScreen.c, receiverScreen.root(), card->centreX(), card->centreY());
    EXPECT_TRUE(sender.waitForLog("capture start window=" + std::to_string(notes.window), 60s)) << describe();
    // The picker closed with the pick.
    EXPECT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) { return cards(shown).empty(); }, 20s)) << describe();
}

// The sender's desktop opens folders with "Test Files" (its user's default application of
// "inode/directory"), which is not running and has no icon, beside "Alpha Tool", whose name comes first:
// the receiver's picker lists the file manager first among the apps to open, drawn as a white folder on
// blue.
TEST_F(WindowPickerProgram, ThePickerListsTheOtherComputersFileManagerFirstAmongItsApps) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_NE(desktop.run({"xterm", "-T", "Notes"}, "XTerm").window, XCB_WINDOW_NONE);
    const fs::path applications = sender.root() / "data" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "test-files.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Files\nExec=xterm -T Files\nMimeType=inode/directory;\n";
    std::ofstream(applications / "test-alpha.desktop") << "[Desktop Entry]\nType=Application\nName=Alpha Tool\nExec=xterm -T Alpha\n";
    fs::create_directories(sender.root() / "config");
    std::ofstream(sender.root() / "config" / "mimeapps.list") << "[Default Applications]\ninode/directory=test-files.desktop;\n";
    ASSERT_NO_FATAL_FAILURE(showWindowsOf(desktop));

    ASSERT_NO_FATAL_FAILURE(openPicker());
    // The apps to open are the picker's buttons described as asking first.
    auto apps = [](const Elements& shown) {
        std::vector<AccessibleElement> found;
        for (const auto& e : shown)
            if (e.role == "push button" && e.showing && e.description.find("Asks before opening it") != std::string::npos)
                found.push_back(e);
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
        return found;
    };
    std::vector<AccessibleElement> listed;
    ASSERT_TRUE(tree.waitUntil(pid(), [&](const Elements& shown) { return !(listed = apps(shown)).empty(); }, 30s)) << describe();
    EXPECT_EQ(listed.front().name, "Test Files") << describe();
    // No icon came with it: its row draws the file manager's own, white on blue.
    int blue = 0, white = 0;
    for (int attempt = 0; attempt < 20 && !(blue > 40 && white > 10); ++attempt) {
        if (attempt) std::this_thread::sleep_for(250ms);
        const auto icon = grab(receiverScreen.c, receiverScreen.root(), listed.front().x + 8, listed.front().y + 8, 24, 24);
        ASSERT_TRUE(icon);
        blue = white = 0;
        for (int y = 0; y < icon->height; ++y)
            for (int x = 0; x < icon->width; ++x) {
                const uint8_t* p = icon->at(x, y);
                blue += p[2] > 200 && p[0] < 120 && p[1] > 90;
                white += p[0] > 230 && p[1] > 230 && p[2] > 230;
            }
    }
    EXPECT_GT(blue, 40) << "no blue square for the file manager\n" << describe();
    EXPECT_GT(white, 10) << "no white folder on it\n" << describe();
}

// The receiver's model behind the driver's device opens "test-clock" (its desktop entry in the sender's
// data folder starts xclock) from the picker, with the sender always allowing this device input: the
// model asks for control, the sender starts a clock, and the model places the clock's window in a pane,
// which its next workspace request names.
class WindowPickerOpening : public EndToEnd {};

TEST_F(WindowPickerOpening, AnAppOpenedFromThePickerStartsOnTheSenderAndItsWindowFillsAPane) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const fs::path applications = sender.root() / "data" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "test-clock.desktop") << "[Desktop Entry]\nType=Application\nName=Test Clock\nExec=xclock\n";
    ASSERT_NO_FATAL_FAILURE(startWindowModeSender(desktop.display()));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "open-app", net.senderAddress,
                         kReceiverID, "test-clock"},
                        receiver.environment());
    const std::string placedLine = "pickerOpen: placed bundle=test-clock window=";
    ASSERT_TRUE(device.waitForOutput(placedLine, 120s)) << device.output() << "\n---- sender\n" << sender.log();
    const std::string output = device.output();
    EXPECT_NE(output.find("pickerOpen: control requested bundle=test-clock"), std::string::npos) << output;
    EXPECT_NE(output.find("pickerOpen: launch sent bundle=test-clock tile=- known=0"), std::string::npos) << output;
    // The sender answers the launch 1.5 s after it, which may be after the window settled and was placed.
    EXPECT_TRUE(sender.waitForLog("workspace: appLaunch test-clock ok=true", 30s)) << sender.log();
    // The placed window is the clock that started on the sender's desktop, and the next workspace request
    // names it.
    const size_t placed = output.find(placedLine) + placedLine.size();
    const std::string id = output.substr(placed, output.find(' ', placed) - placed);
    ASSERT_FALSE(id.empty()) << output;
    EXPECT_EQ(desktop.classOf(xcb_window_t(std::stoul(id))), "XClock") << output;
    bool named = false;
    for (int i = 0; i < 100 && !named; ++i) {
        const std::string now = device.output();
        const size_t sent = now.find("sent ", placed);
        named = sent != std::string::npos && now.find("\"window\":" + id, sent) != std::string::npos;
        // Reads what the device printed meanwhile.
        if (!named) device.waitForOutput(std::string(1, '\0'), 100ms);
    }
    EXPECT_TRUE(named) << "window " << id << "\n" << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(sender.waitForLog("capture start window=" + id, 30s)) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
