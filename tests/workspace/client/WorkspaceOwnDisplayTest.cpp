// This device's own display on the sender, shown in a pane of Window view: the request that asks for it,
// the answer that names the display, the catalog that lists it as this device's and so places it once, the
// pane's removal that asks for the display to go, and an answer that says it could not be made.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "DragWorkspace.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;

constexpr uint32_t kDisplay = 7;
const std::string kUUID = "4C4C4544-0000-4000-8000-0000000000A7";

struct OwnDisplay : DragWorkspace {
    OwnDisplay() {
        start(paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), {listedWindow(1), listedWindow(2)});
        post({WorkspaceEvent::Features{{"window", "windowFloat", "workspaceExtendedDisplay"}}});
        sent.clear();
    }
    std::optional<nlohmann::ordered_json> lastRequest() const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->is_object() && it->value("type", "") == "workspaceExtendedDisplayRequest") return *it;
        return std::nullopt;
    }
    // The sender's answer to the last request sent.
    void answer(const std::string& status, bool withDisplay = true) {
        if (auto request = lastRequest()) token = request->value("request", "");
        WorkspaceEvent::ExtendedDisplay event{token, status, std::nullopt, std::nullopt};
        if (withDisplay) {
            event.display = kDisplay;
            event.uuid = kUUID;
        }
        post({event});
    }
    // A catalog listing the windows and, when `own`, this device's display.
    void catalog(bool own) {
        WorkspaceCatalogMessage message;
        message.windows = {listedWindow(1), listedWindow(2)};
        if (own) {
            CatalogDisplayItem display;
            display.id = kDisplay;
            display.width = 1200;
            display.height = 800;
            display.isVirtual = true;
            display.displayUUID = kUUID;
            display.overview = OverviewDisplay{};
            display.overview->isOwn = true;
            message.displays = {display};
        }
        post({WorkspaceEvent::Catalog{message}});
    }
    std::string token;
    std::vector<uint32_t> shownIn(const std::string& tile) const {
        const WorkspaceTile& t = model.layout().tiles.at(tile);
        std::vector<uint32_t> out;
        for (const auto& tab : t.tabs) out.push_back(tab.windowID);
        if (out.empty() && t.source) out.push_back(t.source->windowID);
        return out;
    }
};

TEST(WorkspaceOwnDisplay, ARequestedDisplayIsPlacedOnceTheCatalogListsItAsThisDevicesOwn) {
    OwnDisplay f;
    ASSERT_TRUE(f.model.canShowOwnDisplay());
    ASSERT_TRUE(f.model.showOwnDisplayIn("w2"));
    const auto request = f.lastRequest();
    ASSERT_TRUE(request);
    f.token = request->value("request", "");
    EXPECT_EQ(request->value("action", ""), "create");
    EXPECT_EQ(request->value("width", 0), 1200);
    EXPECT_EQ(request->value("height", 0), 800);
    EXPECT_TRUE(f.model.ownDisplayBusy());
    EXPECT_FALSE(f.model.canShowOwnDisplay()) << "one request at a time";

    // Ready, but the catalog does not list the display yet: it is asked for, and the pane waits.
    f.sent.clear();
    f.answer("ready");
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
    EXPECT_EQ(f.shownIn("w2"), (std::vector<uint32_t>{2}));
    f.catalog(true);
    EXPECT_EQ(f.shownIn("w2"), (std::vector<uint32_t>{2, kDisplay | 0x8000'0000u}));
    EXPECT_FALSE(f.model.ownDisplayBusy());
    EXPECT_FALSE(f.model.ownDisplayNotice());
    // A later catalog places nothing again.
    f.catalog(true);
    EXPECT_EQ(f.shownIn("w2").size(), 2u);

    // The pane that shows it leaves: the sender is asked to take the display away, and its answer asks for
    // the catalog again.
    f.sent.clear();
    f.model.removeTile("w2");
    const auto removal = f.lastRequest();
    ASSERT_TRUE(removal);
    f.token = removal->value("request", "");
    EXPECT_EQ(removal->value("action", ""), "remove");
    f.sent.clear();
    f.answer("removed", false);
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
    EXPECT_TRUE(f.model.canShowOwnDisplay());
}

// Whatever edit takes the display out of the layout asks for it to go: removing the window's tab beside it
// does not; its own tab removed does, and so does another window chosen for the pane that shows it alone.
TEST(WorkspaceOwnDisplay, TheDisplayGoesOnceNoPaneOrTabShowsIt) {
    const auto placed = [](OwnDisplay& f) {
        ASSERT_TRUE(f.model.showOwnDisplayIn("w2"));
        f.answer("ready");
        f.catalog(true);
        ASSERT_EQ(f.shownIn("w2"), (std::vector<uint32_t>{2, kDisplay | 0x8000'0000u}));
        f.sent.clear();
    };
    {
        OwnDisplay f;
        ASSERT_NO_FATAL_FAILURE(placed(f));
        f.model.editLayout([](const WorkspaceLayout& layout) { return layout.removingTab("w2", 1); });
        EXPECT_EQ(f.shownIn("w2"), (std::vector<uint32_t>{2}));
        const auto removal = f.lastRequest();
        ASSERT_TRUE(removal) << "its tab removed";
        EXPECT_EQ(removal->value("action", ""), "remove");
    }
    OwnDisplay f;
    ASSERT_NO_FATAL_FAILURE(placed(f));
    f.model.editLayout([](const WorkspaceLayout& layout) { return layout.removingTab("w2", 0); });
    EXPECT_EQ(f.shownIn("w2"), (std::vector<uint32_t>{kDisplay | 0x8000'0000u}));
    EXPECT_FALSE(f.lastRequest()) << "the display still shows";
    CatalogWindowItem third;
    third.id = 3;
    third.generation = 1;
    third.bundleID = "a";
    f.model.setReplacingTile("w2");
    f.model.pickWindow(third, false);
    EXPECT_EQ(f.shownIn("w2"), (std::vector<uint32_t>{3}));
    const auto removal = f.lastRequest();
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->value("action", ""), "remove");
    // While the removal is asked, further edits ask nothing more.
    f.model.removeTile("w1");
    EXPECT_EQ(f.count("workspaceExtendedDisplayRequest"), 1u);
    f.answer("removed", false);
    EXPECT_TRUE(f.model.canShowOwnDisplay());
}

TEST(WorkspaceOwnDisplay, AnAnswerThatSaysItCouldNotBeMadeOrNoAnswerLeavesANotice) {
    {
        OwnDisplay f;
        ASSERT_TRUE(f.model.showOwnDisplayIn("w1"));
        // An answer to another request changes nothing.
        f.post({WorkspaceEvent::ExtendedDisplay{"6F1C2B3A-0000-4000-8000-00000000ABCD", "unavailable", {}, {}}});
        EXPECT_TRUE(f.model.ownDisplayBusy());
        f.answer("unavailable", false);
        EXPECT_FALSE(f.model.ownDisplayBusy());
        EXPECT_EQ(f.model.ownDisplayNotice(), ExtendedDisplayRequest::kFailedNotice);
    }
    {
        OwnDisplay f;
        ASSERT_TRUE(f.model.showOwnDisplayIn("w1"));
        f.main.advance(ExtendedDisplayRequest::kLimit);
        EXPECT_FALSE(f.model.ownDisplayBusy());
        EXPECT_EQ(f.model.ownDisplayNotice(), ExtendedDisplayRequest::kFailedNotice);
    }
}

}  // namespace
}  // namespace velkora
