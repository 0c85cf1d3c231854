// An app dragged onto the workspace with no window of it listed: the drop is handed on, and opening it puts
// its new window where it was dropped (a new pane at a split edge, a pane it replaces, or a float), unless
// the panes a split was counted against changed meanwhile; a retry goes to the same place. Over the real
// model on a manual clock, with input control held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DragWorkspace.h"

namespace velkora {
// Named, since the tests of this folder are compiled together.
namespace app_drop_opening_test {

using namespace std::chrono_literals;
using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;
using Ids = std::vector<std::string>;
using Failure = WorkspaceAppOpening::Failure;

const SenderAppItem kApp{"com.x", "X", false, 0, std::nullopt};

struct Dropping : DragWorkspace {
    Dropping() {
        model.inputAllowed = [] { return true; };
        start(paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), {listedWindow(1), listedWindow(2)});
    }
    // The app dragged from (600, 400) to `at` with `placement`, let go there and opened.
    void dropAndOpen(WorkspacePoint at, WorkspacePlacement placement) {
        model.beginDrag(WorkspaceDrag::App{kApp}, placement, {600, 400});
        model.moveDrag(at, media);
        EXPECT_FALSE(model.finishDrag()) << "no window of the app was there to place";
        ASSERT_TRUE(model.appDrop());
        model.openDroppedApp(false);
        EXPECT_FALSE(model.appDrop()) << "taken by the opening";
    }
    // The sender lists the app's new window 30, which settles for a second.
    void newWindowListed() {
        WorkspaceCatalogMessage catalog;
        catalog.windows = {listedWindow(1), listedWindow(2), listedWindow(30, "com.x", 400, 300)};
        post({WorkspaceEvent::Catalog{catalog}});
        main.advance(1100ms);
    }
    bool logs(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
};

TEST(WorkspaceAppDropOpening, TheNewWindowGoesWhereTheAppWasDroppedWhileThatPlaceStands) {
    enum class Lands { newPane, replacing, floating, nowhere };
    struct Case {
        const char* name;
        WorkspacePoint at;
        WorkspacePlacement placement;
        bool removeFirstPane;  // before the window appears
        Lands lands;
        Ids tree;
    } cases[] = {
        {"a split of the right pane", {1190, 400}, WorkspacePlacement::pane, false, Lands::newPane, {"w1", "w2", "w3"}},
        {"a split once the panes changed", {1190, 400}, WorkspacePlacement::pane, true, Lands::nowhere, {"w2"}},
        {"the right pane replaced, another pane gone", {900, 400}, WorkspacePlacement::pane, true, Lands::replacing, {"w2"}},
        {"floating", {300, 300}, WorkspacePlacement::floating, true, Lands::floating, {"w2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dropping f;
        f.dropAndOpen(c.at, c.placement);
        EXPECT_TRUE(f.logs("pickerOpen: requested bundle=com.x tile=- drop=true control=allowed request=false"));
        EXPECT_EQ(f.count("appLaunch"), 1u);
        if (c.removeFirstPane) f.model.removeTile("w1");
        f.newWindowListed();
        EXPECT_EQ(f.tree(), c.tree);
        switch (c.lands) {
            case Lands::newPane: EXPECT_EQ(f.shown("w3"), 30u); break;
            case Lands::replacing: EXPECT_EQ(f.shown("w2"), 30u); break;
            case Lands::floating: {
                ASSERT_EQ(f.model.layout().floats.size(), 1u);
                const std::string tile = f.model.layout().floats.front().tile;
                EXPECT_EQ(f.shown(tile), 30u);
                // Centred where it was let go.
                const WorkspaceRect frame = f.model.layout().floats.front().frame;
                EXPECT_NEAR((frame.x + frame.width / 2) * DragWorkspace::kWidth, 300, 1);
                break;
            }
            case Lands::nowhere:
                ASSERT_TRUE(f.model.appOpening());
                EXPECT_EQ(f.model.appOpening()->phase, WorkspaceAppOpening::Phase{WorkspaceAppOpening::Failed{Failure::tileChanged}});
                EXPECT_EQ(f.shown("w2"), 2u);
                break;
        }
        if (c.lands != Lands::nowhere) {
            EXPECT_FALSE(f.model.appOpening());
        }
    }
}

TEST(WorkspaceAppDropOpening, AFailedDroppedOpeningTriesTheSamePlaceAgain) {
    Dropping f;
    f.dropAndOpen({1190, 400}, WorkspacePlacement::pane);
    f.post({WorkspaceEvent::LaunchResult{"com.x", false, std::nullopt}});
    ASSERT_TRUE(f.model.appOpening());
    ASSERT_TRUE(std::holds_alternative<WorkspaceAppOpening::Failed>(f.model.appOpening()->phase));
    const auto drop = f.model.appOpening()->drop;
    ASSERT_TRUE(drop);
    // The picker is closed: a retry needs no pane of it.
    ASSERT_FALSE(f.model.overviewOpen());
    f.model.retryAppOpening(false);
    ASSERT_TRUE(f.model.appOpening());
    EXPECT_EQ(f.model.appOpening()->drop, drop);
    EXPECT_EQ(f.count("appLaunch"), 2u);
    f.newWindowListed();
    EXPECT_EQ(f.tree(), (Ids{"w1", "w2", "w3"}));
    EXPECT_EQ(f.shown("w3"), 30u);
}

TEST(WorkspaceAppDropOpening, AnAppDropGivenUpOpensNothing) {
    Dropping f;
    f.model.beginDrag(WorkspaceDrag::App{kApp}, WorkspacePlacement::pane, {600, 400});
    f.model.moveDrag({1190, 400}, f.media);
    f.model.finishDrag();
    ASSERT_TRUE(f.model.appDrop());
    f.model.dismissAppDrop();
    f.model.openDroppedApp(false);
    EXPECT_FALSE(f.model.appOpening());
    EXPECT_EQ(f.count("appLaunch"), 0u);
}

}  // namespace app_drop_opening_test
}  // namespace velkora
