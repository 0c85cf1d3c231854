// The receiver's menu bar model: what it asks the sender, which answers it takes, and how it follows the
// sender's features through the workspace model.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "workspace/client/menus/AppMenuModel.h"
#include "workspace/client/events/WorkspaceMessageDecoder.h"
#include "RecordingWorkspaceModel.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

// The three flags are positional: enabled, submenu, separator. So `entry(1, "File", true, true)`
// is an enabled item that opens a menu, and `entry(1, "", true, false, true)` is a separator
// without a title. With the flags left out, the entry is an enabled item that can be pressed.
AppMenuEntry entry(int64_t index, std::string title, bool enabled = true, bool submenu = false, bool separator = false) {
    AppMenuEntry e;
    e.index = index;
    e.title = std::move(title);
    e.enabled = enabled;
    e.hasSubmenu = submenu;
    e.separator = separator;
    return e;
}

// An empty path stands for the top level, and {1, 2} for the menu below entry 2 of entry 1. The
// request number stays optional so that a test can send an answer without one. `ok` is not a
// parameter: a test that needs a failed answer clears it on the result.
AppMenuReply reply(std::vector<int64_t> path, std::vector<AppMenuEntry> items, std::optional<int64_t> req,
                   std::string app = "Editor", std::optional<std::string> tile = "t1") {
    AppMenuReply r;
    r.tile = std::move(tile);
    r.path = std::move(path);
    r.items = std::move(items);
    r.req = req;
    r.app = std::move(app);
    return r;
}

struct MenuFixture {
    // Members are built in this order and destroyed in reverse, so the scheduler and the defaults
    // exist before the model that refers to them and outlive it.
    ManualScheduler main;
    testing::MemoryDefaults defaults;
    AppMenuModel menus{main};
    std::vector<nlohmann::ordered_json> sent;

    MenuFixture() {
        // The lambda keeps this fixture's address, so a fixture has to stay where it was built: a
        // copy's model would record into the first one's `sent`.
        menus.send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        menus.setDefaults(&defaults);
        menus.setAvailable(true);
    }
    // Shows the bar of tile t1 with File (1, submenu) and Edit (2, submenu) on top.
    void showTop() {
        // The answer takes its number from the last message sent, so this call must really send a
        // request. On a model that already asked for t1's menus, `sent.back()` would be an older
        // message, or no message at all.
        menus.requestMenu("t1", "editor.desktop", "Editor", true);
        menus.handleReply(reply({}, {entry(1, "File", true, true), entry(2, "Edit", true, true)}, sent.back()["req"]));
    }
};

