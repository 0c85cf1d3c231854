// The settings window of the real program, opened and used as a person does: at the first start on a
// desktop without a tray, or from the tray item a panel shows; walked with the pointer and the keyboard
// and read as a screen reader reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "SettingsProgram.h"
#include "WindowElements.h"
#include "clipboard/ClipboardDevicePolicy.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "platform/displays/DisplayUUID.h"
#include "support/FakeLogind.h"
#include "support/InhibitingLogind.h"
#include "support/ThreadWakes.h"
#include "support/StandInSystemd.h"
#include "support/StandInSystemctl.h"
#include "support/TempHome.h"
#include "support/FreshNamespace.h"

namespace velkora::testing {
namespace {

using Names = std::vector<std::string>;
using Elements = std::vector<AccessibleElement>;

// The order is part of the check: the first-start test compares this list whole with what listed()
// reads, so a page added, dropped or moved in the sidebar fails it until this list follows. The
// same strings are the list item names that openPage() clicks, so they must match the sidebar
// letter for letter.
const Names kPages{"Overview", "Displays", "Streaming", "Input", "Devices", "Clipboard", "Remote Access",
                   "This Computer as a Display", "System"};

// Names come back in the order of the tree, duplicates kept. The role is not the sidebar's alone:
// search results carry it, and so do the choices of a pop-up, even a closed one. The result
// therefore equals the sidebar's pages only on a page that has no pop-up.
Names listed(const Elements& shown) {
    Names names;
    for (const auto& e : shown)
        if (e.role == "list item") names.push_back(e.name);
    return names;
}
// Looks at list items of whatever kind are shown, so it answers for the sidebar and for the search
// results that take its place. An empty list gives false, which is why the search test also
// compares the names.
bool anySelected(const Elements& shown) {
    return std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.role == "list item" && e.selected; });
}
// Waits for a popup (a menu, a list, a tray item's view) wider than `minimumWidth`.
std::optional<Rect> waitForPopup(xcb_connection_t* x, int minimumWidth) {
    std::optional<Rect> popup;
    // The X server is asked every 50 ms for up to 20 s, because a popup opens some time after the
    // click that asks for it. Running out of time gives none instead of a failure, so callers
    // assert on the result. They pass 100 for the tray item's view and 20 for a pop-up's list,
    // which may be narrow.
    for (auto until = std::chrono::steady_clock::now() + 20s; !popup && std::chrono::steady_clock::now() < until;) {
        popup = findPopup(x, minimumWidth);
        if (!popup) std::this_thread::sleep_for(50ms);
    }
    return popup;
}
// Role and name must both match exactly. The answer holds for one snapshot: an element also counts
// as missing while its page is still being drawn, so a wait for something to be gone proves more
// when the same snapshot must also show something that belongs to the page.
bool has(const Elements& shown, const std::string& role, const std::string& name) {
    return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == role && e.name == name; });
}
// The toolbar's back or forward button, and whether it can be pressed.
std::optional<bool> enabled(const Elements& shown, const std::string& name) {
    // There are three answers: true, false, and none when no such button is shown. An empty
    // optional equals neither bool, so `enabled(shown, "Back") == false` holds for a button that
    // is present and greyed out, and fails when the button is missing altogether.
    for (const auto& e : shown)
        if (e.role == "push button" && e.name == name) return e.enabled;
    return std::nullopt;
}

class SettingsProgramTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's stored settings. A
    // test's SettingsProgram is a local of its body and is destroyed before this member. What a
    // test prepares for the program goes under `program` inside this folder.
    TempHome home;
};

TEST_F(SettingsProgramTest, FirstStartWithoutATrayOpensTheWindowOnTheOverview) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.home().waitForLog("appDebug: launch: settings window opened", 30s)) << program.home().log();
    ASSERT_TRUE(program.waitFor("frame", "Velkora Settings"));
    // The three facts are asked of one snapshot, so a window caught while it fills does not pass.
    // Both history buttons must exist and be greyed out, as nothing has been visited before the
    // Overview.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return listed(shown) == kPages && has(shown, "label", "Overview") && enabled(shown, "Back") == false &&
               enabled(shown, "Forward") == false;
    }));
}

TEST_F(SettingsProgramTest, TheTraysOpenSettingsShowsTheWindowWhereItWasLeft) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::statusNotifierWatcher);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.watcher()->serving());
    ASSERT_TRUE(program.watcher()->waitForItem()) << "the program's item did not register";
    // A count of zero means something only after the launch has come this far. Taken straight
    // after started(), it could be zero simply because the program had not yet decided whether to
    // open a window.
    ASSERT_TRUE(program.home().waitForLog("appDebug: launch: performance-lab start checked", 30s));
    EXPECT_EQ(program.home().count("appDebug: launch: settings window opened"), 0u);
    // An expected absence costs the full wait on every good run, hence half a second here instead
    // of the longer waits used for things that must appear.
    EXPECT_FALSE(program.tree().waitFor(program.pid(), "frame", "Velkora Settings", 500ms)) << "no window at start";

    // The panel's click shows the item's view; its "Open Settings…" is taken with the keyboard, as the
    // toolkit publishes no popup to the accessibility bus, so the button cannot be found there.
    auto openFromTheTray = [&] {
        ASSERT_TRUE(program.watcher()->activate());
        ASSERT_TRUE(waitForPopup(program.x(), 100)) << "the item's view did not show";
        // Tab reaches the view's first button, "Open Settings…"; Space presses it.
        program.type({kKeyTab, kKeySpace});
        ASSERT_TRUE(program.waitFor("frame", "Velkora Settings")) << program.tree().describe(program.pid());
        // One look without waiting: by the time the window is on the accessibility bus, the view
        // must already be gone. The width is the one used to find the view, so the same popup
        // would be found again if it were still open.
        EXPECT_FALSE(findPopup(program.x(), 100)) << "the view closes as the window comes";
    };
    openFromTheTray();
    // Going to Displays gives the window a state that differs from a new one: another page, and a
    // Back button that can be pressed. The second opening is judged by these two signs.
    auto displays = program.waitFor("list item", "Displays");
    ASSERT_TRUE(displays);
    program.click(*displays);
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return has(shown, "label", "Displays") && enabled(shown, "Back") == true; }));

    ASSERT_TRUE(program.close("Velkora Settings"));
    // The old frame must have left the tree before the tray is used again. Otherwise the wait for
    // the frame in the second opening could be met by the window that is just closing.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return !has(shown, "frame", "Velkora Settings"); }));

    openFromTheTray();
    // A window built afresh would show the Overview with Back greyed out. Displays shown, Overview
    // absent and Back enabled together mean that the page and the history both outlived the
    // closing.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "Displays") && !has(shown, "label", "Overview") && enabled(shown, "Back") == true;
    })) << "the window keeps its page and history when closed";
}

TEST_F(SettingsProgramTest, TheTrayItemsMenuOpensTheSettings) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::statusNotifierWatcher);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.watcher()->waitForItem()) << "the program's item did not register";
    // The entry's text ends in the single ellipsis character U+2026. Three full stops would be
    // another string and would find no entry.
    ASSERT_TRUE(program.watcher()->chooseMenuItem("Open Settings\u2026")) << "no such entry in the item's menu";
    ASSERT_TRUE(program.waitFor("frame", "Velkora Settings"));
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) { return has(shown, "label", "Overview"); }));
}

TEST_F(SettingsProgramTest, SearchHistoryAndQuitWithThePointerAndKeyboard) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    auto search = program.waitFor("text", "Search");
    ASSERT_TRUE(search);
    // The click puts the caret in the field; the keys typed afterwards go to whatever has the
    // keyboard, so without it they would not reach the search.
    program.click(*search);
    using P = SettingsProgram;
    program.type({P::kZ, P::kZ, P::kZ});
    // Results take the place of the pages in the sidebar, so a search without a match leaves no
    // list item at all. The message repeats the query between curly quotes, which are part of the
    // compared text.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return listed(shown).empty() && has(shown, "label", "No Results") &&
               has(shown, "label", "No settings found for \u201czzz\u201d");
    }));

    // Three Backspaces remove "zzz" before "hevc" is typed. The query is in lower case and must
    // still find the entry "HEVC"; the names are compared in order, so a further result or a swap
    // fails.
    program.type({P::kBackspace, P::kBackspace, P::kBackspace, P::kH, P::kE, P::kV, P::kC});
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return listed(shown) == Names{"HEVC", "Codec"} && !anySelected(shown);
    })) << "neither result belongs to the Overview page";

    // Four Backspaces for the four letters of "hevc" empty the field, and the sidebar lists the
    // pages again. Without them there would be no "Displays" row to click.
    program.type({P::kBackspace, P::kBackspace, P::kBackspace, P::kBackspace});
    auto displays = program.waitFor("list item", "Displays");
    ASSERT_TRUE(displays);
    program.click(*displays);
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return has(shown, "label", "Displays"); }));
    // Control with the left bracket goes one step back in the history. Forward becoming enabled is
    // what tells this from a fresh visit to the Overview, which would leave nothing to go forward
    // to.
    program.typeWithControl(P::kBracketLeft);
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "Overview") && !has(shown, "label", "Displays") && enabled(shown, "Forward") == true;
    }));

    auto quit = program.waitFor("push button", "Quit Velkora");
    ASSERT_TRUE(quit);
    program.click(*quit);
    // An empty result means the program was still running after 20 s. WIFEXITED comes before
    // WEXITSTATUS because the status code has a meaning only for a process that ended by itself:
    // one killed by a signal must not be read as a clean exit with 0.
    auto status = program.waitForExit(20s);
    ASSERT_TRUE(status) << "still running after Quit Velkora";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// An open settings window with the caret in its search field lets the program sleep once the caret has
// rested (it stops blinking after 10 s without typing): what is counted is how often its threads were
// woken, never how long anything took. A caret that blinks on wakes it about ten times a second.
TEST_F(SettingsProgramTest, AnOpenWindowWithTheCaretInItsSearchFieldSleepsOnceTheCaretRests) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    auto search = program.waitFor("text", "Search");
    ASSERT_TRUE(search);
    program.click(*search);
    // Eleven seconds is one more than the ten after which the caret stops blinking. Counting
    // sooner would include the last blinks and measure the caret instead of the resting program.
    std::this_thread::sleep_for(std::chrono::seconds(11));  // the caret's rest, after its last input
    const uint64_t wakes = wakesWhileIdle(program.pid());
    // The number goes into the test report as well, so a rise that stays under the limit can be
    // seen although the test passes.
    RecordProperty("wakes", std::to_string(wakes));
    EXPECT_LT(wakes, 50u) << program.home().log();
}

