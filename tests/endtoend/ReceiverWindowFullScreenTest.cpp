// The receiver's video window on a desktop with a window manager (openbox), as a new user first meets it:
// with no choice stored it opens full screen over the whole screen, F11, Escape and the button at its top
// take it out and back, and "Open in Full Screen" on the receiver's Displays page does the same to the
// window shown while the stream goes on. The window manager's record (_NET_WM_STATE), the window's size on
// the server and the button's name as a screen reader reads it are checked together each time.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "WindowElements.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/TestOpenbox.h"

namespace velkora::testing {
namespace {

using Elements = std::vector<AccessibleElement>;

constexpr int kScreenWidth = 1920, kScreenHeight = 1200;  // the fixture's receiver screen
constexpr uint8_t kKeyF11 = 87 + 8;
constexpr uint8_t kKeyEscape = 1 + 8;
constexpr const char* kReceiverSettings = "Velkora Receiver Settings";

class ReceiverWindowFullScreen : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        // A new user's receiver: no full-screen choice stored yet (the pairing stored its own settings).
        nlohmann::json stored = storedDefaults();
        ASSERT_TRUE(stored.is_object());
        stored.erase("receiverFullscreen");
        receiver.storeDefaults(stored.dump());
        openbox.emplace(receiverX.display(), receiverScreen.c);
        ASSERT_TRUE(openbox->ready()) << "openbox did not start on the receiver's screen";
    }

    pid_t pid() const { return receiverProgram->pid(); }
    std::string describe() const { return tree.describe(pid()) + "\n---- receiver\n" + receiver.log(); }

    // The video window where the server has it, in root coordinates; none while it is not mapped.
    std::optional<Rect> videoWindow() const {
        auto client = openbox->clientTitled("Velkora");
        if (!client) return std::nullopt;
        return placedOnRoot(receiverScreen.c, receiverScreen.root(), *client);
    }
    // Waits until the video window is full screen (or windowed) in every way it shows: the window
    // manager's record, the whole screen covered (or not), and its button offering the way back.
    void expectFullScreen(bool fullScreen, const std::string& after) {
        const std::string button = fullScreen ? "Exit Full Screen" : "Full Screen";
        std::optional<Rect> shown;
        const bool reached = tree.waitUntil(pid(), [&](const Elements& elements) {
            shown = videoWindow();
            const bool covers = shown && shown->x == 0 && shown->y == 0 && shown->width == kScreenWidth &&
                                shown->height == kScreenHeight;
            return shown && openbox->saysFullScreen(shown->window) == fullScreen && covers == fullScreen &&
                   std::any_of(elements.begin(), elements.end(), [&](const AccessibleElement& e) {
                       return e.role == "push button" && e.name == button && e.showing;
                   });
        }, 20s);
        ASSERT_TRUE(reached) << (fullScreen ? "not full screen" : "still full screen") << " after " << after << ": "
                             << (shown ? std::to_string(shown->width) + "x" + std::to_string(shown->height) : "no window")
                             << "\n" << describe();
        window = shown;
    }
    void clickOn(const std::string& role, const std::string& name) {
        auto found = tree.waitFor(pid(), role, name);
        ASSERT_TRUE(found) << role << " " << name << "\n" << describe();
        click(receiverScreen.c, receiverScreen.root(), found->centreX(), found->centreY());
    }
    nlohmann::json storedDefaults() const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
    std::optional<bool> storedFullScreen() const {
        const nlohmann::json stored = storedDefaults();
        if (!stored.is_object() || !stored.contains("receiverFullscreen") || !stored["receiverFullscreen"].is_boolean())
            return std::nullopt;
        return stored["receiverFullscreen"].get<bool>();
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
    std::optional<TestOpenbox> openbox;
    std::optional<Rect> window;  // the video window as last seen
};

TEST_F(ReceiverWindowFullScreen, TheFirstStreamOpensFullScreenAndF11EscapeAndTheWindowsButtonLeaveAndEnterIt) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(true, "the stream began"));
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));
    // The keys go to the window as they do once its user clicked it.
    openbox->activate(window->window);

    typeKey(receiverScreen.c, kKeyF11);
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(false, "F11"));
    EXPECT_EQ(storedFullScreen(), false) << "the user's choice is the next stream's";
    typeKey(receiverScreen.c, kKeyF11);
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(true, "F11 again"));

    ASSERT_NO_FATAL_FAILURE(clickOn("push button", "Exit Full Screen"));
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(false, "a click on Exit Full Screen"));
    ASSERT_NO_FATAL_FAILURE(clickOn("push button", "Full Screen"));
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(true, "a click on Full Screen"));
    EXPECT_EQ(storedFullScreen(), true);

    // This computer does not control the other one: Escape is this window's.
    typeKey(receiverScreen.c, kKeyEscape);
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(false, "Escape"));
    // Windowed, the picture goes on in the window's new place.
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));
    EXPECT_EQ(sender.count("capture started: "), 1u) << sender.log();
}

TEST_F(ReceiverWindowFullScreen, OpenInFullScreenOnTheDisplaysPageTakesTheShownWindowOutOfFullScreenAndBack) {
    // The receiver settings window's Displays page, opened before the stream begins; the video window
    // then covers it, and the switch is used as a screen reader presses it.
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_TRUE(tree.waitFor(pid(), "frame", "Velkora Settings")) << describe();
    ASSERT_NO_FATAL_FAILURE(clickOn("list item", "This Computer as a Display"));
    ASSERT_NO_FATAL_FAILURE(clickOn("push button", "Receiver Settings\u2026"));
    std::optional<AccessibleElement> displays;
    ASSERT_TRUE(tree.waitUntil(pid(), [&](const Elements& shown) {
        return bool(displays = windowelements::find(windowelements::inWindow(shown, kReceiverSettings), "list item", "Displays"));
    }, 20s)) << describe();
    click(receiverScreen.c, receiverScreen.root(), displays->centreX(), displays->centreY());
    ASSERT_TRUE(tree.waitUntil(pid(), [&](const Elements& shown) {
        return windowelements::has(windowelements::inWindow(shown, kReceiverSettings), "check box", "Open in Full Screen");
    }, 20s)) << describe();
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(true, "the stream began"));

    ASSERT_TRUE(tree.press(pid(), "check box", "Open in Full Screen")) << describe();
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(false, "Open in Full Screen was turned off"));
    EXPECT_EQ(storedFullScreen(), false);
    ASSERT_TRUE(tree.press(pid(), "check box", "Open in Full Screen")) << describe();
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(true, "Open in Full Screen was turned on"));
    EXPECT_EQ(storedFullScreen(), true);

    // The window's own change shows on the page: F11 turns the switch off.
    openbox->activate(window->window);
    typeKey(receiverScreen.c, kKeyF11);
    ASSERT_NO_FATAL_FAILURE(expectFullScreen(false, "F11"));
    EXPECT_TRUE(tree.waitUntil(pid(), [](const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.role == "check box" && e.name == "Open in Full Screen" && !e.checked;
        });
    }, 20s)) << describe();
}

}  // namespace
}  // namespace velkora::testing
