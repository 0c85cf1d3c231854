// The pane's app menu bar over a real menu bar model: what it shows of the other computer's menus and what
// a person's choices ask of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/QtTestApplication.h"
#include "views/workspace/chrome/PaneAppMenuBar.h"
#include "workspace/client/menus/AppMenuModel.h"

namespace velkora {
namespace {

// Plays the other computer to a PaneAppMenuBar that sits on a real AppMenuModel. What the model
// sends lands in the fixture's list, and a test answers by handing a decoded reply back to the
// model, numbered after the latest message through lastReq(). The model then announces a change,
// the bar refreshes, and the test reads the widgets it finds by object name. Clicks travel the
// other way, from a title or row through the model into the list of sent messages. An empty path
// in a reply stands for the top level.
AppMenuReply menuReply(std::vector<int64_t> path, const char* items, int64_t req) {
    return AppMenuReply::decode(nlohmann::json{{"tile", "t1"}, {"path", path}, {"app", "Editor"}, {"items", nlohmann::json::parse(items)},
                                               {"req", req}});
}

// Member order matters: the application has to exist before the first widget, and the model is
// built on the scheduler declared above it. On teardown the window goes first and takes the bar
// with it, while the model the bar refers to is still alive.
struct BarFixture {
    QApplication& app = testing::application();
    testing::ManualScheduler main;
    AppMenuModel menus{main};
    std::vector<nlohmann::ordered_json> sent;
    QWidget window;
    PaneAppMenuBar* bar = nullptr;

    BarFixture() {
        menus.send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        // The bar is created last, so a change announced before that finds a null pointer here and
        // is passed over.
        menus.changed = [this] {
            if (bar) bar->refresh();
        };
        menus.setAvailable(true);
        window.resize(600, 400);
        // The window is the bar's parent and deletes it, so the fixture frees nothing itself.
        bar = new PaneAppMenuBar(&window, menus);
        bar->setGeometry(10, 10, 400, 28);
        window.show();
    }
    // Needs at least one sent message, and the latest must carry a "req": neither back() on an
    // empty list nor a missing key on this const access is checked.
    int64_t lastReq() const { return sent.back()["req"].get<int64_t>(); }
};

// The rows of the open panel that stand for items, in order.
std::vector<QPushButton*> itemRows(QWidget* panel) {
    // Separators and the way back do not carry this object name, so they are left out and an index
    // counts real items only.
    std::vector<QPushButton*> rows;
    for (auto* row : panel->findChildren<QPushButton*>("paneMenuItem")) rows.push_back(row);
    // findChildren follows the object tree, not the screen, so the rows are sorted by height.
    // Global coordinates keep rows comparable even when they sit in different containers.
    std::sort(rows.begin(), rows.end(), [](QPushButton* a, QPushButton* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    return rows;
}

TEST(PaneAppMenuBar, ShowsTheAppsMenusAndPressesTheChosenItem) {
    BarFixture f;
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    EXPECT_EQ(f.bar->note(), "") << "asked, not answered";
    // While the top level is read: the app's name in bold and a spinner.
    EXPECT_TRUE(f.bar->loadingName()->isVisible());
    EXPECT_EQ(f.bar->loadingName()->text(), "Editor");
    EXPECT_TRUE(f.bar->loadingName()->font().bold());
    EXPECT_TRUE(f.bar->loadingSpinner()->isVisible());
    // Each item's "i" becomes one step of the path asked for next: pressing "Editor" asks for [1],
    // and its item 3 later asks for [1, 3].
    f.menus.handleReply(menuReply({}, R"([{"i":1,"t":"Editor","sub":true},{"i":2,"t":"Tools & More","sub":true}])", f.lastReq()));
    ASSERT_EQ(f.bar->titles().size(), 2u);
    EXPECT_FALSE(f.bar->loadingSpinner()->isVisible());
    EXPECT_FALSE(f.bar->loadingName()->isVisible());
    // Qt reads a single ampersand in a button's text as a shortcut mark and hides it; doubled, it
    // is drawn as one.
    EXPECT_EQ(f.bar->titles()[1]->text(), "Tools && More") << "an ampersand of the peer's title is shown as it is";
    EXPECT_TRUE(f.bar->titles()[0]->font().bold()) << "the app's own menu";
    EXPECT_FALSE(f.bar->titles()[1]->font().bold());
    EXPECT_EQ(f.bar->note(), "");

    f.bar->titles()[0]->click();
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1}));
    QWidget* panel = f.bar->openMenu();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 270);
    EXPECT_EQ(panel->parentWidget(), &f.window) << "one panel over the chrome, not a pop-up window";
    EXPECT_TRUE(panel->findChild<QWidget*>("paneMenuLoading")) << "loading";

