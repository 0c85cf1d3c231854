// The pane's app menu bar over a real menu bar model: what it shows of the other computer's menus and what
// a person's choices ask of it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/QtTestApplication.h"
#include "views/workspace/chrome/PaneAppMenuBar.h"
#include "workspace/client/menus/AppMenuModel.h"

namespace velkora {
namespace {

AppMenuReply menuReply(std::vector<int64_t> path, const char* items, int64_t req) {
    return AppMenuReply::decode(nlohmann::json{{"tile", "t1"}, {"path", path}, {"app", "Editor"}, {"items", nlohmann::json::parse(items)},
                                               {"req", req}});
}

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
        menus.changed = [this] {
            if (bar) bar->refresh();
        };
        menus.setAvailable(true);
        window.resize(600, 400);
        bar = new PaneAppMenuBar(&window, menus);
        bar->setGeometry(10, 10, 400, 28);
        window.show();
    }
    int64_t lastReq() const { return sent.back()["req"].get<int64_t>(); }
};

TEST(PaneAppMenuBar, ShowsTheAppsMenusAndPressesTheChosenItem) {
    BarFixture f;
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    EXPECT_EQ(f.bar->note(), "") << "asked, not answered";
    f.menus.handleReply(menuReply({}, R"([{"i":1,"t":"File","sub":true},{"i":2,"t":"Tools & More","sub":true}])", f.lastReq()));
    ASSERT_EQ(f.bar->titles().size(), 2u);
    EXPECT_EQ(f.bar->titles()[1]->text(), "Tools && More") << "an ampersand of the peer's title is shown as it is";
    EXPECT_EQ(f.bar->note(), "");

    f.bar->titles()[0]->click();
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1}));
    ASSERT_TRUE(f.bar->openMenu());
    ASSERT_EQ(f.bar->openMenu()->actions().size(), 1u);
    EXPECT_FALSE(f.bar->openMenu()->actions()[0]->isEnabled()) << "loading";

    f.menus.handleReply(menuReply({1}, R"([{"i":0,"t":"Save","key":"\u2303S"},{"i":1,"sep":true},{"i":2,"t":"Undo","on":false},{"i":3,"t":"Recent","sub":true}])",
                                  f.lastReq()));
    QMenu* menu = f.bar->openMenu();
    ASSERT_TRUE(menu);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Save\t\u2303S"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());

    // A submenu opens in the menu's place, with the way back first.
    actions[3]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1, 3}));
    f.menus.handleReply(menuReply({1, 3}, R"([{"i":0,"t":"notes.txt"}])", f.lastReq()));
    ASSERT_TRUE(f.bar->openMenu());
    const auto inner = f.bar->openMenu()->actions();
    ASSERT_EQ(inner.size(), 3u) << "back, a separator and the item";
    inner[2]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sent.back()["type"], "menuPress");
    EXPECT_EQ(f.sent.back()["titles"], nlohmann::ordered_json::array({"File", "Recent", "notes.txt"}));
    EXPECT_FALSE(f.bar->openMenu()) << "the menus close once an item is pressed";

    // The press failed on the other computer: its reason shows for a while.
    f.menus.handlePressResult(false, std::string("changed"));
    EXPECT_EQ(f.bar->note(), "That menu changed on the other computer. Try again.");
}

TEST(PaneAppMenuBar, AMenuClosedWithoutAChoiceClosesItsLevels) {
    BarFixture f;
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    f.menus.handleReply(menuReply({}, R"([{"i":1,"t":"File","sub":true}])", f.lastReq()));
    f.bar->titles()[0]->click();
    ASSERT_TRUE(f.bar->openMenu());
    f.bar->openMenu()->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.menus.open().empty());

    f.menus.handleReply([] {
        AppMenuReply failed;
        failed.ok = false;
        failed.error = "accessibility";
        return failed;
    }());
    EXPECT_EQ(f.bar->note(), "Allow Accessibility for Velkora on the other computer to use menus.");
}

}  // namespace
}  // namespace velkora