// Searching "Arrange" offers Arrange Displays; choosing it opens the Displays page, whose Arrange
// Displays… starts the desktop's display settings (ARandR here, from its fixed place), on the program's
// own X server.
TEST_F(SettingsProgramTest, SearchingArrangeLandsOnArrangeDisplaysWhichOpensTheDisplaySettings) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    auto search = program.waitFor("text", "Search");
    ASSERT_TRUE(search);
    program.click(*search);
    program.typeText("Arrange");
    auto result = program.waitFor("list item", "Arrange Displays");
    ASSERT_TRUE(result) << program.tree().describe(program.pid());
    program.click(*result);
    // The predicate copies the button out of the snapshot it was found in, since its position is
    // needed for the click afterwards. A width above zero is asked for because an element that has
    // not been laid out has no place to click, even if it is already listed and enabled.
    std::optional<AccessibleElement> arrange;
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        for (const auto& e : shown)
            if (e.role == "push button" && e.name == "Arrange Displays\u2026" && e.enabled && e.width > 0) arrange = e;
        return has(shown, "label", "Displays") && arrange;
    })) << program.tree().describe(program.pid());
    program.click(*arrange);
    // Two separate proofs: the log line says the program started the tool, and the search below
    // says a window of it came up. The second goes through the X server, because the tool is
    // another process and the accessibility tree is read here by the program's own process id.
    EXPECT_TRUE(program.home().waitForLog("arrangeDisplays: started /usr/bin/arandr", 20s)) << program.home().log();
    std::optional<Rect> editor;
    for (auto until = std::chrono::steady_clock::now() + 30s; !editor && std::chrono::steady_clock::now() < until;) {
        editor = findWindow(program.x(), "Screen Layout Editor");
        if (!editor) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(editor) << "no display settings window";
    ASSERT_TRUE(program.close("Screen Layout Editor"));
}

// The stored settings of the program, as it wrote them.
nlohmann::json storedDefaults(const ProgramHome& home) {
    // The file is read anew at each call, so a wait built on this sees the latest write. Parsing
    // is told not to throw: a file that is missing or caught half written gives a discarded value,
    // for which is_object() and contains() are false, and the wait goes on to its next turn.
    std::ifstream in(home.root() / "config" / "Velkora" / "defaults.json");
    return nlohmann::json::parse(in, nullptr, false);
}

// Gives the program's X server two monitors of 640 x 800 side by side, LEFT primary and RIGHT, and opens
// the Displays page.
void openDisplaysWithTwoMonitors(SettingsProgram& program) {
    // A failed ASSERT leaves this function only, not the test that called it. The tests therefore
    // call it inside ASSERT_NO_FATAL_FAILURE, which stops them too.
    ASSERT_TRUE(program.started());
    // The geometry reads pixels/millimetres for width and height, then the offset: LEFT covers x
    // from 0 to 639 and RIGHT from 640 to 1279. The star marks the primary monitor and `none` ties
    // the monitor to no output. 640 pixels over 169 mm is about 96 dots per inch, an ordinary
    // density.
    ASSERT_EQ(shell("DISPLAY=" + program.display() + " xrandr --setmonitor '*LEFT' 640/169x800/211+0+0 none && DISPLAY=" +
                    program.display() + " xrandr --setmonitor RIGHT 640/169x800/211+640+0 none"),
              0);
    ASSERT_TRUE(program.waitFor("frame", "Velkora Settings"));
    auto displays = program.waitFor("list item", "Displays");
    ASSERT_TRUE(displays);
    program.click(*displays);
}

TEST_F(SettingsProgramTest, TheMirrorDisplayPickerListsTheMonitorsAndStoresTheOneChosen) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_NO_FATAL_FAILURE(openDisplaysWithTwoMonitors(program));
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "check box", "Let devices show individual windows") && has(shown, "label", "Default Mirror Display");
    })) << program.tree().describe(program.pid());
    // The picker is the combo box after its title; it lists the monitors, the primary one marked.
    std::optional<AccessibleElement> picker;
    // The pop-up has no name of its own to look for, since it is read by the choice it shows. It
    // is taken as the first combo box that follows the title in the tree. A missing title makes
    // the second search start at the end, so it finds nothing and the wait goes on.
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        auto title = std::find_if(shown.begin(), shown.end(), [](const auto& e) { return e.role == "label" && e.name == "Mirror Display"; });
        auto box = std::find_if(title, shown.end(), [](const auto& e) { return e.role == "combo box"; });
        if (box == shown.end() || box->name != "Automatic") return false;
        picker = *box;
        return has(shown, "list item", "LEFT (Main)") && has(shown, "list item", "RIGHT");
    })) << program.tree().describe(program.pid());
    // Showing Automatic must not write a setting: the key appears only through a choice, which
    // keeps the later check from being met by something stored at start.
    EXPECT_FALSE(storedDefaults(program.home()).contains("mirrorDisplayUUID"));
    // Opened with a click, the list starts on Automatic; RIGHT is two rows down.
    program.click(*picker);
    // The rows were already in the tree while the list was closed, as the wait above found them
    // there. Their presence cannot show that the list has opened, so a position right of zero is
    // asked for before keys are sent.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.role == "list item" && e.name == "RIGHT" && e.x > 0; });
    }));
    // From Automatic, the first Down reaches LEFT and the second RIGHT; Return takes it.
    program.type({kKeyDown, kKeyDown, kKeyReturn});
    // The predicate ignores the elements and uses the wait just to poll the file. The type is
    // checked before get<std::string>(), which would throw on another type. The value itself is
    // not compared here; the next test works it out from the monitor's name.
    EXPECT_TRUE(program.waitUntil([&](const Elements&) {
        const nlohmann::json stored = storedDefaults(program.home());
        return stored.is_object() && stored.contains("mirrorDisplayUUID") && stored["mirrorDisplayUUID"].is_string() &&
               !stored["mirrorDisplayUUID"].get<std::string>().empty();
    })) << storedDefaults(program.home()).dump();
    // Just the wording between the two sizes is matched here, so the test does not depend on the
    // scale. The numbers are checked in the test that sets a scale.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.role == "label" && e.name.find(" logical \u00B7 ") != std::string::npos; });
    })) << "the chosen display's sizes show below the picker";
}

// On a monitor Qt scales by two, the chosen monitor's sizes read half its pixels as logical, and HiDPI.
TEST_F(SettingsProgramTest, AMonitorQtScalesReadsHiDPIBelowThePicker) {
    const std::string right = "RIGHT";
    // The stored choice has to exist before the program starts, so it is computed with the
    // program's own function from the kind "monitor" and the bytes of the name. The span does not
    // own those bytes; `right` is a named variable so that they live through the call.
    const std::string chosen = persistentDisplayUUID(
        "monitor", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(right.data()), right.size()));
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, nlohmann::json{{"mirrorDisplayUUID", chosen}}.dump(),
                            {{"QT_SCREEN_SCALE_FACTORS", "RIGHT=2"}});
    ASSERT_NO_FATAL_FAILURE(openDisplaysWithTwoMonitors(program));
    // With RIGHT scaled by 2, its 640 x 800 pixels become 320 x 400 logical, while the backing
    // size stays 640 x 800. The signs between the numbers are the multiplication sign and the
    // middle dot, not the letter x and a full stop.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "320\u00D7400 logical \u00B7 640\u00D7800 backing \u00B7 HiDPI");
    })) << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, RemovingTheLastApprovedFolderLeavesAnEmptyList) {
    // The path is resolved first because it becomes part of a button's name, "Remove " followed by
    // the path, which is compared exactly. A symbolic link in the temporary folder's path could
    // otherwise make the two spellings differ.
    const fs::path shared = fs::canonical(home.path()) / "program" / "Shared";
    fs::create_directories(shared);
    // json::array is spelled out so that the braces inside it mean a list holding one object. Left
    // to itself, the library reads a braced list of pairs that start with a string as an object.
    nlohmann::json stored{{"remoteFilesEnabled", true},
                          {"remoteFilesRoots", nlohmann::json::array({{{"id", "8C4E0F9A-1B2C-4D3E-9F00-112233445566"}, {"path", shared.string()}}})}};
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, stored.dump());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("frame", "Velkora Settings"));
    auto displays = program.waitFor("list item", "Displays");
    ASSERT_TRUE(displays);
    program.click(*displays);
    auto remove = program.waitFor("push button", "Remove " + shared.string());
    ASSERT_TRUE(remove) << program.tree().describe(program.pid());
    EXPECT_TRUE(has(program.tree().elements(program.pid()), "push button", "Add Folder\u2026"));
    program.click(*remove);
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "No folders yet. Devices see nothing until you add one.");
    })) << program.tree().describe(program.pid());
    // The default is null, which does not equal an empty array. The wait is thus met only when the
    // key is still stored and holds an empty list, not when the key has been dropped.
    EXPECT_TRUE(program.waitUntil([&](const Elements&) {
        return storedDefaults(program.home()).value("remoteFilesRoots", nlohmann::json()) == nlohmann::json::array();
    })) << storedDefaults(program.home()).dump();
}

// The approved folders are judged against the account's home in the password database: a folder in
// what $HOME names, elsewhere, is not offered.
TEST_F(SettingsProgramTest, OnlyFoldersInTheAccountsHomeAreListedWhateverHomeSays) {
    const fs::path shared = fs::canonical(home.path()) / "program" / "Shared";
    const fs::path elsewhere = fs::canonical(home.path()) / "elsewhere";
    fs::create_directories(shared);
    // The second folder really exists, so its absence from the page cannot be put down to a path
    // that leads nowhere.
    fs::create_directories(elsewhere / "Work");
    nlohmann::json stored{{"remoteFilesEnabled", true},
                          {"remoteFilesRoots", nlohmann::json::array({{{"id", "8C4E0F9A-1B2C-4D3E-9F00-112233445566"}, {"path", shared.string()}},
                                                                      {{"id", "8C4E0F9A-1B2C-4D3E-9F00-112233445567"}, {"path", (elsewhere / "Work").string()}}})}};
    // HOME names the other folder, while the first folder lies in the home prepared for the
    // program. If the page judged folders by the variable, the two results below would be swapped.
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, stored.dump(), {{"HOME", elsewhere.string()}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("frame", "Velkora Settings"));
    auto displays = program.waitFor("list item", "Displays");
    ASSERT_TRUE(displays);
    program.click(*displays);
    // The folder that must be listed is waited for first. The absence checked next is then read
    // from a list that has been filled, not from a page still being drawn.
    ASSERT_TRUE(program.waitFor("push button", "Remove " + shared.string())) << program.tree().describe(program.pid());
    EXPECT_FALSE(has(program.tree().elements(program.pid()), "push button", "Remove " + (elsewhere / "Work").string()))
        << program.tree().describe(program.pid());
}