    // The separator uses up index 1, so "Recent Files" is the third row but has index 3. Paths
    // must come from "i", never from a row's position.
    f.menus.handleReply(menuReply({1}, R"([{"i":0,"t":"Save","key":"\u2303S"},{"i":1,"sep":true},{"i":2,"t":"Undo","on":false},{"i":3,"t":"Recent Files","sub":true}])",
                                  f.lastReq()));
    // The panel is looked up again after each reply, since a pointer from before may belong to a
    // panel that was replaced.
    panel = f.bar->openMenu();
    ASSERT_TRUE(panel);
    // With the bar's top at 10, its height of 28 and a gap of 4 put the panel's top at 42.
    EXPECT_EQ(panel->geometry().top(), f.bar->geometry().top() + 28 + 4) << "under the bar";
    auto rows = itemRows(panel);
    ASSERT_EQ(rows.size(), 3u) << "the separator is no row";
    EXPECT_EQ(rows[0]->accessibleName(), "Save");
    bool shortcut = false;
    for (auto* label : rows[0]->findChildren<QLabel*>()) shortcut |= label->text() == QString::fromUtf8("\u2303S");
    EXPECT_TRUE(shortcut);
    EXPECT_FALSE(rows[1]->isEnabled());
    EXPECT_EQ(rows[2]->accessibleDescription(), "Opens a submenu.");
    EXPECT_FALSE(panel->findChild<QPushButton*>("paneMenuBack")) << "one level: no way back";
    // Read again with nothing changed, the rows still take the clicks over the catcher.
    f.bar->refresh();
    // childAt returns the topmost child that accepts the mouse, so a catcher stacked above the
    // panel, or a label in the row that took the mouse, would show up here instead of the button.
    EXPECT_EQ(f.window.childAt(rows[2]->mapTo(&f.window, rows[2]->rect().center())), rows[2]);

    // A submenu opens in the panel's place, with the way back first, named for the level it leaves.
    rows[2]->click();
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1, 3}));
    f.menus.handleReply(menuReply({1, 3}, R"([{"i":0,"t":"notes.txt"}])", f.lastReq()));
    panel = f.bar->openMenu();
    ASSERT_TRUE(panel);
    auto* back = panel->findChild<QPushButton*>("paneMenuBack");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessibleName(), "Back from Recent Files");
    EXPECT_TRUE(back->text().contains("Recent Files"));
    rows = itemRows(panel);
    ASSERT_EQ(rows.size(), 1u);
    rows[0]->click();
    EXPECT_EQ(f.sent.back()["type"], "menuPress");
    // The press names its item by the titles walked through, from the top menu down to the item.
    EXPECT_EQ(f.sent.back()["titles"], nlohmann::ordered_json::array({"Editor", "Recent Files", "notes.txt"}));
    EXPECT_FALSE(f.bar->openMenu()) << "the menus close once an item is pressed";

    // The press was refused on the other computer: its reason shows in the bar while no menu is open,
    // and in orange at the foot of a menu opened meanwhile.
    f.menus.handlePressResult(false, std::string("changed"));
    EXPECT_EQ(f.bar->note(), "That menu changed on the other computer. Try again.");
    // No reply is given for this second menu, so the failure has to show even in a panel that
    // still waits for its items.
    f.bar->titles()[1]->click();
    panel = f.bar->openMenu();
    ASSERT_TRUE(panel);
    auto* failure = panel->findChild<QLabel*>("paneMenuFailure");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), "That menu changed on the other computer. Try again.");
    EXPECT_TRUE(failure->styleSheet().contains("orange"));
    EXPECT_EQ(f.bar->note(), "") << "said once, at the panel's foot";
}

