// Programs' menus over the accessibility bus, against a real Qt program with a menu bar: a private session
// bus with the accessibility bus launcher, the program on a private Xvfb.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/linux/atspi/AtspiAppMenus.h"
#include "support/ChildProcess.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

TEST(AtspiAppMenus, ShortcutsFromTheKeyBindingsProgramsPublish) {
    // Two spellings are read, modifiers in angle brackets and modifiers joined by plus signs, and
    // both give symbols followed by the key in upper case. Of a binding with semicolons the last
    // part counts. In "Ctrl++" the second plus is the key itself. An unknown modifier drops the
    // whole shortcut, since showing a plain S would be wrong.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"<Control>s", "\u2303S"},
        {"Ctrl+S", "\u2303S"},
        {"<Control><Shift>z", "\u2303\u21E7Z"},
        {"Ctrl+Alt+Shift+F10", "\u2303\u2325\u21E7F10"},
        {"<Primary>q", "\u2303Q"},
        {"<Super>e", "\u2318E"},
        {"_File;File:Save;<Control>s", "\u2303S"},
        {"Ctrl++", "\u2303+"},
        {"Ctrl+Home", std::nullopt},  // a key of four letters has no short form
        {"<Hyper>s", std::nullopt},
        {"", std::nullopt},
        {"<Control>", std::nullopt},
    };
    for (const auto& [binding, shortcut] : cases)
        EXPECT_EQ(AtspiAppMenus::shortcutFromKeyBinding(binding), shortcut) << binding;
}

// The menu window published on a private accessibility bus.
struct MenuDesktop {
    // The order matters: the bus keeps its files under the home folder, and members are destroyed
    // from the last to the first, so the folder outlives the bus.
    testing::TempHome home;
    testing::TestXServer server = testing::TestXServer::xvfb(800, 600);
    testing::PrivateBus bus{home / "bus"};
    std::unique_ptr<testing::ChildProcess> launcher;
    std::unique_ptr<testing::ChildProcess> window;

    MenuDesktop() {
        auto environment = home.environment();
        environment["DISPLAY"] = server.display();
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        environment["XDG_RUNTIME_DIR"] = (home / "runtime").string();
        std::filesystem::create_directories(home / "runtime");
        // A runtime folder is expected to be open to its owner alone.
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        // Started before the program, so that the program can find the accessibility bus through
        // the session bus when it comes up.
        launcher = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, environment, false);
        // Set after the launcher got its copy of the environment, so these two reach the Qt
        // program alone. Without the first, Qt may wait for an assistive program before it
        // publishes anything.
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        environment["QT_QPA_PLATFORM"] = "xcb";
        window = std::make_unique<testing::ChildProcess>(std::vector<std::string>{QT_MENU_WINDOW, "Menus"}, environment);
        // This changes the test's own process, so that session bus connections opened here also go
        // to the private bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    }
    ~MenuDesktop() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The program goes first and then the launcher, which gets 200 ms to end while the session
        // bus is still up; the bus is destroyed after this body.
        window.reset();
        if (launcher->signal(SIGTERM)) std::this_thread::sleep_for(200ms);
    }
};

// Reads until the level is there or 20 s went.
std::optional<AppMenuLevel> readUntilListed(AppMenus& menus, int pid, const std::vector<int>& path) {
    std::optional<AppMenuLevel> level;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        level = menus.read(pid, path);
        // An empty level doesn't end the wait, as a program can be on the bus before its menus are
        // filled in.
        if (level && !level->items.empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    // After the time limit this is the last answer, which may be unset or have no items, so the
    // caller checks both.
    return level;
}

TEST(AtspiAppMenus, ReadsAQtProgramsMenusAndPressesAnItemWhileItsTitlesStillMatch) {
    MenuDesktop desktop;
    // A constructor can't use ASSERT, so whether the desktop came up is checked here.
    ASSERT_FALSE(desktop.server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(desktop.bus.up());
    ASSERT_TRUE(desktop.window->waitForOutput("shown", 30s)) << "the menu window did not show";
    AtspiAppMenus menus{AccessibilityBusAddresses{std::nullopt, desktop.bus.address()}};
    ASSERT_TRUE(menus.accessible());
    const int pid = desktop.window->pid();

    const auto top = readUntilListed(menus, pid, {});
    ASSERT_TRUE(top) << "no menu bar over the accessibility bus";
    ASSERT_EQ(top->items.size(), 2u);
    // The bar's first menu has index 1, not 0, while the items inside a menu count from 0: {1, 0}
    // is File and then Save. Paths are made of these indexes, not of positions in the items
    // vector.
    EXPECT_EQ(top->items[0], (AppMenuItem{1, "File", true, false, false, true, std::nullopt}));
    EXPECT_EQ(top->items[1].index, 2);
    EXPECT_EQ(top->items[1].title, "Edit");

    const auto file = menus.read(pid, {1});
    ASSERT_TRUE(file);
    ASSERT_EQ(file->items.size(), 4u);
    EXPECT_EQ(file->items[0].title, "Save");
    EXPECT_EQ(file->items[0].shortcut, "\u2303S");
    EXPECT_TRUE(file->items[1].separator) << "the separator keeps its place";
    EXPECT_EQ(file->items[2].title, "Quit");
    EXPECT_EQ(file->items[3].title, "Recent Files");
    EXPECT_TRUE(file->items[3].hasSubmenu);
    // Takes the index the item reported, which is the way a caller should build a deeper path.
    const auto recent = menus.read(pid, {1, file->items[3].index});
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->items.size(), 1u);
    EXPECT_EQ(recent->items[0].title, "notes.txt");
    const auto edit = menus.read(pid, {2});
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->items.size(), 1u);
    EXPECT_FALSE(edit->items[0].enabled);

    // Paths that lead nowhere, and programs without menus.
    EXPECT_FALSE(menus.read(pid, {0}));
    EXPECT_FALSE(menus.read(pid, {3}));
    EXPECT_FALSE(menus.read(pid, {1, 0}));  // Save opens no menu
    EXPECT_FALSE(menus.read(pid, {1, 0, 0, 0}));
    EXPECT_FALSE(menus.read(999999, {}));

    // A title that changed, a disabled item and a menu of the bar are not pressed.
    EXPECT_FALSE(menus.press(pid, {1, 0}, {"File", "Save As"}));
    EXPECT_FALSE(menus.press(pid, {2, 0}, {"Edit", "Undo"}));
    EXPECT_FALSE(menus.press(pid, {1}, {"File"}));
    // Has to come before the real press, whose output would otherwise be taken for that of a
    // refused one.
    EXPECT_FALSE(desktop.window->waitForOutput("saved", 300ms));
    EXPECT_TRUE(menus.press(pid, {1, 0}, {"File", "Save"}));
    EXPECT_TRUE(desktop.window->waitForOutput("saved", 10s));
}

}  // namespace
}  // namespace velkora