TEST(AppMenuModel, AsksForTheTopLevelOnceAndDropsWhatItStopsShowing) {
    MenuFixture f;
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    // The same request again, while the first is unanswered, sends nothing.
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    ASSERT_EQ(f.sent.size(), 1u);
    // The dump is compared as text, so the order of the keys counts too; `ordered_json` keeps them
    // as they were inserted. Numbering starts at 1, and the empty path asks for the top level.
    EXPECT_EQ(f.sent[0].dump(), R"({"type":"menuRequest","tile":"t1","path":[],"req":1})");
    f.menus.handleReply(reply({}, {entry(1, "File", true, true)}, 1));
    EXPECT_EQ(f.menus.app(), "Editor");
    ASSERT_EQ(f.menus.top().size(), 1u);

    // Another tile's answer and an answer to an older request are dropped.
    f.menus.handleReply(reply({}, {}, 1, "Editor", "t2"));
    // Both dropped answers carry no items, so taking either one would empty the top level and fail
    // the next check.
    f.menus.handleReply(reply({}, {}, 0));
    EXPECT_EQ(f.menus.top().size(), 1u);

    // Nothing wanted: the menus are forgotten.
    f.menus.requestMenu("t1", "editor.desktop", "Editor", false);
    EXPECT_FALSE(f.menus.tile());
    EXPECT_TRUE(f.menus.top().empty());
    // Without the sender's menus nothing is asked.
    f.menus.setAvailable(false);
    // The count is still the one request from the start: neither the call that wanted nothing nor
    // this one sent a message.
    f.menus.requestMenu("t1", "editor.desktop", "Editor", true);
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(AppMenuModel, OpensMenusAndMatchesTheirAnswersByRequestAndPath) {
    MenuFixture f;
    f.showTop();
    f.menus.openTopMenu(entry(1, "File", true, true));
    ASSERT_EQ(f.menus.open().size(), 1u);
    EXPECT_TRUE(f.menus.open()[0].loading);
    // The number is read now because `sent.back()` moves on with the next request.
    const int64_t fileReq = f.sent.back()["req"];
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1}));

    // A level answer without a number is refused while a numbered request is pending.
    f.menus.handleReply(reply({1}, {entry(0, "Save")}, std::nullopt));
    EXPECT_TRUE(f.menus.open()[0].loading);
    // The separator counts as an item of the level, so three entries are expected and not two.
    f.menus.handleReply(reply({1}, {entry(0, "Save"), entry(1, "", true, false, true), entry(2, "Recent", true, true)},
                              fileReq));
    ASSERT_FALSE(f.menus.open()[0].loading);
    EXPECT_EQ(f.menus.open()[0].items.size(), 3u);

    // The path of a submenu is the path of the deepest open level plus the entry's index: [1] and
    // 2 give [1,2].
    f.menus.openSubmenu(entry(2, "Recent", true, true));
    ASSERT_EQ(f.menus.open().size(), 2u);
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1, 2}));
    nlohmann::ordered_json failed = f.sent.back();
    // A failed answer is matched by number and path like any other. It leaves its level open, no
    // longer as a menu but with an error to show, here the one used when the answer brings no
    // items and `ok` is false.
    f.menus.handleReply([&] {
        auto r = reply({1, 2}, {}, failed["req"].get<int64_t>());
        r.ok = false;
        return r;
    }());
    EXPECT_EQ(f.menus.open()[1].error, "unavailable");

    // Closing takes off the deepest level alone, so File is still open for the press that follows.
    f.menus.closeLevel();
    EXPECT_EQ(f.menus.open().size(), 1u);
    // A second press on the open top menu closes it; another top menu replaces the stack.
    f.menus.openTopMenu(entry(1, "File", true, true));
    EXPECT_TRUE(f.menus.open().empty());
    f.menus.openTopMenu(entry(2, "Edit", true, true));
    ASSERT_EQ(f.menus.open().size(), 1u);
    EXPECT_EQ(f.menus.open()[0].title, "Edit");
}

TEST(AppMenuModel, PressesOnlyWhatCanBePressed) {
    MenuFixture f;
    f.showTop();
    f.menus.openTopMenu(entry(1, "File", true, true));
    // Counted after opening File, since opening it sent a request of its own.
    const size_t before = f.sent.size();
    // One entry for each thing that rules out a press: disabled, a separator, and an entry that
    // opens a submenu. None of them may send a message.
    for (const auto& item : {entry(3, "Undo", false), entry(4, "", true, false, true), entry(5, "Recent", true, true)})
        f.menus.pressItem(item);
    EXPECT_EQ(f.sent.size(), before);

    // The press names its entry twice, by indexes and by titles, both from the top menu down: File
    // is 1 and Save is 0, giving [1,0] and ["File","Save"]. Sending it also closes the open menus.
    f.menus.pressItem(entry(0, "Save"));
    ASSERT_EQ(f.sent.size(), before + 1);
    EXPECT_EQ(f.sent.back()["type"], "menuPress");
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array({1, 0}));
    EXPECT_EQ(f.sent.back()["titles"], nlohmann::ordered_json::array({"File", "Save"}));
    EXPECT_TRUE(f.menus.open().empty());
}

TEST(AppMenuModel, AFailedPressShowsItsReasonForAWhileAndAsksForTheMenusAgain) {
    MenuFixture f;
    f.showTop();
    const size_t before = f.sent.size();
    // A failure that comes without a reason is shown as "changed". The same call asks for the top
    // level again, which the empty path below confirms.
    f.menus.handlePressResult(false, std::nullopt);
    EXPECT_EQ(f.menus.failed(), "changed");
    EXPECT_EQ(f.sent.size(), before + 1);
    EXPECT_EQ(f.sent.back()["path"], nlohmann::ordered_json::array());
    // The two steps bracket the time the reason is shown: it still stands at 2400 ms and is gone
    // by 2600 ms.
    f.main.advance(2400ms);
    EXPECT_TRUE(f.menus.failed());
    f.main.advance(200ms);
    EXPECT_FALSE(f.menus.failed());
}