// The element of `role` named `name` as last read, or none.
std::optional<AccessibleElement> element(const Elements& shown, const std::string& role, const std::string& name) {
    // The first match in tree order wins, which matters where a name occurs more than once, as
    // "Status" does on the page for the display role. The element is returned as a copy, so it
    // stays usable after the snapshot is gone; its position is the one it had when read.
    for (const auto& e : shown)
        if (e.role == role && e.name == name) return e;
    return std::nullopt;
}
// Whether the pop-up on the row titled `title` shows `choice` (a pop-up is read by the choice it shows).
bool shows(const Elements& shown, const std::string& title, const std::string& choice) {
    // Row and pop-up are matched by height on the page: their centres must be closer than the
    // label is high. With a label 20 high centred at 200, a combo box centred at 212 belongs to
    // the row and one at 225 does not. A missing label gives false. Without the position, another
    // row showing the same choice, such as "Automatic", would count.
    auto label = element(shown, "label", title);
    return label && std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
               return e.role == "combo box" && e.name == choice && std::abs(e.centreY() - label->centreY()) < label->height;
           });
}

// Scrolls the page until the element is inside the window, then clicks it.
void clickOnPage(SettingsProgram& program, const std::string& role, const std::string& name) {
    auto frame = program.waitFor("frame", "Velkora Settings");
    ASSERT_TRUE(frame);
    // The target is read again at each turn because scrolling moves it, while the window's frame
    // is read once and must stay where it is. Up to 60 turns are tried with a pause of 50 ms after
    // each wheel step, to let the page move before it is measured again.
    for (int turn = 0; turn < 60; ++turn) {
        auto target = program.waitFor(role, name);
        ASSERT_TRUE(target) << name;
        // The element must lie wholly between the window's top and bottom edge. In a window from 0
        // to 600, a button at 700 with height 30 ends at 730 and the page is scrolled; moved to
        // 500 it ends at 530 and is clicked. An element taller than the window could never meet
        // this and ends in the failure below.
        if (target->y >= frame->y && target->y + target->height <= frame->y + frame->height) return program.click(*target);
        const auto [x, y] = windowelements::wheelPoint(program.tree().elements(program.pid()), *frame, frame->y,
                                                       frame->y + frame->height);
        // The last argument gives the direction: true when the target starts below the window's
        // top edge, false when it starts at or above it. A step that goes too far is thus answered
        // by one in the other direction at the next turn.
        program.wheel(x, y, target->y > frame->y);
        std::this_thread::sleep_for(50ms);
    }
    FAIL() << name << " never came into the window";
}

// Opens a page from the sidebar.
void openPage(SettingsProgram& program, const std::string& name) {
    // The window is waited for before its sidebar, so that a program that never opened one fails
    // here with its log, and not further on with a missing list item.
    ASSERT_TRUE(program.waitFor("frame", "Velkora Settings")) << program.home().log();
    auto item = program.waitFor("list item", name);
    ASSERT_TRUE(item) << name;
    program.click(*item);
}

TEST_F(SettingsProgramTest, TheStreamingPageShowsAutomaticAtTheFirstStartAndCustomSwitchesItsRows) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "Streaming");
    // In Automatic the bitrate row is hidden, so its absence is part of what the mode means. The
    // rows that must be there are asked of the same snapshot, which keeps a half drawn page from
    // passing.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return shows(shown, "Streaming Mode", "Automatic") && has(shown, "check box", "Video Streaming") &&
               has(shown, "check box", "Adaptive Automatic (Beta)") && !has(shown, "label", "Video Bitrate");
    })) << program.tree().describe(program.pid());

    // The pop-up opened with the pointer; the next choice taken with the keyboard.
    auto mode = program.waitFor("combo box", "Automatic");
    ASSERT_TRUE(mode);
    program.click(*mode);
    // The list is a window of its own. Keys sent before it is up would go to the page behind it,
    // so its appearance is waited for on the X server.
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    program.type({kKeyDown, kKeyReturn});
    // One Down goes from Automatic to Custom. The rows change with it: the profile and a bitrate
    // of 18 Mbps appear, and the switch that belongs to Automatic goes.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return shows(shown, "Streaming Mode", "Custom") && shows(shown, "Streaming Profile", "Performance") &&
               has(shown, "label", "18 Mbps") && !has(shown, "check box", "Adaptive Automatic (Beta)");
    })) << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, TheStreamingPageReadsAnUnknownStoredProfileAsPerformance) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none,
                            R"({"streamingMode": "custom", "streamingProfile": "xyz", "quality": "balanced"})");
    ASSERT_TRUE(program.started());
    openPage(program, "Streaming");
    // Only the unknown profile falls back; the stored quality beside it is kept, and the bitrate
    // reads 10 Mbps where the test before, with nothing stored, reads 18. One value that cannot be
    // read must not throw away its neighbours.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return shows(shown, "Streaming Profile", "Performance") && shows(shown, "Quality", "Balanced (75%)") &&
               has(shown, "label", "10 Mbps") && !has(shown, "label", "Frame Rate");
    })) << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, TheReceiversPagesSayWhenTheReceiverIsNotRunning) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "This Computer as a Display");
    // The page still offers its own pop-up, at Overview, but a message stands in place of the
    // receiver's rows. The missing Auto-Reconnect switch shows that those rows are not drawn
    // beside the message.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return shows(shown, "Receiver Page", "Overview") && has(shown, "label", "The receiver is not running.") &&
               !has(shown, "check box", "Auto-Reconnect");
    })) << program.tree().describe(program.pid());
}

// While the receiver runs, This Computer as a Display has the receiver's Audio section: with no sender the
// Audio switch and Resync are off, and the stored wish for audio lets the A/V sync offset be set, which
// the program stores. The receiver's own Streaming page below it no longer repeats the section.
TEST_F(SettingsProgramTest, TheDisplayRolePageHasTheReceiversAudioSectionWhileTheReceiverRuns) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, R"({"receiverModeEnabled": true, "audioPreferred": true})");
    ASSERT_TRUE(program.started());
    openPage(program, "This Computer as a Display");
    std::optional<AccessibleElement> slider;
    // The switch is both checked and disabled: the check comes from the stored wish, the greying
    // from the lack of a sender. The slider is kept from the same snapshot, as it is enabled and
    // gets the click next.
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        auto audio = element(shown, "check box", "Audio");
        auto resync = element(shown, "push button", "Resync");
        slider = element(shown, "slider", "A/V Sync Offset");
        return shows(shown, "Receiver Page", "Overview") && audio && audio->checked && !audio->enabled && resync &&
               !resync->enabled && has(shown, "label", "0 ms") && slider && slider->enabled;
    })) << program.tree().describe(program.pid()) << program.home().log();
    // The click gives the slider the keyboard. The value expected below is a single step from
    // zero, so the click itself, in the slider's middle, has to leave the value at 0 ms.
    program.click(*slider);
    // X key codes are the kernel's key codes plus 8. The right arrow is 106 there and so 114 here;
    // the other key constants in these tests are formed in the same way.
    constexpr uint8_t kKeyRight = 106 + 8;
    program.type({kKeyRight});
    // Page and file are checked together: one step of the key is 25 ms, shown with its sign and
    // stored as a plain number. The default of 0 keeps the wait going while the key is absent.
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        return has(shown, "label", "+25 ms") && storedDefaults(program.home()).value("avSyncOffsetMs", 0) == 25;
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();

    // The pop-up is found by the choice it shows at the moment, here Overview. Its list runs
    // Overview, Displays, Streaming, System, Remote Access, so two Downs select Streaming.
    clickOnPage(program, "combo box", "Overview");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    program.type({kKeyDown, kKeyDown, kKeyReturn});
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        // The switches are counted because has() cannot tell one from two. The section at the top
        // of the page keeps its Audio switch, and a second one would mean that the Streaming page
        // repeats it.
        const auto audio = std::count_if(shown.begin(), shown.end(), [](const auto& e) { return e.role == "check box" && e.name == "Audio"; });
        return shows(shown, "Receiver Page", "Streaming") && shows(shown, "Use Less Data", "Automatic") && audio == 1;
    })) << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, TheReceiversOverviewWaitsForASenderAndKeepsHowToConnectOpenAcrossStarts) {
    // Both rounds use the same home, and the first program is destroyed at the end of its round.
    // What the second one shows has therefore come through the stored settings, not through
    // memory.
    for (bool reopened : {false, true}) {
        SettingsProgram program(home.path(), SettingsProgram::Tray::none, reopened ? "" : R"({"receiverModeEnabled": true})");
        ASSERT_TRUE(program.started());
        openPage(program, "This Computer as a Display");
        std::optional<AccessibleElement> disclosure;
        ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
            disclosure = element(shown, "check box", "How to Connect");
            return disclosure && shows(shown, "Receiver Page", "Overview") && has(shown, "label", "Active Connection") &&
                   has(shown, "label", "Not Connected") && !has(shown, "label", "Current Stream") &&
                   !has(shown, "push button", "Disconnect");
        })) << program.tree().describe(program.pid()) << program.home().log();
        // The second round only reads. The disclosure must be open without a click, with its first
        // instruction visible, and nothing is pressed that could change the stored state.
        if (reopened) {
            EXPECT_TRUE(disclosure->checked) << "opened before the program stopped";
            EXPECT_TRUE(has(program.tree().elements(program.pid()), "label",
                            "Install and open Velkora on the computer whose screen you want to extend."));
            break;
        }
        EXPECT_FALSE(disclosure->checked) << "closed at the first start";
        clickOnPage(program, "check box", "How to Connect");
        // The wait needs the setting in the file as well as the text on the page. The program is
        // stopped when this round ends, and a setting not yet written by then would be missing in
        // the next.
        EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
            return storedDefaults(program.home()).value("overview.connectionInstructionsExpanded", false) &&
                   has(shown, "label", "Install and open Velkora on the computer whose screen you want to extend.");
        })) << storedDefaults(program.home()).dump();
    }
}

TEST_F(SettingsProgramTest, TheReceiversSystemPageStoresTheNameAsTypedAndTheOverlaySwitch) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, R"({"receiverModeEnabled": true})");
    ASSERT_TRUE(program.started());
    openPage(program, "This Computer as a Display");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return shows(shown, "Receiver Page", "Overview"); }))
        << program.tree().describe(program.pid());
    clickOnPage(program, "combo box", "Overview");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    // Three Downs from Overview pass Displays and Streaming and land on System.
    program.type({kKeyDown, kKeyDown, kKeyDown, kKeyReturn});
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return shows(shown, "Receiver Page", "System") && has(shown, "text", "Receiver Name") &&
               has(shown, "label", "Updater unavailable") && has(shown, "push button", "Reveal Connection Log in the File Manager");
    })) << program.tree().describe(program.pid());

    // Every key reaches the store; the text keeps its spaces.
    clickOnPage(program, "text", "Receiver Name");
    constexpr uint8_t kA = 30 + 8, kD = 32 + 8, kN = 49 + 8, kSpace = 57 + 8;
    // Control+A selects the name already in the field, so that the first typed character replaces
    // it. Without this, the keys would be added to the old name and the stored text would not be
    // the seven characters expected.
    program.typeWithControl(kA);
    program.type({kSpace, kSpace, kD, SettingsProgram::kE, kN, kSpace, kSpace});
    // Two spaces, "den", two spaces: the comparison is exact, so a store that trimmed the name
    // would fail. The text is written without Return or leaving the field.
    EXPECT_TRUE(program.waitUntil([&](const Elements&) {
        return storedDefaults(program.home()).value("receiverName", std::string()) == "  den  ";
    })) << storedDefaults(program.home()).dump();

    clickOnPage(program, "check box", "Performance Overlay");
    EXPECT_TRUE(program.waitUntil([&](const Elements&) { return storedDefaults(program.home()).value("showAnalytics", false); }))
        << storedDefaults(program.home()).dump();
}

