// The label menu's rows for the sender's displays and the overview, and its row for the app's menu bar, on
// the real workspace model with two monitors in the catalog (Qt offscreen): which rows each kind of pane
// offers, and what pressing them does to the layout and the menu bar.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include "support/CatalogMonitor.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
// Named, since the tests of this folder are compiled together.
namespace pane_menu_displays_test {

using namespace std::chrono_literals;
using Titles = std::vector<std::string>;

constexpr uint32_t kOverview = WorkspaceSource::kOverviewID;

WorkspaceTile pane(const std::string& id, uint32_t windowID) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"A", windowID, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    if (windowID < kOverview) tile.source->bundleID = "org.example.Terminal";
    return tile;
}

Titles titles(const std::vector<PaneMenuRow>& rows) {
    Titles out;
    for (const auto& row : rows) out.push_back(row.kind == PaneMenuRow::Kind::divider ? "—" : row.title);
    return out;
}

// Sender "A" in Window view offering overview panes and its apps' menus, on an 800 x 500 canvas: w1 shows
// Notes (7), w2 the second pane's content; the catalog lists the two monitors DP-1 (main) and HDMI-1 unless
// told otherwise.
struct MenuFixture {
    QApplication& app = testing::application();
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    bool input = true;
    std::vector<nlohmann::ordered_json> sent;
    QWidget host;

    explicit MenuFixture(uint32_t second = kOverview, size_t monitors = 2, const std::string& secondName = "HDMI-1") {
        model->useSettings(defaults);
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        model->inputAllowed = [this] { return input; };
        const WorkspaceLayout layout = WorkspaceLayout{}.adding(pane("w1", 7), true).adding(pane("w2", second), true);
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "overviewPane", "menus"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        WorkspaceCatalogMessage catalog;
        CatalogWindowItem notes;
        notes.id = 7;
        notes.generation = 3;
        notes.bundleID = "org.example.Terminal";
        notes.app = "Terminal";
        notes.title = "Notes";
        catalog.windows = {notes};
        catalog.displays = {testing::catalogMonitor(1, "DP-1", 0, true), testing::catalogMonitor(2, secondName, 1920)};
        catalog.displays.resize(monitors);
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
        model->updateScreenGeometry(800, 500, std::nullopt);
        host.resize(800, 500);
        host.show();
        main.advance(100ms);
    }
    Titles rows(const std::string& tile, std::optional<int> tab = std::nullopt) {
        return titles(paneLabelMenuRows(*model, {{tile, tab}, input, {}, {}}));
    }
    // Opens the real menu for the pane and presses its row named `title` (as a screen reader reads it).
    void press(const std::string& tile, const std::string& title) {
        PaneLabelMenu menu(&host, model);
        bool closed = false;
        menu.closed = [&] { closed = true; };
        menu.open({{tile, std::nullopt}, input, {}, {}});
        QPushButton* row = nullptr;
        for (auto* button : menu.findChildren<QPushButton*>())
            if (QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString() == title) row = button;
        ASSERT_NE(row, nullptr) << title;
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_TRUE(closed) << title << ": the menu closes";
        EXPECT_FALSE(menu.isOpen()) << title;
    }
    std::vector<std::string> tree() const { return model->layout().root.tileIDs(); }
    std::vector<uint32_t> tabs(const std::string& tile) const {
        std::vector<uint32_t> out;
        for (const auto& tab : model->layout().tiles.at(tile).tabs) out.push_back(tab.windowID);
        return out;
    }
};

TEST(PaneLabelMenuDisplays, EachKindOfPaneOffersItsDisplayAndOverviewRows) {
    const Titles window{"Fullscreen on This Device", "Fill Pane", "Rotate", "Change Window…", "Add Overview as Tab",
                        "Show Overview Here", "Arrange Panes", "Remove from Layout", "Hide Menu Bar", "—",
                        "Minimize on the Other Computer", "Close Window on the Other Computer…"};
    const Titles overview{"Fullscreen on This Device", "Fit Displays", "Reset View", "Show a Window Here…",
                          "Show DP-1 in a Pane", "Show HDMI-1 in a Pane", "Arrange Panes", "Remove from Layout"};
    const Titles display{"Fullscreen on This Device", "Fill Pane", "Rotate", "Show a Window Here…", "Add Overview as Tab",
                         "Show Overview Here", "Arrange Panes", "Remove from Layout"};
    const Titles oneDisplayOverview{"Fullscreen on This Device", "Fill Pane", "Show a Window Here…",
                                    "Show DP-1 in a Pane", "Arrange Panes", "Remove from Layout"};
    const Titles oneDisplayWindow{"Fullscreen on This Device", "Fill Pane", "Rotate", "Change Window…", "Arrange Panes",
                                  "Remove from Layout", "Hide Menu Bar", "—", "Minimize on the Other Computer",
                                  "Close Window on the Other Computer…"};
    struct Case {
        const char* name;
        uint32_t second;
        size_t monitors;
        std::string tile;
        bool fill;
        Titles rows;
    } cases[] = {
        {"a window pane", kOverview, 2, "w1", false, window},
        {"the overview filling its pane", kOverview, 2, "w2", true, overview},
        {"a display pane", WorkspaceSource::displayWindowID(2), 2, "w2", false, display},
        {"one display: no overview choices", kOverview, 1, "w2", false, oneDisplayOverview},
        {"one display: a window pane", kOverview, 1, "w1", false, oneDisplayWindow},
    };
    for (const auto& c : cases) {
        MenuFixture f(c.second, c.monitors);
        if (c.fill) f.model->setTileFill(c.tile, true);
        EXPECT_EQ(f.rows(c.tile), c.rows) << c.name;
    }
}

