// The arranging controls over the receiver's workspace driven as a person would: QTest presses, moves and
// releases on the divider grips, the bar's buttons and menu, and the Save Layout prompt, over the real
// workspace model on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/arrange/ArrangePlacement.h"
#include "views/workspace/arrange/WorkspaceArrangeBar.h"
#include "views/workspace/arrange/WorkspaceArrangeControls.h"
#include "views/workspace/arrange/WorkspaceDividerHandle.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

TEST(ArrangePlacement, ADragCountsOnlyAcrossTheDividerOverThePicturesExtent) {
    const QRectF wide(0, 0, 1200, 800);
    struct Case {
        WorkspaceAxis axis;
        QPointF delta;
        QRectF picture;
        double fraction;
    } cases[] = {
        {WorkspaceAxis::horizontal, {30, 7}, wide, 0.025},
        {WorkspaceAxis::vertical, {30, 0}, wide, 0},
        {WorkspaceAxis::horizontal, {0, 40}, wide, 0},
        {WorkspaceAxis::vertical, {3, -40}, wide, -0.05},
        {WorkspaceAxis::horizontal, {5, 0}, QRectF(0, 0, 0, 800), 5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(dividerMoveFraction(c.axis, c.delta, c.picture), c.fraction) << c.delta.x() << "," << c.delta.y();
}

TEST(ArrangePlacement, TheBarSitsCentredNearThePicturesBottom) {
    // Not measured yet: a 260 x 36 panel whose middle is 44 points above the bottom.
    EXPECT_EQ(arrangeBarRect({}, QRectF(100, 50, 1000, 700)), QRectF(470, 50 + 700 - 44 - 18, 260, 36));
    // A tall bar keeps 8 points clear of the bottom.
    EXPECT_EQ(arrangeBarRect({300, 100}, QRectF(0, 0, 1000, 700)).bottom(), 700 - 8);
    // A narrow picture cuts the bar to its width.
    EXPECT_EQ(arrangeBarRect({300, 36}, QRectF(0, 0, 200, 700)).width(), 200);
}

WorkspaceTile paneShowing(const std::string& id, uint32_t window) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"A", window, "app", WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

class ArrangeViews : public ::testing::Test {
protected:
    ArrangeViews() {
        model->useSettings(defaults);
        model->updateScreenGeometry(1200, 800, std::nullopt);
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        host.resize(1200, 800);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // Two panes side by side (one divider across the width) or stacked, arranging on.
    void twoPanes(bool sideBySide) {
        model->editLayout([&](const WorkspaceLayout&) {
            return WorkspaceLayout{}.adding(paneShowing("p1", 1), true).adding(paneShowing("p2", 2), sideBySide);
        });
        model->setArranging(true);
    }
    double firstRatio() const { return model->saved().root.ratios.at(0); }
    WorkspaceDividerHandle* handle() const { return controls.handles().at(0); }
    QPoint gripMiddle() const { return handle()->mapTo(&host, handle()->rect().center()); }
    QMenu* layoutsMenu() const {
        auto* button = controls.bar()->findChild<QToolButton*>();
        return button ? button->menu() : nullptr;
    }
    // The menu's entries as shown after it opens.
    QStringList menuTexts() const {
        QMenu* menu = layoutsMenu();
        menu->popup(QPoint(0, 0));
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        menu->hide();
        return texts;
    }
    QAction* menuAction(const QString& text) const {
        QMenu* menu = layoutsMenu();
        menu->popup(QPoint(0, 0));
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    QPushButton* button(const QString& text) const {
        for (auto* b : controls.bar()->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // The application comes before the widgets.
    const bool withApplication = (testing::application(), true);
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    QWidget host;
    WorkspaceArrangeControls controls{model, [this] { return QRectF(host.rect()); }, &host};
};

TEST_F(ArrangeViews, ADragOnTheGripMovesTheDividerByThePointersShareAsOneUndoStep) {
    twoPanes(true);
    ASSERT_EQ(controls.handles().size(), 1u);
    const size_t before = model->history().past.size();
    // In the window's coordinates: the grip follows the divider it moves.
    const QPoint middle = gripMiddle();
    QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, middle);
    QTest::mouseMove(host.windowHandle(), middle + QPoint(6, 0));
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5) << "under 10 points moves nothing";
    QTest::mouseMove(host.windowHandle(), middle + QPoint(30, 0));
    EXPECT_NEAR(firstRatio(), 0.5 + 0.025, 1e-9);
    EXPECT_EQ(gripMiddle(), middle + QPoint(30, 0));
    QTest::mouseMove(host.windowHandle(), middle + QPoint(90, 0));
    QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, middle + QPoint(90, 0));
    EXPECT_NEAR(firstRatio(), 0.5 + 0.075, 1e-9);
    EXPECT_EQ(model->history().past.size(), before + 1);
    EXPECT_FALSE(model->history().grouping);
}

TEST_F(ArrangeViews, ADragAlongAStackedDividerMovesNothing) {
    twoPanes(false);
    ASSERT_EQ(controls.handles().size(), 1u);
    const QPoint middle = gripMiddle();
    QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, middle);
    QTest::mouseMove(host.windowHandle(), middle + QPoint(200, 0));
    QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, middle + QPoint(200, 0));
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5);
}