// A program home with the receiver role on and `peer` paired as "Studio".
void prepareReceiverPairedWithStudio(const fs::path& programHome, const std::string& peer) {
    // The pairing is written with the store classes directly, before the program starts, so that
    // it finds the paired computer at its launch. The stores are local and gone when this returns,
    // before the program opens the same files. The ASSERT leaves just this function, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    ProgramHome prepared(programHome);
    JsonDefaultsStore defaults(programHome / "config" / "Velkora" / "defaults.json");
    FileKeychain keychain(programHome / "data" / "Velkora" / "keychain");
    TrustStore trust(TrustStore::Namespace::sender(), keychain, defaults);
    ASSERT_TRUE(trust.setPin(peer, std::string(65, '\x04'), "Studio", false));
    defaults.set("receiverModeEnabled", true);
}

// The receiver's Remote Access page, the last of its pages: one host per paired computer, saved with that
// computer's connect-request port, and the switch for paired computers.
void openReceiversRemoteAccess(SettingsProgram& program) {
    openPage(program, "This Computer as a Display");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return shows(shown, "Receiver Page", "Overview"); }))
        << program.tree().describe(program.pid());
    clickOnPage(program, "combo box", "Overview");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    // Remote Access is four Downs from Overview, past Displays, Streaming and System. A page added
    // to the list before it changes this count, and the wait that follows would then name the
    // wrong page.
    program.type({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyReturn});
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return shows(shown, "Receiver Page", "Remote Access"); }))
        << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, TheReceiversRemoteAccessPageWithNothingPairedAsksToPairFirstAndItsSwitchWritesTheCommonSetting) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, R"({"receiverModeEnabled": true})");
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(openReceiversRemoteAccess(program));
    // With nobody paired, the controls for a host must be missing, not greyed out. The switch for
    // sharing addresses does not depend on a pairing and stays.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "Pair with a computer first \u2014 Remote Access uses the same secure pairing as local connections.") &&
               !has(shown, "label", "Paired Computer") && !has(shown, "push button", "Save") &&
               has(shown, "label", "Use Connect on the Devices page to reach a computer through its saved address. The "
                                   "other computer must have Remote Access turned on. Wake & Connect can only wake a "
                                   "computer on this local network.") &&
               has(shown, "check box", "Share Tailscale Addresses with Paired Computers");
    })) << program.tree().describe(program.pid());

    // This computer is no separate receiver: the switch for paired computers writes the common setting.
    clickOnPage(program, "check box", "Share Tailscale Addresses with Paired Computers");
    // The default is true, so an absent key reads as not yet switched off and the wait goes on
    // until false is really written. The key with the `receiver.` prefix must stay absent: a value
    // there would mean that the switch wrote to the separate receiver's settings.
    EXPECT_TRUE(program.waitUntil([&](const Elements&) {
        const auto stored = storedDefaults(program.home());
        return stored.value("automaticRemoteAccess.enabled", true) == false && !stored.contains("receiver.automaticRemoteAccess.enabled");
    })) << storedDefaults(program.home()).dump();
}

TEST_F(SettingsProgramTest, TheReceiversRemoteAccessPageSavesAPairedComputersHostWithItsConnectRequestPortAndRemovesIt) {
    ASSERT_NO_FATAL_FAILURE(prepareReceiverPairedWithStudio(home.path() / "program", "sender-a"));
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(openReceiversRemoteAccess(program));
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return shows(shown, "Paired Computer", "Select\u2026"); }))
        << program.tree().describe(program.pid());
    clickOnPage(program, "combo box", "Select\u2026");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    // The pop-up starts on "Select…", and one Down reaches the single paired computer, Studio.
    program.type({kKeyDown, kKeyReturn});
    std::optional<AccessibleElement> remove;
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        remove = element(shown, "push button", "Remove Remote Details");
        return shows(shown, "Paired Computer", "Studio") && has(shown, "text", "Host") && remove && !remove->enabled;
    })) << program.tree().describe(program.pid());

    clickOnPage(program, "text", "Host");
    // The spaces around the address are typed on purpose; the stored host below has none. This is
    // unlike the receiver's name, which keeps its spaces.
    program.typeText(" 10.1.2.3 ");
    clickOnPage(program, "push button", "Save");
    // Just the host was typed, so the version and the port 9003 are filled in by the program. The
    // whole object is compared, which also rules out an entry for another computer.
    const nlohmann::json saved{{"sender-a", {{"version", 1}, {"host", "10.1.2.3"}, {"port", 9003}}}};
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        remove = element(shown, "push button", "Remove Remote Details");
        return has(shown, "label", "Saved") && remove && remove->enabled &&
               storedDefaults(program.home()).value("remoteEndpointHints.v1", nlohmann::json()) == saved;
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
    EXPECT_FALSE(storedDefaults(program.home()).contains("receiver.remoteEndpointHints.v1"));

    clickOnPage(program, "push button", "Remove Remote Details");
    // Removing the last entry leaves an empty object under the key. The default is null, which
    // does not equal an empty object, so a key removed altogether would not meet this wait.
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        remove = element(shown, "push button", "Remove Remote Details");
        return !has(shown, "label", "Saved") && remove && !remove->enabled &&
               storedDefaults(program.home()).value("remoteEndpointHints.v1", nlohmann::json()) == nlohmann::json::object();
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
}

TEST_F(SettingsProgramTest, TheReceiversStreamingAndDisplaysPagesShowWhileItWaitsAndStoreTheirSettings) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, R"({"receiverModeEnabled": true})");
    ASSERT_TRUE(program.started());
    openPage(program, "This Computer as a Display");
    // The receiver's pages start on its Overview; Streaming is two further down.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return shows(shown, "Receiver Page", "Overview"); }))
        << program.tree().describe(program.pid()) << program.home().log();
    // The pop-up that switches the receiver's pages is the one showing "Overview"; after the
    // change it shows "Streaming", which is why it is looked for under that name further down.
    clickOnPage(program, "combo box", "Overview");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    program.type({kKeyDown, kKeyDown, kKeyReturn});
    // No sender yet: the sender's choices show their defaults, the codec is unknown and audio cannot be asked for.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        auto audio = element(shown, "check box", "Audio");
        auto resync = element(shown, "push button", "Resync");
        return shows(shown, "Streaming Profile", "Performance") && shows(shown, "Streaming Priority", "Balanced") &&
               shows(shown, "Use Less Data", "Automatic") && has(shown, "label", "\u2014") && has(shown, "label", "0 ms") &&
               audio && !audio->enabled && resync && !resync->enabled && !has(shown, "label", "Current Stream");
    })) << program.tree().describe(program.pid()) << program.home().log();

    // The click goes to the first combo box that shows "Automatic", which on this page is the one
    // of Use Less Data. One Down from there is "On", stored in lower case.
    clickOnPage(program, "combo box", "Automatic");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    program.type({kKeyDown, kKeyReturn});
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        const nlohmann::json stored = storedDefaults(program.home());
        return stored.is_object() && stored.value("useLessData", std::string()) == "on" && shows(shown, "Use Less Data", "On");
    })) << storedDefaults(program.home()).dump();

    // One page up, Displays: nothing the sender reports yet, and the video window's own setting is stored.
    clickOnPage(program, "combo box", "Streaming");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    constexpr uint8_t kKeyUp = 103 + 8;
    // The list opens on the current page, Streaming, so a single Up reaches Displays.
    program.type({kKeyUp, kKeyReturn});
    std::optional<AccessibleElement> fullScreen;
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        fullScreen = element(shown, "check box", "Open in Full Screen");
        auto video = element(shown, "check box", "Video");
        return fullScreen && fullScreen->checked && video && !video->enabled && has(shown, "label", "Unavailable") &&
               !has(shown, "push button", "Show Window");
    })) << program.tree().describe(program.pid());
    clickOnPage(program, "check box", "Open in Full Screen");
    // The key must be present and false. Its absence is not enough, as the switch was on by
    // default without a stored value.
    EXPECT_TRUE(program.waitUntil([&](const Elements&) {
        const nlohmann::json stored = storedDefaults(program.home());
        return stored.contains("receiverFullscreen") && stored["receiverFullscreen"] == false;
    })) << storedDefaults(program.home()).dump();
}

TEST_F(SettingsProgramTest, TheInputPageShowsTheSwitchAndNoDevicesAtTheFirstStart) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "Input");
    // "No paired devices yet." and the heading for requests belong to a page that is complete; the
    // section for a current session must be missing, since no device is connected.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "check box", "Allow Input") && has(shown, "label", "No paired devices yet.") &&
               has(shown, "label", "Input Requests") && !has(shown, "label", "Current Session");
    })) << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, TheClipboardPageTurnsSyncOnAndTextOnlyGreysOutCopiedFiles) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "Clipboard");
    // Off: the switch alone.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        // While the clipboard is off, the rows that depend on it are hidden, not disabled, so each
        // is asked for by its absence.
        auto on = element(shown, "check box", "Unified Clipboard");
        return on && !on->checked && !has(shown, "check box", "Pause") && !has(shown, "label", "What Syncs") &&
               !has(shown, "label", "No device connected");
    })) << program.tree().describe(program.pid());

    clickOnPage(program, "check box", "Unified Clipboard");
    // Turning the switch on must both store the setting and bring the rows. The sizes 1, 50 and
    // 200 MB are found although the list is closed, as a pop-up's choices are in the tree either
    // way.
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        return storedDefaults(program.home()).value("clipboard.enabled", false) && has(shown, "check box", "Pause") &&
               shows(shown, "Types", "All Supported Types") && shows(shown, "Transfer Automatically Up To", "10 MB") &&
               has(shown, "list item", "1 MB") && has(shown, "list item", "50 MB") && has(shown, "list item", "200 MB") &&
               has(shown, "label", "Allowed") && has(shown, "label", "No device connected");
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();

    // Text only, one up in the pop-up: the files switch greys out and keeps its value.
    clickOnPage(program, "combo box", "All Supported Types");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    constexpr uint8_t kKeyUp = 103 + 8;
    // "Text and Links Only" stands one above "All Supported Types". The files switch must then be
    // disabled yet still checked, so that the user's choice is there again when the wider setting
    // comes back.
    program.type({kKeyUp, kKeyReturn});
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        auto files = element(shown, "check box", "Copied Files");
        return storedDefaults(program.home()).value("clipboard.types", std::string()) == "text" && files && !files->enabled &&
               files->checked && shows(shown, "Types", "Text and Links Only");
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
}

