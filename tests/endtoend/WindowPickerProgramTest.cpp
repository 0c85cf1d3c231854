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
    senderQtPlatform = "xcb";
    moreSenderEnvironment["DISPLAY"] = desktop.display();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());

    auto windows = tree.waitFor(pid(), "push button", "Windows", 60s);
    ASSERT_TRUE(windows) << describe();
    click(receiverScreen.c, receiverScreen.root(), windows->centreX(), windows->centreY());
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