TEST(AppMenuModel, AnAnswerForAnotherAppIsAskedAgainThreeTimesThenShown) {
    MenuFixture f;
    f.menus.requestMenu("t1", "editor.desktop", "Éditeur", true);
    // The same name in other case and accents is the expected app.
    f.menus.handleReply(reply({}, {entry(1, "File", true, true)}, f.sent.back()["req"], "EDITEUR"));
    EXPECT_EQ(f.menus.app(), "EDITEUR");

    // Moving to another tile also drops t1's entries, which the first round of the loop relies on
    // when it expects an empty top level.
    f.menus.requestMenu("t2", "viewer.desktop", "Viewer", true);
    for (int retry = 0; retry < 3; ++retry) {
        // Tile and number both match the pending request, so the app's name is all that holds this
        // answer back. Reading the number from the last message keeps each round matched to its
        // own retry.
        f.menus.handleReply(reply({}, {entry(1, "File", true, true)}, f.sent.back()["req"], "Editor", "t2"));
        EXPECT_TRUE(f.menus.top().empty()) << retry;
        const size_t before = f.sent.size();
        // The retry is delayed, not sent from within `handleReply`; 400 ms is enough for it to
        // run, and exactly one request may go out.
        f.main.advance(400ms);
        EXPECT_EQ(f.sent.size(), before + 1) << retry;
    }
    // The fourth answer with the same unexpected name is accepted, so a sender that keeps
    // reporting another name does not leave the bar empty.
    f.menus.handleReply(reply({}, {entry(1, "File", true, true)}, f.sent.back()["req"], "Editor", "t2"));
    EXPECT_EQ(f.menus.app(), "Editor");
}

TEST(AppMenuModel, RequestNumbersWrapAndTheBarSwitchIsKept) {
    MenuFixture f;
    // The highest number is followed by 1, not by 0 or by a number above the limit.
    f.menus.setLastRequestNumber(AppMenuModel::kMaxRequestNumber);
    f.menus.requestMenu("t1", "editor.desktop", std::nullopt, true);
    EXPECT_EQ(f.sent.back()["req"], 1);

    EXPECT_TRUE(f.menus.barShown());  // shown while nothing is stored
    f.menus.setBarShown(false);
    // A second model on the same defaults shows that the choice was stored and not just held in
    // the first model.
    AppMenuModel again(f.main);
    again.setDefaults(&f.defaults);
    EXPECT_FALSE(again.barShown());
}

TEST(AppMenuModel, TheWorkspaceModelFollowsTheSendersMenusAndHandsItTheAnswers) {
    testing::RecordingWorkspaceModel r;
    r.model.useSettings(r.defaults);
    r.post(WorkspaceEvent{WorkspaceEvent::Features{{"window", "menus"}}});
    ASSERT_TRUE(r.model.appMenus().available());
    r.model.appMenus().requestMenu("t1", "editor.desktop", "Editor", true);
    ASSERT_EQ(r.count("menuRequest"), 1u);

    // The entry with index 500 does not reach the top level, yet the rest of the message is still
    // used: one item remains, File. The answer's number 1 fits because the request above was this
    // model's first.
    const auto decoded = decodeWorkspaceMessage("menu", nlohmann::json::parse(
        R"({"type":"menu","ok":true,"tile":"t1","path":[],"app":"Editor","items":[{"i":1,"t":"File","sub":true},{"i":500,"t":"Bad"}],"req":1})"));
    ASSERT_TRUE(decoded);
    r.post(*decoded);
    ASSERT_EQ(r.model.appMenus().top().size(), 1u);
    EXPECT_EQ(r.model.appMenus().top()[0].title, "File");

    // Losing the connection clears the tile as well as the availability, so no menus of the former
    // sender stay behind.
    r.post(WorkspaceEvent{WorkspaceEvent::Disconnected{}});
    EXPECT_FALSE(r.model.appMenus().available());
    EXPECT_FALSE(r.model.appMenus().tile());
}

}  // namespace
}  // namespace velkora