// Remote Access: the switch of automatic remote access is on at the first start and, switched off,
// forgets at once the addresses devices shared, leaving the receiver role's alone.
TEST_F(SettingsProgramTest, RemoteAccessSwitchedOffForgetsTheAddressesDevicesShared) {
    const fs::path programHome = home.path() / "program";
    const fs::path defaultsFile = programHome / "config" / "Velkora" / "defaults.json";
    {
        // The stores live in this block alone and are gone before the program starts, so that two
        // writers do not share the settings file.
        ProgramHome prepared(programHome);
        JsonDefaultsStore defaults(defaultsFile);
        const auto now = std::chrono::system_clock::now();
        // The flag picks the role the record belongs to: false writes
        // `automaticRemoteEndpoints.v1`, true the same key with the `receiver.` prefix. One record
        // of each is needed to see that switching off clears the first and leaves the second.
        AutomaticRemoteEndpointStore(defaults, false).record("peer-a", "key", {}, {"100.64.0.2"}, "Android", now);
        AutomaticRemoteEndpointStore(defaults, true).record("sender-b", "key", {}, {"100.64.0.3"}, std::nullopt, now);
    }
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "Remote Access");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        auto toggle = element(shown, "check box", "Share Tailscale Addresses with Paired Devices");
        return toggle && toggle->checked;
    })) << program.tree().describe(program.pid());
    clickOnPage(program, "check box", "Share Tailscale Addresses with Paired Devices");
    // The setting, the cleared addresses and the kept ones are checked in one pass over the file.
    // The default of true means that a missing setting does not count as switched off.
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        auto toggle = element(shown, "check box", "Share Tailscale Addresses with Paired Devices");
        const auto stored = storedDefaults(program.home());
        return toggle && !toggle->checked && stored.value("automaticRemoteAccess.enabled", true) == false &&
               !stored.contains("automaticRemoteEndpoints.v1") && stored.contains("receiver.automaticRemoteEndpoints.v1");
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
}

// A folder of root's beside the test program, writable by root alone like every folder above it, holding
// a stand-in Tailscale tool that prints `status`; the program finds it at /usr/local/bin.
class StandInLocalBin {
public:
    explicit StandInLocalBin(const std::string& status) {
        // The folder is made beside the test program, found through /proc/self/exe. mkdtemp writes
        // the chosen name over the six X characters of the string it is given, so it needs a
        // buffer it may change. If it fails, the folder stays empty and the test that uses it
        // stops on that.
        std::string pattern = (fs::canonical("/proc/self/exe").parent_path() / "localbin-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        folder_ = pattern;
        // mkdtemp makes a folder that its owner alone can enter. The mode is set to 0755, which
        // lets others read and enter it while writing stays with the owner.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        // The quoted 'EOF' stops the shell from expanding anything in the JSON, so the tool prints
        // it as given. The stream is a temporary and closes at the end of the statement; the
        // script is complete on disk before it is made executable, and no open writer is left to
        // block its start.
        std::ofstream(folder_ / "tailscale") << "#!/bin/sh\n/bin/cat <<'EOF'\n" << status << "\nEOF\n";
        fs::permissions(folder_ / "tailscale", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~StandInLocalBin() {
        // The check matters when the constructor gave up: the path is empty then, and there is
        // nothing to remove.
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

// Declared here because this test comes before the definition, which stands further down with the
// other clipboard test.
std::optional<std::string> clipboardText(const std::string& display);

// Remote Access without relay settings: its four sections, nobody connected from afar, and this
// computer's Tailscale name and address read from the tool when asked, each copied alone onto the
// clipboard, where a second X client reads it.
TEST_F(SettingsProgramTest, RemoteAccessShowsThisComputersTailscaleNameAndAddressAndCopiesEachAlone) {
    const StandInLocalBin tools(R"({"BackendState":"Running","Self":{"HostName":"desk","DNSName":"desk.tail0a1b.ts.net.",)"
                                R"("TailscaleIPs":["100.64.0.1","fd7a:115c:a1e0::1"],"OS":"linux","Online":true},"Peer":{}})");
    ASSERT_FALSE(tools.folder().empty());
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, {}, {}, tools.folder());
    ASSERT_TRUE(program.started());
    openPage(program, "Remote Access");
    // The name row must be absent before the button is pressed: this shows that the tool is read
    // on request and not when the page opens.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "Status") && has(shown, "label", "Remote Access") && has(shown, "label", "Automatic") &&
               has(shown, "label", "Tailscale") && !has(shown, "label", "Velkora Relay") &&
               has(shown, "label", "No device is currently connected over Remote.") &&
               has(shown, "label", "Pair a device first \u2014 Remote access uses the same secure pairing as local connections.") &&
               has(shown, "push button", "Check Tailscale") && !has(shown, "label", "MagicDNS name");
    })) << program.tree().describe(program.pid());
    clickOnPage(program, "push button", "Check Tailscale");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "label", "MagicDNS name") && has(shown, "label", "desk.tail0a1b.ts.net") &&
               has(shown, "label", "Tailscale IPv4") && has(shown, "label", "100.64.0.1") && has(shown, "push button", "Check Tailscale");
    })) << program.tree().describe(program.pid()) << program.home().log();
    for (const auto& [button, value] : {std::pair{"Copy MagicDNS name", "desk.tail0a1b.ts.net"}, {"Copy Tailscale IPv4", "100.64.0.1"}}) {
        clickOnPage(program, "push button", button);
        std::optional<std::string> copied;
        // The clipboard changes some time after the click, so it is read until the value matches
        // or 20 s have passed. In the second round it still holds the name copied in the first,
        // which is why a text that differs is not yet a failure. An empty optional differs from
        // the value as well.
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until && copied != value;
             std::this_thread::sleep_for(100ms))
            copied = clipboardText(program.display());
        EXPECT_EQ(copied, value) << button;
    }
}

// Whether a TCP connection to `port` on the loopback of namespace `netns` is taken.
bool acceptsInNamespace(const std::string& netns, int port) {
    // Opening /dev/tcp is a feature of bash, not of every shell, hence bash by name. The
    // redirection makes the connection and the shell then exits, which closes it; a refused
    // connection gives a status other than zero. So does a namespace that does not exist, so false
    // alone does not prove that the port is closed.
    return shell("ip netns exec " + netns + " bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "' 2>/dev/null") == 0;
}

// Whether the role section (above the "Name" section; the receiver's own pages below have a "Status" of
// their own) shows the labelled "Status" row.
bool roleStatusShown(const Elements& shown) {
    // The position decides: with "Name" at height 400, a "Status" at 300 is the role's own and one
    // at 600 belongs to the pages below. Without a "Name" label the answer is false, as on a page
    // not yet drawn, so tests that want the row gone also ask for the name's label or field.
    auto name = element(shown, "label", "Name");
    return name && std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == "label" && e.name == "Status" && e.y < name->y; });
}

// Pairs a sender played by the driver, its folders under `senderHome`, with the receiver role of the
// program whose home is `receiverHome`, before that program starts: on the loopback of a namespace made
// for the step, the driver's own folders under `root`. The driver's output.
DriverRun pairBeforeStart(const fs::path& root, const ProgramHome& senderHome, const ProgramHome& receiverHome) {
    // The process id keeps test programs that run at the same time from using the same namespace
    // name.
    const std::string netns = "vkpair" + std::to_string(getpid());
    if (shell(freshNamespace(netns) + " && ip -n " + netns + " link set lo up") != 0) return {false, "no namespace"};
    ProgramHome driver(root / "driver");
    DriverRun run = runDriver(netns, {"pair", senderHome.root().string(), receiverHome.root().string()}, driver.environment());
    // The namespace is removed once the driver has finished and whatever its result, so that a
    // failed pairing does not leave it behind. What the pairing wrote stays in the two homes.
    shell("ip netns del " + netns);
    return run;
}

TEST_F(SettingsProgramTest, TheDisplayRoleGoesOnFromItsPageAndOffFromTheTraysView) {
    constexpr const char* kReceiverID = "3F2A6C10-7B4D-4E8F-9A1B-2C3D4E5F6071";
    const ProgramHome sender(home.path() / "sender");
    {
        const ProgramHome receiver(home.path() / "program");
        // The receiver's id is stored before the pairing, so that the sender pairs with an id the
        // test knows. The dial further down names that id, and the hello is compared with it.
        receiver.storeDefaults(std::string(R"({"installID": ")") + kReceiverID + "\"}");
        auto paired = pairBeforeStart(home.path(), sender, receiver);
        ASSERT_TRUE(paired.ok) << paired.output;
    }
    SettingsProgram program(home.path(), SettingsProgram::Tray::statusNotifierWatcher);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.watcher()->waitForItem()) << "the program's item did not register";
    // The item's view is a popup, which the bus does not list: it is read from the element the keyboard
    // focuses, the news of which the program sends once the watch listens.
    AccessibleTree::FocusWatch focus(program.tree());
    ASSERT_TRUE(focus.listening());
    auto openTheTraysView = [&] {
        ASSERT_TRUE(program.watcher()->activate());
        ASSERT_TRUE(waitForPopup(program.x(), 100)) << "the item's view did not show";
    };
    // The item's view: "Open Settings…" is the first control the keyboard reaches, the role switch the next.
    ASSERT_NO_FATAL_FAILURE(openTheTraysView());
    // Tab reaches the view's first control, which opens the settings window, and Space presses it.
    program.type({kKeyTab, kKeySpace});
    openPage(program, "This Computer as a Display");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        auto toggle = element(shown, "check box", "Use This Computer as a Display");
        return toggle && !toggle->checked && has(shown, "label", "Name") && has(shown, "label", "End-to-end sender") &&
               !roleStatusShown(shown);
    })) << program.tree().describe(program.pid());
    // The port is tried before the role is turned on. Without this, a listener that was there from
    // the start would make the later answer look like the switch's doing.
    EXPECT_FALSE(acceptsInNamespace(program.netns(), 9001));

    clickOnPage(program, "check box", "Use This Computer as a Display");
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        return storedDefaults(program.home()).value("receiverModeEnabled", false) && roleStatusShown(shown);
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
    // The stored setting comes before the listener is ready. Dialling at once could be refused, so
    // the log line for the port is waited for.
    ASSERT_TRUE(program.home().waitForLog("reconnectDebug: listenerReady TLS port=9001", 30s)) << program.home().log();
    // The paired sender's pinned dial is answered with the receiver's hello.
    auto dialled = runDriver(program.netns(), {"dial", "127.0.0.1", kReceiverID, sender.root().string()}, sender.environment());
    EXPECT_TRUE(dialled.ok) << dialled.output << program.home().log();
    // The driver prints the received message on a line that starts with "tls ". The 4 skips that
    // word and its space, and the length runs from there to the end of the line. A line without a
    // final newline would be taken to the end of the output.
    const auto line = dialled.output.find("tls ");
    ASSERT_NE(line, std::string::npos) << dialled.output;
    const auto hello = nlohmann::json::parse(dialled.output.substr(line + 4, dialled.output.find('\n', line) - line - 4), nullptr, false);
    // The type check comes first, since value() throws on something that is not an object, and a
    // text that could not be parsed is not one.
    EXPECT_TRUE(hello.is_object() && hello.value("type", "") == "hello" && hello.value("id", "") == kReceiverID) << dialled.output;

    // The receiver asks the sender that left to dial it again, a few times, then gives up; its status
    // settles there, and the tray's view, rebuilt on every change, keeps its focus from then on.
    // "Connection lost" can show when the sender goes, before the tries: the view is read after them.
    (void)program.home().waitForLog("reconnectDebug: retryExhausted", 90s);
    ASSERT_TRUE(program.tree().waitUntil(program.pid(), [](const Elements& shown) { return has(shown, "label", "Connection lost"); }, 90s))
        << program.tree().describe(program.pid()) << program.home().log();

    // The tray's view shows the switch on with that status line; turned off there, the role ends.
    focus.forget();
    ASSERT_NO_FATAL_FAILURE(openTheTraysView());
    program.type({kKeyTab, kKeyTab});
    // The page's own switch has the same role and name as the one in the view. What the watch
    // heard earlier was dropped above, so this wait can be met only by a focus that came after it.
    // The second Tab is the one that lands on the switch.
    auto toggleBlock = focus.waitFor(program.pid(), [](const AccessibleElement& e) {
        return e.role == "check box" && e.name == "Use This Computer as a Display";
    });
    ASSERT_TRUE(toggleBlock) << "the keyboard did not reach the view's role switch" << program.home().log();
    // The block holds the switch, its status line and, the receiver running, the way to its settings
    // window; nothing else (the page's switch sits with a labelled row).
    ASSERT_EQ(toggleBlock->size(), 4u);
    // The size was asserted just before, so these places exist. The first entry is counted but not
    // looked into; the switch, its status line and the button follow it in the order the view
    // shows them.
    EXPECT_TRUE((*toggleBlock)[1].role == "check box" && (*toggleBlock)[1].checked);
    EXPECT_EQ((*toggleBlock)[2].role, "label");
    EXPECT_EQ((*toggleBlock)[2].name, "Connection lost");
    EXPECT_EQ((*toggleBlock)[3].role, "push button");
    EXPECT_EQ((*toggleBlock)[3].name, "Receiver Settings\u2026");
    program.type({kKeySpace});
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        // The default is true, so the wait is not met by a key that is missing: the program has to
        // write false. The name's label is asked for too, because a page without it would also
        // report no status row.
        return !storedDefaults(program.home()).value("receiverModeEnabled", true) && has(shown, "label", "Name") && !roleStatusShown(shown);
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
    // The listener may close a moment after the setting is written. The port is tried up to 100
    // times with 100 ms between the tries, about ten seconds, and the loop ends at the first
    // refusal.
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !acceptsInNamespace(program.netns(), 9001);
        if (!refused) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(refused) << program.home().log();
}

