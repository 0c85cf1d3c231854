// The label menu of a pane the other computer's window overview pauses: its first row is the way out, by
// what the model offers, and pressing it leaves the overview or asks for control. A real model on a manual
// clock, offscreen.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using S = SessionInputWireState;

// The sender "A" in Window view: w1 shows window 7, w2 window 8, w3 a display; the overview's state says
// w1 and w3 wait and w2 is live.
class OverviewPausedMenu : public ::testing::Test {
protected:
    OverviewPausedMenu() {
        model->useSettings(defaults);
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        model->inputAllowed = [this] { return input; };
        model->controlState = [this] { return control; };
        model->requestControl = [this] { ++controlAsks; };
        WorkspaceLayout layout;
        int number = 1;
        for (uint32_t id : {7u, 8u, 0x80000002u}) {
            WorkspaceTile tile;
            tile.id = "w" + std::to_string(number++);
            tile.source = WorkspaceSource{"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
            layout = layout.adding(tile, true);
        }
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        report(true);
        main.advance(100ms);
        sent.clear();
        host.resize(800, 500);
        host.show();
    }
    void report(bool open) {
        WorkspaceStateMessage state;
        state.host = "A";
        state.missionControlOpen = open;
        state.tiles = {RemoteTileItem{.id = "w1", .windowID = 7, .status = RemoteTileStatus::waiting},
                       RemoteTileItem{.id = "w2", .windowID = 8, .status = RemoteTileStatus::live},
                       RemoteTileItem{.id = "w3", .windowID = 0x80000002u, .status = RemoteTileStatus::waiting}};
        model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    }
    // The first two rows' titles ("—" for a line, "(off)" after a row that cannot be pressed).
    std::vector<std::string> top(const std::string& tile) {
        std::vector<std::string> out;
        for (const auto& row : paneLabelMenuRows(*model, {{tile, std::nullopt}, input, {}, {}})) {
            if (out.size() == 2) break;
            out.push_back(row.kind == PaneMenuRow::Kind::divider ? "—" : row.title + (row.enabled ? "" : " (off)"));
        }
        return out;
    }
    size_t exits() const {
        size_t found = 0;
        for (const auto& message : sent)
            found += message == nlohmann::ordered_json::parse(R"({"type":"windowAction","action":"missionControl","exit":true})");
        return found;
    }

    QApplication& qt = testing::application();
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<nlohmann::ordered_json> sent;
    bool input = true;
    S control = S::allowed;
    int controlAsks = 0;
    QWidget host;
};

TEST_F(OverviewPausedMenu, TheFirstRowIsTheWayOutTheModelOffers) {
    const std::vector<std::string> plain{"Fullscreen on This Device", "Fill Pane"};
    const struct {
        const char* what;
        bool input;
        S control;
        std::vector<std::string> rows;
    } cases[] = {
        {"control held", true, S::allowed, {"Exit the Window Overview", "—"}},
        {"control not allowed", true, S::notAllowed, {"Request Control to Exit the Window Overview", "—"}},
        {"control granted but input not allowed", false, S::allowed, {"Request Control to Exit the Window Overview", "—"}},
        {"control asked for", true, S::requesting, {"Awaiting Approval on the Other Computer… (off)", "—"}},
        {"requests refused", true, S::requestsDisabled,
         {"Press Esc on the Other Computer to Close the Window Overview (off)", "—"}},
    };
    for (const auto& c : cases) {
        input = c.input;
        control = c.control;
        EXPECT_EQ(top("w1"), c.rows) << c.what;
        EXPECT_EQ(top("w2"), plain) << "a live pane, " << c.what;
        EXPECT_EQ(top("w3"), plain) << "a display pane, " << c.what;
    }
    report(false);
    EXPECT_EQ(top("w1"), plain) << "the overview closed";
}

TEST_F(OverviewPausedMenu, PressingTheRowClosesTheMenuAndActsOnTheOfferAtThatMoment) {
    PaneLabelMenu menu(&host, model);
    // Opens the menu afresh (the rows of the last one gone) and presses the row titled `title`.
    auto open = [&] {
        menu.open({{"w1", std::nullopt}, input, {}, {}});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto press = [&](const QString& title) {
        open();
        for (auto* row : menu.findChildren<QPushButton*>())
            if (row->text() == title && row->isEnabled()) {
                QTest::mouseClick(row, Qt::LeftButton);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(press("Exit the Window Overview"));
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(exits(), 1u);
    EXPECT_EQ(controlAsks, 0);

    control = S::notAllowed;
    ASSERT_TRUE(press("Request Control to Exit the Window Overview"));
    EXPECT_EQ(controlAsks, 1);
    EXPECT_EQ(exits(), 1u) << "without control nothing goes to the other computer";

    // The menu was built while control was held; the press comes after it was withdrawn.
    control = S::allowed;
    open();
    control = S::notAllowed;
    for (auto* row : menu.findChildren<QPushButton*>())
        if (row->text() == "Exit the Window Overview") QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(exits(), 1u);
    EXPECT_EQ(controlAsks, 2) << "the offer at the press asks for control";

    control = S::requesting;
    EXPECT_FALSE(press("Awaiting Approval on the Other Computer…")) << "cannot be pressed";
}

}  // namespace
}  // namespace velkora