TEST_F(ArrangeViews, EachAssistiveStepIsAnUndoStepOfItsOwn) {
    twoPanes(true);
    QAccessibleInterface* grip = QAccessible::queryAccessibleInterface(handle());
    ASSERT_TRUE(grip && grip->actionInterface());
    EXPECT_EQ(grip->text(QAccessible::Name), "Resize tiles");
    const size_t before = model->history().past.size();
    grip->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    grip->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(firstRatio(), 0.6, 1e-9);
    EXPECT_EQ(model->history().past.size(), before + 2);
}

TEST_F(ArrangeViews, TheBarShowsOnlyWhileArrangingAndItsStepsComeAndGo) {
    EXPECT_FALSE(controls.bar()->isVisible());
    model->setArranging(true);
    ASSERT_TRUE(controls.bar()->isVisible());
    EXPECT_FALSE(button("Undo")->isVisible());
    EXPECT_FALSE(button("Redo")->isVisible());
    EXPECT_TRUE(button("Done")->isVisible());
    EXPECT_EQ(menuTexts().mid(0, 2), (QStringList{"Save This Layout…", "Arrangements"}));
    // A canvas with room for one pane offers the one-pane arrangement alone.
    model->updateScreenGeometry(150, 100, std::nullopt);
    EXPECT_EQ(menuTexts(), (QStringList{"Save This Layout…", "Arrangements", "One window"}));
    model->updateScreenGeometry(1200, 800, std::nullopt);
    twoPanes(true);
    EXPECT_TRUE(button("Undo")->isVisible());
    QTest::mouseClick(button("Undo"), Qt::LeftButton);
    EXPECT_FALSE(button("Undo")->isVisible());
    EXPECT_TRUE(button("Redo")->isVisible());
    QTest::mouseClick(button("Done"), Qt::LeftButton);
    EXPECT_FALSE(model->arranging());
    EXPECT_FALSE(controls.bar()->isVisible());
    EXPECT_TRUE(controls.handles().empty()) << "the grips go with arranging";
}

TEST_F(ArrangeViews, TheMenuOffersArrangementsThatFitAndEverySavedLayout) {
    model->setArranging(true);
    twoPanes(true);
    model->saveLayoutAs("Desk");
    model->saveLayoutAs("Desk ");
    EXPECT_EQ(model->savedLayouts().size(), 1u) << "one name, one entry";
    model->editLayout([](const WorkspaceLayout& l) { return l.removing("p2"); });
    model->saveLayoutAs("Two");
    model->saveLayoutAs("");
    const QStringList texts = menuTexts();
    const QStringList expected{"Save This Layout…", "Saved", "Layout 3", "Two", "Desk", "Delete a Saved Layout", "Arrangements"};
    ASSERT_GE(texts.size(), expected.size());
    EXPECT_EQ(texts.mid(0, expected.size()), expected);
    EXPECT_EQ(texts.mid(expected.size()).first(), "One window");
    EXPECT_TRUE(texts.contains("Nine in a grid")) << "a 1200 x 800 canvas holds nine panes";

    // The saved entry "Desk" brings its two panes back, as one undo step.
    const size_t before = model->history().past.size();
    menuAction("Desk")->trigger();
    EXPECT_EQ(model->saved().root.tileIDs().size(), 2u);
    EXPECT_EQ(model->history().past.size(), before + 1);
}

TEST_F(ArrangeViews, TwoStoredLayoutsOfOneNameAreBothOfferedAndToldApartByTheirIDs) {
    nlohmann::json record = nlohmann::json::parse(*WorkspaceLayoutRecord::encoded(
        WorkspaceLayout{}.adding(paneShowing("w1", 1), true)));
    // Kept for another sender, which this computer then shows.
    defaults.set("workspace.saved.B", nlohmann::json::array({{{"id", "first"}, {"name", "Desk"}, {"record", record}},
                                                            {{"id", "second"}, {"name", "Desk"}, {"record", record}}}));
    model->handleWorkspaceEvent({WorkspaceEvent::Disconnected{}});
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"B"}});
    model->setArranging(true);
    const QStringList texts = menuTexts();
    EXPECT_EQ(texts.count("Desk"), 2) << texts.join(", ").toStdString();
    // The second entry's delete removes that one only.
    QMenu* remove = nullptr;
    for (QAction* action : layoutsMenu()->actions())
        if (action->menu()) remove = action->menu();
    ASSERT_TRUE(remove);
    ASSERT_EQ(remove->actions().size(), 2);
    remove->actions()[1]->trigger();
    ASSERT_EQ(model->savedLayouts().size(), 1u);
    EXPECT_EQ(model->savedLayouts()[0].id, "first");
}

TEST_F(ArrangeViews, TheSavePromptStartsEmptyAndSavesUnderTheNameTyped) {
    model->setArranging(true);
    twoPanes(true);
    QAction* save = menuAction("Save This Layout…");
    ASSERT_TRUE(save);
    save->trigger();
    QInputDialog* prompt = controls.bar()->savePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->windowTitle(), "Save Layout");
    EXPECT_TRUE(prompt->textValue().isEmpty());
    prompt->setTextValue("Desk");
    prompt->accept();
    ASSERT_EQ(model->savedLayouts().size(), 1u);
    EXPECT_EQ(model->savedLayouts()[0].name, "Desk");

    // Cancelled, nothing is saved, and the next prompt starts empty again.
    menuAction("Save This Layout…")->trigger();
    prompt = controls.bar()->savePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->textValue().isEmpty());
    prompt->setTextValue("Other");
    prompt->reject();
    EXPECT_EQ(model->savedLayouts().size(), 1u);
}

}  // namespace
}  // namespace velkora