TEST_F(SettingsProgramTest, ATakenReceiverPortShowsTheProblemWithoutTryAgain) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    // The port is taken inside the program's own network namespace; the same port held elsewhere
    // would not be in its way. The script prints with a flush because Python keeps output back
    // when it goes to a pipe, and the wait below would not see the word in time.
    ChildProcess holder({"/usr/sbin/ip", "netns", "exec", program.netns(), "/usr/bin/python3", "-c",
                         "import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                         "s.bind(('0.0.0.0', 9001))\ns.listen()\nprint('listening', flush=True)\ntime.sleep(600)"},
                        {});
    // The port must be held before the role is switched on. Otherwise the receiver could get it
    // first and the problem under test would not arise.
    ASSERT_TRUE(holder.waitForOutput("listening", 10s));
    openPage(program, "This Computer as a Display");
    clickOnPage(program, "check box", "Use This Computer as a Display");
    // Only the start of the message is matched, so the rest of its wording may change. The problem
    // takes the place of the status row, and no "Try Again" button is offered.
    EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(), [](const auto& e) { return e.role == "label" && e.name.starts_with("Port 9001 is in use"); }) &&
               has(shown, "label", "Name") && !roleStatusShown(shown) && !has(shown, "push button", "Try Again");
    })) << program.tree().describe(program.pid()) << program.home().log();
}

// The role switch pressed keeps the keyboard while the page draws it again with the role on: the next key
// goes to the switch, not to the Receiver Name field after it, which would take the key for the whole name.
TEST_F(SettingsProgramTest, TheRoleSwitchKeepsTheKeyboardAsTheRoleGoesOnAndTheNextKeyLeavesTheNameAsItWas) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    // Made before the focus moves: the program tells of focus moves only once something listens.
    AccessibleTree::FocusWatch focus(program.tree());
    ASSERT_TRUE(focus.listening());
    openPage(program, "This Computer as a Display");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        auto toggle = element(shown, "check box", "Use This Computer as a Display");
        return toggle && !toggle->checked && has(shown, "text", "Receiver Name");
    })) << program.tree().describe(program.pid());

    clickOnPage(program, "check box", "Use This Computer as a Display");
    // Both the stored role and the redrawn page are waited for, as the redrawing is the moment at
    // which the keyboard could move to another element.
    ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
        return storedDefaults(program.home()).value("receiverModeEnabled", false) && roleStatusShown(shown);
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
    // The wait is met by a report of focus on the switch. The message on failure prints the tree,
    // which shows where the page stood by then.
    auto focused = focus.waitFor(
        program.pid(), [](const AccessibleElement& e) { return e.role == "check box" && e.name == "Use This Computer as a Display"; }, 5s);
    EXPECT_TRUE(focused) << "the keyboard left the switch\n" << program.tree().describe(program.pid());

    // A letter, then Space: the letter changes nothing, and Space turns the role off again.
    constexpr uint8_t kX = 45 + 8;
    // Both keys go to whatever has the keyboard. On the switch the letter does nothing and Space
    // turns the role off; in the name field they would be typed as text, and the role would stay
    // on.
    program.type({kX, kKeySpace});
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        return !storedDefaults(program.home()).value("receiverModeEnabled", true) && !roleStatusShown(shown) &&
               has(shown, "text", "Receiver Name");
    })) << program.tree().describe(program.pid()) << storedDefaults(program.home()).dump();
    // The key must be absent, not just unchanged: no name was stored before, and the first
    // character typed into the field would have created it.
    EXPECT_FALSE(storedDefaults(program.home()).contains("receiverName")) << "the name was typed over: "
                                                                          << storedDefaults(program.home()).dump();
}

TEST_F(SettingsProgramTest, ForgettingAPairedComputerAsksFirstAndRemovesItsPinPolicyAddressAndWakeHints) {
    // A case gives the stored policies, what must be left of them after forgetting, and whether
    // the program logs an error. The policies are plain JSON so that a case can also hold a value
    // that is not an object.
    struct Case {
        const char* name;
        nlohmann::json policies;
        nlohmann::json after;
        bool error;
    };
    // In the first case the entry for "peer-a" goes and the one for "other" stays. In the second
    // the stored value is a string from which no entry can be taken: it must be left as it was,
    // with one error logged, while the pin and the hints are still removed.
    const Case cases[] = {
        {"policies stored", {{"peer-a", "alwaysAllow"}, {"other", "blocked"}}, {{"other", "blocked"}}, false},
        {"a policy value of another type", "blocked", "blocked", true},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each case has its own root, run0 and run1, with a program home inside it. What the first
        // case stored or removed cannot reach the second.
        const fs::path root = home.path() / ("run" + std::to_string(run++));
        const fs::path programHome = root / "program";
        const fs::path defaultsFile = programHome / "config" / "Velkora" / "defaults.json";
        {
            ProgramHome prepared(programHome);
            JsonDefaultsStore defaults(defaultsFile);
            FileKeychain keychain(programHome / "data" / "Velkora" / "keychain");
            TrustStore trust(TrustStore::Namespace::sender(), keychain, defaults);
            // Four things are stored for the same computer: a pin, a policy, an address and a wake
            // hint. Each is kept in its own place, so each needs its own check that forgetting
            // removed it.
            ASSERT_TRUE(trust.setPin("peer-a", std::string(65, '\x04'), "Studio", false));
            defaults.set("incomingSessionPeerPolicy.v1", c.policies);
            RemoteEndpointStore::saveHints(defaults, {{"peer-a", {1, "studio.example", 9001}}}, false);
            WakeMetadata wake;
            wake.macAddress = "00:11:22:33:44:55";
            wake.interfaceName = "eth0";
            WakeMetadata::saveHints(defaults, {{"peer-a", wake}}, false);
        }
        SettingsProgram program(root, SettingsProgram::Tray::none);
        ASSERT_TRUE(program.started());
        openPage(program, "This Computer as a Display");
        ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
            return has(shown, "label", "Studio") && has(shown, "check box", "Automatically Allow Connections");
        })) << program.tree().describe(program.pid());
        // The name ends in the ellipsis character and belongs to the button that asks the
        // question. The button that confirms is "Forget" without it; names are compared exactly,
        // so the two cannot be mixed up.
        clickOnPage(program, "push button", "Forget\u2026");
        std::optional<AccessibleElement> forget;
        ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
            forget = element(shown, "push button", "Forget");
            return forget && has(shown, "label", "Forget \u201CStudio\u201D?");
        })) << program.tree().describe(program.pid());
        program.click(*forget);
        ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
            return has(shown, "label", "No paired computers") && !has(shown, "check box", "Automatically Allow Connections");
        })) << c.name << "\n" << program.tree().describe(program.pid());

        // New stores are opened on the files, so the checks read what the program wrote to disk,
        // not what it shows or holds in memory.
        JsonDefaultsStore after(defaultsFile);
        FileKeychain keychain(programHome / "data" / "Velkora" / "keychain");
        EXPECT_FALSE(TrustStore(TrustStore::Namespace::sender(), keychain, after).hasPin("peer-a")) << c.name;
        EXPECT_EQ(after.value("incomingSessionPeerPolicy.v1"), c.after) << c.name;
        EXPECT_TRUE(RemoteEndpointStore::loadHints(after, false).empty()) << c.name;
        EXPECT_TRUE(WakeMetadata::loadHints(after, false).empty()) << c.name;
        // The count is exact in both directions: one error where the value could not be used, and
        // none where the policies were in order.
        EXPECT_EQ(program.home().count("ERROR: display role: \"incomingSessionPeerPolicy.v1\""), c.error ? 1u : 0u) << c.name;
    }
}

