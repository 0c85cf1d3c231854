// The question put up before one of the other computer's windows is closed from its pane: what it says
// and what each way out of it sends, over the real workspace model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QPushButton>
#include <QTest>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/arrange/CloseWindowConfirmation.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {
namespace {

CatalogWindowItem titledWindow(uint32_t id, std::string title) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 4;
    item.app = "Editor";
    item.bundleID = "org.example.editor";
    item.title = std::move(title);
    return item;
}

WorkspaceTile windowPane(const std::string& id, uint32_t window) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"A", window, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// The sender "A" in Window view: p1 shows Notes (5), p2 a window titled with markup (6), p3 a window
// listed without a title (7), p4 a window the list does not hold (8).
class CloseConfirmation : public ::testing::Test {
protected:
    CloseConfirmation() {
        model->useSettings(defaults);
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        model->inputAllowed = [] { return true; };
        model->controlState = [] { return SessionInputWireState::allowed; };
        model->updateScreenGeometry(1200, 800, std::nullopt);
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowClose"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        model->editLayout([](const WorkspaceLayout&) {
            return WorkspaceLayout{}
                .adding(windowPane("p1", 5), true)
                .adding(windowPane("p2", 6), true)
                .adding(windowPane("p3", 7), false)
                .adding(windowPane("p4", 8), false);
        });
        // The list comes after the layout, as the sender's answer does, and tells the windows' generations.
        WorkspaceCatalogMessage catalog;
        catalog.windows = {titledWindow(5, "Notes"), titledWindow(6, "<b>Draft</b>"), titledWindow(7, "")};
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
        main.advance(std::chrono::milliseconds(100));
        sent.clear();
    }
    std::vector<nlohmann::ordered_json> closesSent() const {
        std::vector<nlohmann::ordered_json> closes;
        for (const auto& message : sent)
            if (message.value("type", "") == "windowAction" && message.value("action", "") == "close") closes.push_back(message);
        return closes;
    }

    const bool withApplication = (testing::application(), true);
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<nlohmann::ordered_json> sent;
    QWidget host;
    CloseWindowConfirmation* box = new CloseWindowConfirmation(&host, model);
};

TEST_F(CloseConfirmation, TheQuestionNamesTheWindowByItsListedTitle) {
    const struct {
        const char* tile;
        const char* title;
    } cases[] = {
        {"p1", "Close Notes on the other computer?"},
        {"p2", "Close <b>Draft</b> on the other computer?"},
        {"p3", "Close this window on the other computer?"},
        {"p4", "Close this window on the other computer?"},
        {"gone", "Close this window on the other computer?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(closeWindowConfirmationTitle(*model, c.tile), c.title) << c.tile;
        box->ask(c.tile);
        EXPECT_EQ(box->text().toStdString(), c.title) << c.tile;
        box->reject();
    }
    // A title from the other computer is never read as markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

TEST_F(CloseConfirmation, OnlyCloseWindowSendsTheCloseAndEveryWayOutForgetsThePane) {
    // Escape and Cancel send nothing and leave no pane waiting.
    box->ask("p1");
    ASSERT_EQ(box->pending(), "p1");
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(box->pending(), std::nullopt);
    EXPECT_FALSE(box->isVisible());
    box->ask("p1");
    box->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(box->pending(), std::nullopt);
    EXPECT_TRUE(closesSent().empty());

    // Asked again after those, the question is about the pane now asked for.
    box->ask("p2");
    box->closeButton()->click();
    EXPECT_EQ(box->pending(), std::nullopt);
    EXPECT_FALSE(box->isVisible());
    ASSERT_EQ(closesSent().size(), 1u);
    EXPECT_EQ(closesSent()[0], nlohmann::ordered_json::parse(R"({"type":"windowAction","action":"close","window":6,"gen":4})"));
}

}  // namespace
}  // namespace velkora