TEST(PaneAppMenuBar, AClickBesideTheOpenMenuClosesItsLevels) {
    BarFixture f;
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    f.menus.handleReply(menuReply({}, R"([{"i":1,"t":"File","sub":true}])", f.lastReq()));
    f.bar->titles()[0]->click();
    ASSERT_TRUE(f.bar->openMenu());
    EXPECT_EQ(f.bar->menuRegion(), QRegion(f.window.rect())) << "a click anywhere beside it closes it";
    // The point is clear of the bar, which ends at x 409 and y 37. In a bare window childAt would
    // give null there, so a result means something is spread over the rest to catch the click.
    QWidget* beside = f.window.childAt(QPoint(500, 350));
    ASSERT_TRUE(beside);
    // QTest takes positions in the clicked widget's own coordinates, hence the mapping from the
    // window.
    QTest::mouseClick(beside, Qt::LeftButton, {}, beside->mapFrom(&f.window, QPoint(500, 350)));
    EXPECT_TRUE(f.menus.open().empty());
    EXPECT_FALSE(f.bar->openMenu());
    EXPECT_TRUE(f.bar->menuRegion().isEmpty());

    // Filled in by hand instead of decoded: tile, path and request number keep their defaults, and
    // the error still has to reach the bar's note.
    f.menus.handleReply([] {
        AppMenuReply failed;
        failed.ok = false;
        failed.error = "accessibility";
        return failed;
    }());
    EXPECT_EQ(f.bar->note(), "Turn on accessibility support on the other computer to use menus.");
}

// The panel stays 6 points inside the chrome on a bar at its right edge, and takes the height its rows
// need between 120 and 460 points, as the room under the bar allows.
TEST(PaneAppMenuBar, ThePanelKeepsInsideTheChromeAndItsHeightWithinBounds) {
    // Sixty rows need more height than any of the bounds allows, so in those cases the limit
    // decides and not the content.
    std::string many = "[";
    for (int i = 0; i < 60; ++i) many += std::string(i ? "," : "") + R"({"i":)" + std::to_string(i) + R"(,"t":"Item )" + std::to_string(i) + "\"}";
    many += "]";
    struct Case {
        int windowHeight;
        const char* items;
        int wanted;  // -1: the rows' own height
    };
    // The room is the window's height less 42 above the panel and 8 below it. A window of 400
    // leaves 350; 1000 leaves 950, cut to 460; 100 leaves 50, raised to 120, even though the panel
    // then reaches past the window's bottom. The cases hold a pointer into the text built above,
    // which must stay unchanged during the loop.
    for (const Case& c : {Case{400, R"([{"i":0,"t":"One"}])", -1}, Case{400, many.c_str(), 400 - 42 - 8}, Case{1000, many.c_str(), 460},
                          Case{100, many.c_str(), 120}}) {
        SCOPED_TRACE(c.windowHeight);
        BarFixture f;
        f.window.resize(600, c.windowHeight);
        // The bar starts at 480, where a panel 270 wide would end at 750 in a window of 600;
        // pushed back, its left edge lands at 324.
        f.bar->setGeometry(480, 10, 110, 28);
        f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
        f.menus.handleReply(menuReply({}, R"([{"i":1,"t":"File","sub":true}])", f.lastReq()));
        f.bar->titles()[0]->click();
        f.menus.handleReply(menuReply({1}, c.items, f.lastReq()));
        QWidget* panel = f.bar->openMenu();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->geometry().left(), 600 - 6 - 270);
        EXPECT_GE(panel->geometry().left(), 6);
        if (c.wanted >= 0) {
            EXPECT_EQ(panel->height(), c.wanted);
        } else {
            // So 120 is the least the height limit can shrink to, not a minimum height for the
            // panel: a short menu stays shorter.
            EXPECT_LT(panel->height(), 120) << "one row needs little";
        }
    }
}

}  // namespace
}  // namespace velkora