TEST_F(SettingsProgramTest, APairedComputersPopUpStartsAtDefaultAndTheRunningReceiverBlocksItAndTakesTheBlockBack) {
    ASSERT_NO_FATAL_FAILURE(prepareReceiverPairedWithStudio(home.path() / "program", "peer-a"));
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    // The receiver must be running before the choice is made. The point is that a running receiver
    // takes the change at once, not at its next start.
    ASSERT_TRUE(program.home().waitForLog("receiver mode started", 30s)) << program.home().log();
    openPage(program, "This Computer as a Display");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) { return shows(shown, "Studio", "Default"); }))
        << program.tree().describe(program.pid());
    // A missing key reads as an empty object, so no policies at all and an empty list of them
    // compare equal.
    const auto policies = [&] { return storedDefaults(program.home()).value("incomingSessionPeerPolicy.v1", nlohmann::json::object()); };

    clickOnPage(program, "combo box", "Default");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    // The list starts on Default and Block is two further down. The whole stored object is
    // compared, so no entry for another computer may appear.
    program.type({kKeyDown, kKeyDown, kKeyReturn});
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        return shows(shown, "Studio", "Block") && policies() == nlohmann::json{{"peer-a", "blocked"}};
    })) << storedDefaults(program.home()).dump() << "\n" << program.tree().describe(program.pid());
    // The stored value shows what the page did; this line in the log shows that the receiver took
    // it up for the same peer.
    EXPECT_TRUE(program.home().waitForLog("sessionInvite: blocked peer=peer-a", 10s)) << program.home().log();

    constexpr uint8_t kKeyUp = 103 + 8;
    clickOnPage(program, "combo box", "Block");
    ASSERT_TRUE(waitForPopup(program.x(), 20)) << "the pop-up's list did not show";
    // Two Ups undo the two Downs. Default is stored as no entry at all: the one for "peer-a" has
    // to disappear instead of taking a value of its own.
    program.type({kKeyUp, kKeyUp, kKeyReturn});
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
        return shows(shown, "Studio", "Default") && policies() == nlohmann::json::object();
    })) << storedDefaults(program.home()).dump() << "\n" << program.tree().describe(program.pid());
}

TEST_F(SettingsProgramTest, TheNameTypedOnTheRolePageIsStoredAndAnnouncedByTheRunningReceiver) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none, R"({"receiverModeEnabled": true})");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.home().waitForLog("receiver mode started", 30s)) << program.home().log();
    openPage(program, "This Computer as a Display");
    clickOnPage(program, "text", "Receiver Name");
    constexpr uint8_t kA = 30 + 8, kD = 32 + 8, kN = 49 + 8, kShift = 42 + 8;
    program.typeWithControl(kA);
    // Shift is pressed and released by hand around the D, as type() sends plain keys one after the
    // other. Released before the next two, it leaves them small and gives "Den"; held longer, it
    // would give "DEN".
    xcb_test_fake_input(program.x(), XCB_KEY_PRESS, kShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    program.type({kD});
    xcb_test_fake_input(program.x(), XCB_KEY_RELEASE, kShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    program.type({SettingsProgram::kE, kN});
    EXPECT_TRUE(program.waitUntil([&](const Elements&) {
        return storedDefaults(program.home()).value("receiverName", std::string()) == "Den";
    })) << storedDefaults(program.home()).dump();
    // Storing the name is not enough: the running receiver has to announce itself again under the
    // new one, without being restarted.
    EXPECT_TRUE(program.home().waitForLog("re-advertising as \"Den\"", 20s)) << program.home().log();
}

// A device, paired before and always allowed the clipboard, copies a file over the size limit: the
// running program's Clipboard page holds it back with "Get Files" and "Clear Pending Transfers". Getting
// the files asks the device for the file's bytes; clearing removes both and asks for nothing.
TEST_F(SettingsProgramTest, FilesHeldBackFromADeviceAreFetchedOrClearedFromTheClipboardPage) {
    constexpr const char* kDeviceID = "9C1E5B7A-2D4F-4A6B-8E0C-1F3A5B7C9D2E";
    // A case names the button to press and says whether the device should then be asked for the
    // file's bytes.
    struct Case {
        const char* press;
        bool read;
    };
    const Case cases[] = {{"Get Files", true}, {"Clear Pending Transfers", false}};
    int run = 0;
    for (const Case& c : cases) {
        const fs::path root = home.path() / ("run" + std::to_string(run++));
        const ProgramHome deviceHome(root / "device");
        {
            const ProgramHome prepared(root / "program");
            deviceHome.storeDefaults(std::string(R"({"installID": ")") + kDeviceID + "\"}");
            // The driver plays the sender with the program's home and the receiver with the
            // device's home. The program thus starts as a computer that has already paired with
            // this device.
            auto paired = pairBeforeStart(root, prepared, deviceHome);
            ASSERT_TRUE(paired.ok) << paired.output;
            JsonDefaultsStore defaults(prepared.root() / "config" / "Velkora" / "defaults.json");
            // The clipboard is off by default, so it is turned on in the stored settings. The
            // device's policy is set to always, in both directions, so that no question to the
            // user stands between the copy and the page.
            defaults.setBool(clipkeys::kEnabled, true);
            ClipboardDevicePolicy::store(defaults, kDeviceID, {ClipboardAccess::always, ClipDirection::both});
        }
        // A device's clipboard messages are taken only while this computer's screen reads unlocked.
        FakeLogind logind;
        logind.serve();
        SettingsProgram program(root, SettingsProgram::Tray::none, {}, {{"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.home().waitForLog("appDebug: launch: performance-lab start checked", 30s)) << program.home().log();
        // The device runs inside the program's network namespace, which is why it can reach the
        // program on 127.0.0.1. It offers 20000000 bytes, shown as 20 MB on the page and above the
        // limit of 10 MB that the Clipboard page shows by default.
        ChildProcess device({"/usr/bin/ip", "netns", "exec", program.netns(), ENDTOEND_DRIVER, "device", "127.0.0.1", kDeviceID, "clip",
                             "20000000"},
                            deviceHome.environment());
        ASSERT_TRUE(device.waitForOutput("copied big.bin", 150s)) << device.output() << program.home().log();
        openPage(program, "Clipboard");
        const std::string waiting = "End-to-end receiver copied 1 item (20 MB)";
        ASSERT_TRUE(program.waitUntil([&](const Elements& shown) {
            return has(shown, "label", waiting) && has(shown, "push button", "Get Files") &&
                   has(shown, "push button", "Clear Pending Transfers") && !has(shown, "label", "No device connected");
        })) << program.tree().describe(program.pid()) << device.output();

        clickOnPage(program, "push button", c.press);
        EXPECT_TRUE(program.waitUntil([&](const Elements& shown) {
            // After Get Files the button that clears may still be there, as the transfer has only
            // begun; its absence is therefore asked for in the clearing case alone.
            return !has(shown, "label", waiting) && !has(shown, "push button", "Get Files") &&
                   (c.read || !has(shown, "push button", "Clear Pending Transfers"));
        })) << c.press << "\n" << program.tree().describe(program.pid());
        // The first read asks for the file's bytes from its start.
        const std::string read = R"("op":"read")";
        // A read that must come gets up to 30 s. One that must not come is listened for during one
        // second, because that wait runs to its end whenever the test goes well.
        const bool heard = device.waitForOutput(read, c.read ? 30s : 1s);
        EXPECT_EQ(heard, c.read) << c.press << "\n" << device.output();
        if (!heard) continue;
        const std::string& said = device.output();
        // From the match, the search goes back to the newline before it, then past that newline
        // and the word "clip " to the JSON. If the output were "a", a newline and then `clip {`,
        // the newline is at 1 and the start is 1 + 1 + 5 = 7, the brace. With no newline before
        // it, rfind gives npos, and adding 1 wraps to 0, the start of the output.
        const size_t start = said.rfind('\n', said.find(read)) + 1 + std::string_view("clip ").size();
        const auto message = nlohmann::json::parse(said.substr(start, said.find('\n', start) - start), nullptr, false);
        // The defaults are values that cannot pass: an expected 0 has the default -1, so a field
        // that is missing fails instead of looking like a zero.
        EXPECT_TRUE(message.is_object() && message.value("o", "") == kDeviceID && message.value("s", 0) == 1 &&
                    message.value("b", -1) == 0 && message.value("off", -1) == 0)
            << said;
    }
}

TEST_F(SettingsProgramTest, TheSystemPageShowsLocalNetworkUnknownAndStartAtLoginWritesTheAutostartEntry) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "System");
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        // The value is matched to its row by position, as in shows(): the centres must be closer
        // than the label is high. Just finding "Unknown" somewhere on the page would not tie it to
        // Local Network.
        auto network = element(shown, "label", "Local Network");
        auto unknown = element(shown, "label", "Unknown");
        return network && unknown && std::abs(network->centreY() - unknown->centreY()) < network->height &&
               has(shown, "label", "Updater unavailable") && has(shown, "check box", "Start at Login");
    })) << program.tree().describe(program.pid());

    const fs::path entry = program.home().root() / "config" / "autostart" / "org.velkora.Velkora.desktop";
    // The entry must not exist beforehand, or its presence after the click would prove nothing.
    EXPECT_FALSE(fs::exists(entry));
    clickOnPage(program, "check box", "Start at Login");
    for (auto until = std::chrono::steady_clock::now() + 20s; !fs::exists(entry) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(entry)) << program.home().log();
    std::ifstream written(entry);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // The newlines on both sides make this a match of the whole line, so a longer icon name or
    // another key ending in the same text does not pass.
    EXPECT_NE(text.find("\nIcon=org.velkora.Velkora\n"), std::string::npos) << text;
}

TEST_F(SettingsProgramTest, TheSystemPageShowsItsPartsAndKeepingAvailableWithoutAnInhibitorWarns) {
    // The program finds no system bus here: logind cannot be asked to hold sleep off.
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "System");
    // The page carries the shield's own section, the closed-lid setting, the session's listing and the log files.
    ASSERT_TRUE(program.waitUntil([](const Elements& shown) {
        return has(shown, "check box", "Keep Computer Available") && has(shown, "check box", "Remote Connections") &&
               (has(shown, "label", "Stay Awake with Lid Closed") || has(shown, "check box", "Stay Awake with Lid Closed")) && has(shown, "check box", "List My Session Separately") &&
               has(shown, "push button", "Reveal Log Files in the File Manager") && has(shown, "label", "Version");
    })) << program.tree().describe(program.pid());
    const std::string warning = "The system didn't allow the sleep-prevention request, so this computer may still sleep.";
    // The warning belongs to the attempt, not to the page. Its absence before the switch is
    // pressed shows that the press brings it up.
    EXPECT_FALSE(has(program.tree().elements(program.pid()), "label", warning));
    clickOnPage(program, "check box", "Keep Computer Available");
    EXPECT_TRUE(program.waitUntil([&](const Elements& shown) { return has(shown, "label", warning); }))
        << program.tree().describe(program.pid());
}