TEST(PaneLabelMenuDisplays, APressedTabAndInputNotAllowedTakeTheirRowsAway) {
    MenuFixture f(8);
    f.model->editLayout([](const WorkspaceLayout& layout) {
        return layout.addingTab("w1", {"A", 9, "org.example.Mail", WorkspaceSource::Follow::window, std::nullopt});
    });
    // A tab's label still offers the overview as a tab, not in place of the pane.
    const Titles tab = f.rows("w1", 1);
    EXPECT_NE(std::find(tab.begin(), tab.end(), "Add Overview as Tab"), tab.end());
    EXPECT_EQ(std::find(tab.begin(), tab.end(), "Show Overview Here"), tab.end());
    EXPECT_NE(std::find(tab.begin(), tab.end(), "Remove This Tab"), tab.end());

    f.input = false;
    const Titles rows = f.rows("w1");
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Hide Menu Bar"), rows.end()) << "no menu bar without input";
    EXPECT_EQ(rows.back(), "Request Control for more actions, like Minimize, Close and the other computer's menu bar.");
    f.model->appMenus().setAvailable(false);
    EXPECT_EQ(f.rows("w1").back(), "Request Control for more actions, like Minimize and Close.");
}

TEST(PaneLabelMenuDisplays, TheOverviewsDisplayRowsAndAddOverviewAsTabChangeTheLayout) {
    MenuFixture f;
    // From the overview's menu: HDMI-1 gets a pane of its own beside the others.
    f.press("w2", "Show HDMI-1 in a Pane");
    ASSERT_EQ(f.tree().size(), 3u);
    const std::string added = f.tree().back();
    ASSERT_TRUE(f.model->layout().tiles.at(added).source);
    EXPECT_EQ(f.model->layout().tiles.at(added).source->windowID, WorkspaceSource::displayWindowID(2));
    // The overview moves from the pane that showed it alone into Notes' pane as a tab.
    f.press("w1", "Add Overview as Tab");
    EXPECT_EQ(f.tree(), (std::vector<std::string>{"w1", added}));
    EXPECT_EQ(f.tabs("w1"), (std::vector<uint32_t>{7, kOverview}));
    EXPECT_EQ(f.model->layout().tiles.at("w1").source->windowID, kOverview);
    // And comes back into a pane of its own in place of the display.
    f.press(added, "Show Overview Here");
    EXPECT_EQ(f.model->layout().tiles.at(added).source->windowID, kOverview);
}

TEST(PaneLabelMenuDisplays, ADisplayNamedWithAnAmpersandKeepsItInItsRow) {
    MenuFixture f(kOverview, 2, "Dock & Desk");
    f.press("w2", "Show Dock & Desk in a Pane");
    ASSERT_EQ(f.tree().size(), 3u);
    EXPECT_EQ(f.model->layout().tiles.at(f.tree().back()).source->windowID, WorkspaceSource::displayWindowID(2));
}

TEST(PaneLabelMenuDisplays, TheMenuBarRowHidesAndShowsTheBarAndShowAWindowHereOpensThePicker) {
    MenuFixture f;
    ASSERT_TRUE(f.model->appMenus().barShown());
    f.press("w1", "Hide Menu Bar");
    EXPECT_FALSE(f.model->appMenus().barShown());
    EXPECT_EQ(f.defaults.boolean("workspace.menuBar", true), false) << "kept";
    EXPECT_EQ(f.rows("w1")[8], "Show Menu Bar");
    f.press("w1", "Show Menu Bar");
    EXPECT_TRUE(f.model->appMenus().barShown());

    f.press("w2", "Show a Window Here…");
    EXPECT_TRUE(f.model->overviewOpen());
    EXPECT_EQ(f.model->replacingTile(), "w2");
}

}  // namespace pane_menu_displays_test
}  // namespace velkora
