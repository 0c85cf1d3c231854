// The words of a pane as plain functions of the model: its status message, its tab titles, the notice's
// widths and the menu bar's texts and places.
#include <gtest/gtest.h>

#include "ChromeFixture.h"
#include "views/workspace/chrome/PaneStatusText.h"

namespace velkora {
namespace {

using testing::remoteEntry;
using testing::tileShowing;
using testing::windowSource;

// Brings a real WorkspaceModel to a given state through the events a connection would deliver,
// then compares the words the text functions make of it. The layout takes a detour: show() writes
// it to the in-memory settings under the key of computer "A" and only then announces the
// connection to "A", so the two names must match. The last two tests need no model, as their
// functions work on plain numbers and flags.
struct TextFixture {
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    WorkspaceModel model{main};
    TextFixture() { model.useSettings(defaults); }
    // The settings must be written before the Connected event, because the layout is never handed
    // to the model directly. The state is taken by value so that its host can be set here. Without
    // a catalog no catalog event is sent at all, which differs from sending an empty one. The
    // layout must be encodable, as the result is dereferenced unchecked.
    void show(const WorkspaceLayout& layout, WorkspaceStateMessage state, std::optional<WorkspaceCatalogMessage> catalog = {}) {
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model.handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model.handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
        model.handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        if (catalog) model.handleWorkspaceEvent({WorkspaceEvent::Catalog{*catalog}});
        state.host = "A";
        model.handleWorkspaceEvent({WorkspaceEvent::State{state}});
    }
};

TEST(PaneStatusText, TheMessageFollowsTheOtherComputersWordOnThePane) {
    struct Case {
        const char* what;
        std::optional<WorkspaceSource> source;
        bool emptied;
        // What the other computer reports of the pane; nullopt leaves the pane out of the state.
        std::optional<RemoteTileItem> entry;
        bool rejected;
        // nullopt expects the pane to say nothing, which is different from an empty text.
        std::optional<std::string> message;
        // Last and with a default, so that only the row that needs it has to spell it out.
        bool unlisted = false;  // the catalog lists no window
    };
    // Every entry carries attempt 3, yet only the retrying row may show it, as "(try 3)".
    auto entry = [](RemoteTileStatus status, const std::string& app = "Notes", bool strip = false) {
        RemoteTileItem item = remoteEntry("a", 11, status, app);
        item.attempt = 3;
        item.inStageStrip = strip;
        return item;
    };
    // The status is closed here too, so these rows show that the flag wins over the "Closed on the
    // Other Computer" text.
    auto unshared = [&](const std::string& title) {
        RemoteTileItem item = entry(RemoteTileStatus::closed);
        item.noLongerShared = true;
        item.title = title;
        return item;
    };
    // Pairs of rows fix which fact wins. A rejection turns the failed pane's text into the offer
    // to choose a window, but the same rejection on a live pane says nothing. Without an app name
    // each sentence falls back to wording of its own, such as "the window" or "This window".
    const Case cases[] = {
        {"no source", std::nullopt, false, std::nullopt, false, "Choose a window for this tile"},
        {"emptied", std::nullopt, true, std::nullopt, false, "This pane\u2019s window was closed on the other computer."},
        {"rejected but not missing", windowSource(11), false, entry(RemoteTileStatus::failed), true, "Click to choose a window for this tile"},
        {"live on its own window", windowSource(11), false, entry(RemoteTileStatus::live), true, std::nullopt},
        {"no entry", windowSource(11), false, std::nullopt, false, std::nullopt},
        {"waiting, no app name", windowSource(11), false, entry(RemoteTileStatus::waiting, ""), false, "Waiting for the window\u2026"},
        {"offscreen", windowSource(11), false, entry(RemoteTileStatus::offscreen, ""), false, "This window is minimized or hidden on the other computer"},
        {"failed, no app name", windowSource(11), false, entry(RemoteTileStatus::failed, ""), false, "The other computer stopped sending this window. Click Retry."},
        {"retrying", windowSource(11), false, entry(RemoteTileStatus::retrying), false, "Reconnecting to Notes\u2026 (try 3)"},
        {"paused, no app name", windowSource(11), false, entry(RemoteTileStatus::paused, ""), false,
         "The other computer paused This window's picture. It comes back when the window is shown on the other computer."},
        {"closed", windowSource(11), false, entry(RemoteTileStatus::closed), false, "Closed on the Other Computer. Click to choose another window."},
        {"no longer shared", windowSource(11), false, unshared("Shared window 2"), false, "Shared window 2 is no longer shared"},
        {"no longer shared, so no longer listed", windowSource(11), false, unshared("Shared window 2"), false,
         "Shared window 2 is no longer shared", true},
        {"no longer shared, no title", windowSource(11), false, unshared(""), false, "This window is no longer shared"},
    };
    for (const auto& c : cases) {
        // A new model for each row, so no state or stored layout carries over from the row before.
        TextFixture f;
        WorkspaceTile tile = tileShowing("a", c.source);
        tile.emptied = c.emptied;
        WorkspaceStateMessage state;
        if (c.entry) state.tiles.push_back(*c.entry);
        if (c.rejected) state.rejected["a"] = "notFound";
        // An empty catalog says that no window is listed, while nullopt leaves the model without
        // any list; the text about a window no longer shared must survive the former.
        f.show(workspaceLayoutApplyingPreset(WorkspacePreset::single, {tile}), state,
               c.unlisted ? std::optional<WorkspaceCatalogMessage>(WorkspaceCatalogMessage{}) : std::nullopt);
        EXPECT_EQ(paneStatusMessage(f.model, "a", tile), c.message) << c.what;
    }
}

TEST(PaneStatusText, TabTitlesTellTheAppAndTwoWindowsOfOneAppByTitle) {
    WorkspaceCatalogMessage catalog;
    // All windows share one bundle, so the two named "Notes" count as one app and only their
    // titles can tell them apart.
    auto window = [](uint32_t id, const std::string& app, const std::string& title) {
        CatalogWindowItem item;
        item.id = id;
        item.app = app;
        item.title = title;
        item.bundleID = "org.example.app";
        return item;
    };
    catalog.windows = {window(11, "Notes", "Monday"), window(12, "Notes", "Tuesday"), window(13, "", "")};
    TextFixture f;
    WorkspaceTile tabs = tileShowing("a", windowSource(11));
    // Both tabs belong to "Notes", so its name would not separate them and each shows its window's
    // title instead.
    tabs.tabs = {windowSource(11), windowSource(12)};
    WorkspaceTile lone = tileShowing("b", windowSource(13));
    // This source has no entry in the catalog above, so its title cannot come from there.
    WorkspaceTile display = tileShowing("c", windowSource(0x80000005u));
    f.show(workspaceLayoutApplyingPreset(WorkspacePreset::threeColumns, {tabs, lone, display}), {}, catalog);
    EXPECT_EQ(tabTitle(f.model, windowSource(11), tabs, "a"), "Monday");
    EXPECT_EQ(tabTitle(f.model, windowSource(12), tabs, "a"), "Tuesday");
    EXPECT_EQ(tabTitle(f.model, windowSource(13), lone, "b"), "Window") << "a lone tab of an app without a name";
    EXPECT_EQ(tabTitle(f.model, windowSource(0x80000005u), display, "c"), "Desktop") << "a display without a catalog entry";
    // Pane "d" is not in the layout shown; the name follows from the tile passed in, which has no
    // source.
    EXPECT_EQ(paneAccessibleName(f.model, tileShowing("d", std::nullopt), "d"), "Empty pane");
}

TEST(PaneStatusText, TheMissionControlNoticeKeepsWithinItsPane) {
    struct Case {
        double pane, widest;
        bool compact;
    };
    // The compact form takes 12 off the pane's width (200 gives 188) but never drops below 140,
    // which a pane of 100 reaches. The full form takes off 24 (320 gives 296) and stops at 380,
    // where 500 would give 476. The switch between the forms lies above 200 and at or below 320.
    for (const Case c : {Case{200, 188, true}, Case{100, 140, true}, Case{320, 296, false}, Case{500, 380, false}}) {
        EXPECT_EQ(missionControlNoticeMaxWidth(c.pane), c.widest) << c.pane;
        EXPECT_EQ(missionControlNoticeCompact(c.pane), c.compact) << c.pane;
    }
}

TEST(PaneStatusText, TheMenuBarsPlacesAndTexts) {
    // The limits are inclusive, and the flag lowers the width needed from 120 to 68.
    EXPECT_FALSE(paneMenuBarFits(119.9, false));
    EXPECT_TRUE(paneMenuBarFits(120, false));
    EXPECT_TRUE(paneMenuBarFits(68, true));
    EXPECT_FALSE(paneMenuBarFits(67.9, true));
    // The panel's 270 and the margin of 6 leave 1000 - 276 = 724 as the furthest left edge.
    EXPECT_EQ(paneMenuPanelX(QRectF(0, 0, 1000, 600), 900), 724) << "pushed left to stay 6 points inside";
    EXPECT_EQ(paneMenuPanelX(QRectF(0, 0, 1000, 600), -20), 6);
    // The right limit is applied after the left one, so the result may be negative, here -26,
    // instead of being held at 6.
    EXPECT_EQ(paneMenuPanelX(QRectF(0, 0, 250, 600), 50), 250 - 276) << "a narrow chrome: the right side wins";
    // The limit stays between 120 and 460 whatever the chrome's height.
    EXPECT_EQ(paneMenuPanelMaxHeight(QRectF(0, 0, 1000, 100), 10), 120);
    EXPECT_EQ(paneMenuPanelMaxHeight(QRectF(0, 0, 1000, 2000), 10), 460);
    // "No items" appears only when both flags are false and there is no error; either flag alone
    // silences it.
    EXPECT_EQ(paneMenuLevelNote(false, std::nullopt, false), "No items");
    EXPECT_EQ(paneMenuLevelNote(true, std::nullopt, false), std::nullopt);
    EXPECT_EQ(paneMenuLevelNote(false, std::nullopt, true), std::nullopt);
    EXPECT_EQ(paneMenuLevelNote(false, std::string("control"), false), "Menus need control of the other computer.");
    // A reason that differs only in its capital is unknown and gets the general text.
    EXPECT_EQ(appMenuErrorText("Accessibility"), "This app's menus aren't available.") << "reasons compare exactly";
    EXPECT_EQ(appMenuErrorText("accessibility"), "Turn on accessibility support on the other computer to use menus.");
}

}  // namespace
}  // namespace velkora