// The clipboard's text as a second X client reads it; none when no one holds the clipboard.
std::optional<std::string> clipboardText(const std::string& display) {
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately, and the object has to be released with xcb_disconnect in that case too.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    // Atoms are created if the server does not know them yet, which the 0 in the request asks for.
    // A failed request gives no reply and becomes XCB_ATOM_NONE. Replies are allocated by the
    // library and must be freed by the caller; free() accepts the null one.
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return found;
    };
    const xcb_atom_t clipboard = atom("CLIPBOARD"), utf8 = atom("UTF8_STRING"), into = atom("VELKORA_READ_BACK");
    const xcb_window_t window = xcb_generate_id(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A selection is converted for a window: the owner writes the text into a property of it, and
    // the answer is sent to it. This one needs no size or picture and is not shown, hence one
    // pixel, input only.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, clipboard, utf8, into, XCB_CURRENT_TIME);
    // Requests are collected in a buffer, and polling for events does not send them. Without the
    // flush, the loop below would wait its five seconds for an answer to a question that was not
    // asked.
    xcb_flush(c);
    std::optional<std::string> text;
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        // The top bit of the type marks an event that another client sent, as the answer to a
        // selection request is. It is masked off so that the type can be compared.
        const bool answered = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        // A property of None means that the owner refused or that there is no owner. It is read
        // before the event is freed in the next line, and leaves the text empty without waiting
        // out the time.
        const bool refused = answered && reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE;
        free(event);
        if (!answered) continue;
        if (!refused) {
            xcb_get_property_reply_t* value =
                xcb_get_property_reply(c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
            // The value is not terminated by a zero, so its length is passed along. The request
            // allows 65536 units of four bytes, 256 KiB, and deletes the property once it has been
            // read.
            if (value) text = std::string(static_cast<const char*>(xcb_get_property_value(value)), size_t(xcb_get_property_value_length(value)));
            free(value);
        }
        break;
    }
    xcb_disconnect(c);
    return text;
}

TEST_F(SettingsProgramTest, CopyCommandLeavesExactlyTheCommandOnTheClipboard) {
    SettingsProgram program(home.path(), SettingsProgram::Tray::none);
    ASSERT_TRUE(program.started());
    openPage(program, "System");
    ASSERT_TRUE(program.waitFor("push button", "Copy Command")) << program.tree().describe(program.pid());
    clickOnPage(program, "push button", "Copy Command");
    std::optional<std::string> copied;
    // The copy may arrive late, so the clipboard is read until it matches. The last text read is
    // kept, so a failure shows what was there instead of the command.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        copied = clipboardText(program.display());
        if (copied == "systemd-inhibit --what=sleep sleep infinity") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(copied, "systemd-inhibit --what=sleep sleep infinity");
}

// "Stay Awake with Lid Closed" in the real program on a private system bus with stand-ins for logind and
// systemd, pkexec as an administrator who agrees (it runs the helpers of the source tree) and a systemctl
// that keeps the masked units in a file: on, the program holds logind's lid and sleep inhibitors and
// masks nothing, so a killed program leaves a computer that sleeps; only keeping sleep off at quit masks
// the sleep targets, and the next start undoes that mask and holds the inhibitors again; the package's
// removal script undoes such a mask too.
TEST_F(SettingsProgramTest, StayAwakeWithLidClosedHoldsLogindWhileRunningAndNoMaskOutlivesTheNextStart) {
    const fs::path standIns = home.path() / "stand-ins", state = standIns / "state", masked = standIns / "masked-units";
    fs::create_directories(state);
    const fs::path systemctl = standIns / "systemctl", withStandIns = standIns / "with-stand-ins", pkexec = standIns / "pkexec";
    // The stream closes at the end of its statement, so a script is complete before it is given
    // the mode 0755 and run.
    auto script = [](const fs::path& path, const std::string& text) {
        std::ofstream(path) << "#!/bin/sh\n" << text;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
    };
    script(systemctl, standInSystemctlScript(masked));
    // Runs its arguments with the stand-in systemctl and the helpers' state folder in place of the system's.
    script(withStandIns, "exec /usr/bin/unshare --mount --propagation private /bin/sh -c '/bin/mount -t tmpfs none /var/lib && "
                         "/bin/mkdir /var/lib/velkora && /bin/mount --bind \"$0\" /var/lib/velkora && /bin/mount --bind \"$1\" "
                         "/usr/bin/systemctl && shift && exec \"$@\"' '" +
                             state.string() + "' '" + systemctl.string() + "' \"$@\"\n");
    script(pkexec, "exec '" + withStandIns.string() + "' '" + VELKORA_SOURCE_DIR + "/data/helpers/'\"$(basename \"$1\")\"\n");
    auto isEnabled = [&] {
        ChildProcess asked({systemctl.string(), "is-enabled", "sleep.target"}, {});
        asked.waitForOutput("\n", 10s);
        asked.waitForExit(10s);
        return asked.output();
    };
    // True just for a command that ended by itself with status 0. One still running after 30 s, or
    // killed by a signal, counts as failed.
    auto run = [](const std::vector<std::string>& argv) {
        ChildProcess child(argv, {});
        auto status = child.waitForExit(30s);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    ASSERT_EQ(isEnabled(), "static\n");

    PrivateBus bus(home.path() / "system-bus", PrivateBus::Type::system);
    ASSERT_TRUE(bus.up());
    InhibitingLogind logind(bus);
    StandInSystemd systemd(bus);
    for (const char* target : {"sleep.target", "suspend.target", "hibernate.target", "hybrid-sleep.target"})
        systemd.setUnitFileState(target, "static");
    systemd.maskedUnitsFile = masked.string();
    const std::map<std::string, std::string> environment{{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}};
    const std::vector<std::pair<fs::path, fs::path>> binds{{pkexec, "/usr/bin/pkexec"}};
    // The lid holds asked for so far, by their place among logind's requests.
    auto lidHolds = [&] {
        // The requests are added while the bus is being served, so the list is read under its lock
        // and the places found are returned as a copy. The list outlives the programs started
        // below: the three starts give the holds 0, 1 and 2.
        std::lock_guard guard(logind.lock);
        std::vector<size_t> found;
        for (size_t i = 0; i < logind.requests.size(); ++i)
            if (logind.requests[i] == "handle-lid-switch:sleep/block") found.push_back(i);
        return found;
    };
    auto waitForLidHolds = [&](size_t count) {
        // Waits for at least this many holds, then demands exactly this many. A program that asked
        // twice in one start would fail here.
        for (auto until = std::chrono::steady_clock::now() + 30s; lidHolds().size() < count && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
        return lidHolds().size() == count;
    };

    {
        SettingsProgram program(home.path(), SettingsProgram::Tray::none, {}, environment, std::nullopt, binds);
        ASSERT_TRUE(program.started());
        openPage(program, "System");
        ASSERT_TRUE(program.waitFor("check box", "Stay Awake with Lid Closed")) << program.tree().describe(program.pid());
        clickOnPage(program, "check box", "Stay Awake with Lid Closed");
        ASSERT_TRUE(waitForLidHolds(1)) << program.home().log();
        EXPECT_TRUE(program.waitUntil([](const Elements& shown) {
            return std::any_of(shown.begin(), shown.end(),
                               [](const auto& e) { return e.role == "check box" && e.name == "Stay Awake with Lid Closed" && e.checked; });
        })) << program.tree().describe(program.pid());
        EXPECT_EQ(isEnabled(), "static\n") << "turning it on masks nothing";
        EXPECT_FALSE(logind.released(lidHolds()[0]));

        // SIGKILL leaves the program no chance to tidy up. An inhibitor of logind is an open file
        // descriptor, which the kernel closes when the process ends, so the hold must go without
        // the program's help.
        ASSERT_TRUE(program.signal(SIGKILL));
        ASSERT_TRUE(program.waitForExit(20s));
        EXPECT_TRUE(logind.released(lidHolds()[0], 5000)) << "the killed program's hold ends with it";
        EXPECT_EQ(isEnabled(), "static\n") << "the killed program leaves sleep on";
    }
    {
        // The next start holds sleep off again; keeping sleep off at quit masks the sleep targets.
        SettingsProgram program(home.path(), SettingsProgram::Tray::none, {}, environment, std::nullopt, binds);
        ASSERT_TRUE(program.started());
        // The count runs over both starts, so the second hold is the one of this run. Nothing was
        // clicked: the setting stored in the first run brings it back.
        ASSERT_TRUE(waitForLidHolds(2)) << program.home().log();
        EXPECT_EQ(isEnabled(), "static\n");
        auto quit = program.waitFor("push button", "Quit Velkora");
        ASSERT_TRUE(quit);
        program.click(*quit);
        // With the lid setting on, Quit does not end the program at once but asks what should
        // happen to sleep. The button pressed here is the one that leaves sleep off.
        auto keep = program.waitFor("push button", "Keep Sleep Off");
        ASSERT_TRUE(keep) << program.tree().describe(program.pid());
        program.click(*keep);
        ASSERT_TRUE(program.waitForExit(30s)) << "still running after Keep Sleep Off";
        // One second is enough, because the program has already ended and its log is complete.
        EXPECT_TRUE(program.home().waitForLog("closedLid: keep sleep off after quit \u2192 masked", 1s)) << program.home().log();
        // From here the mask does the work of the inhibitor: sleep is off although the program's
        // hold is released, as the last check of this block shows.
        EXPECT_EQ(isEnabled(), "masked\n");
        EXPECT_TRUE(fs::exists(state / "sleep-masked")) << "the helper notes the mask for the package's removal";
        EXPECT_TRUE(logind.released(lidHolds()[1], 5000));
    }
    {
        // The start after that finds the mask and undoes it, and holds the inhibitors for this run.
        SettingsProgram program(home.path(), SettingsProgram::Tray::none, {}, environment, std::nullopt, binds);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitForLidHolds(3)) << program.home().log();
        // The mask is undone by a helper in a process of its own, so it can still be in place when
        // the hold has been taken. The state is asked again until it changes or 30 s have passed.
        for (auto until = std::chrono::steady_clock::now() + 30s; isEnabled() != "static\n" && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(isEnabled(), "static\n") << program.home().log();
        EXPECT_FALSE(fs::exists(state / "sleep-masked"));
        // Killed once more, now after a mask was undone: neither a hold nor a mask may be left
        // from this run.
        ASSERT_TRUE(program.signal(SIGKILL));
        ASSERT_TRUE(program.waitForExit(20s));
        EXPECT_TRUE(logind.released(lidHolds()[2], 5000));
        EXPECT_EQ(isEnabled(), "static\n");
    }

    // The package's removal undoes a mask the helper left, and an upgrade leaves it to the next start.
    ASSERT_TRUE(run({pkexec.string(), "/usr/libexec/velkora/velkora-sleep-off"}));
    // This confirms that the helper, called directly and with no program running, has set the
    // mask. Without it, the removal below might have nothing to undo and still seem to work.
    ASSERT_EQ(isEnabled(), "masked\n");
    const std::string prerm = std::string(VELKORA_SOURCE_DIR) + "/data/package/prerm";
    ASSERT_TRUE(run({withStandIns.string(), prerm, "upgrade", "2"}));
    EXPECT_EQ(isEnabled(), "masked\n");
    ASSERT_TRUE(run({withStandIns.string(), prerm, "remove"}));
    EXPECT_EQ(isEnabled(), "static\n");
    EXPECT_FALSE(fs::exists(state / "sleep-masked"));
}

}  // namespace
}  // namespace velkora::testing
