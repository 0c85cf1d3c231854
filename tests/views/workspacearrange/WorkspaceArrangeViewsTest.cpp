// The arranging controls over the receiver's workspace driven as a person would: QTest presses, moves and
// releases on the divider grips, the bar's buttons and menu, and the Save Layout prompt, over the real
// workspace model on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QImage>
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
#include "views/workspace/arrange/WorkspaceDividerGrip.h"
#include "views/workspace/arrange/WorkspaceDividerGrips.h"
#include "views/workspace/arrange/WorkspaceDividerHandle.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// The move across the divider is divided by the picture's length in that direction: 30 of 1200
// points gives 0.025, and -40 of 800 gives -0.05. The part along the divider is dropped, so the 7
// and the 3 leave no trace. A picture 0 wide must not divide by zero; a move of 5 then gives 5, as
// if the width were 1.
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

// The expected rectangles follow from the picture: centred, 100 + 1000 / 2 - 260 / 2 = 470, and
// the top edge at 750 - 44 - 18 = 688. A bar 100 high would end at 756 by that rule, below the
// picture, so the 8 points of clearance win. The control from x 400 to 800 covers the bar's 470 to
// 730 and lifts it; the one starting at 800 does not reach it.
TEST(ArrangePlacement, TheBarSitsCentredNearThePicturesBottomClearOfTheHostsControls) {
    const QRectF picture(100, 50, 1000, 700);  // bottom at 750
    struct Case {
        const char* name;
        QSizeF size;
        std::optional<QRectF> safeArea;
        std::vector<QRectF> controls;
        QRectF expected;
    } cases[] = {
        {"not measured yet: 260 x 36, its middle 44 above the bottom", {}, std::nullopt, {}, {470, 750 - 44 - 18, 260, 36}},
        {"a tall bar keeps 8 points clear of the bottom", {300, 100}, std::nullopt, {}, {450, 750 - 8 - 100, 300, 100}},
        {"a safe area ending above the picture's bottom", {}, QRectF(100, 50, 1000, 600), {}, {470, 650 - 44 - 18, 260, 36}},
        {"a narrow safe area centres and cuts the bar", {300, 36}, QRectF(100, 50, 200, 700), {}, {100, 750 - 44 - 18, 200, 36}},
        {"a control over the spot lifts the bar 8 points above it", {260, 36}, std::nullopt, {QRectF(400, 680, 400, 60)},
         {470, 680 - 8 - 36, 260, 36}},
        {"a control beside the spot leaves it", {260, 36}, std::nullopt, {QRectF(800, 680, 100, 60)}, {470, 750 - 44 - 18, 260, 36}},
    };
    for (const auto& c : cases) EXPECT_EQ(arrangeBarRect(c.size, picture, c.safeArea, c.controls), c.expected) << c.name;
}

// The grab area is 60 points long, so its middle keeps at least 30 from the end of a free stretch.
// A control from 280 to 380 leaves 250 above (50 off the middle) and 410 below (110 off), hence
// 250. With one from 250 to 350 both choices, 220 and 380, are 80 off. The gap between 270 and 320
// is 50 long, too short, so the obstacles are ignored.
TEST(ArrangePlacement, TheCapsuleSitsOnTheFreeStretchNearestTheDividersMiddle) {
    // A side-by-side split's divider: 24 wide, 600 high, its middle at y = 300.
    const QRectF hit(588, 0, 24, 600);
    struct Case {
        const char* name;
        std::vector<QRectF> obstacles;
        double middle;  // of the grab area along the line
    } cases[] = {
        {"nothing over it", {}, 300},
        {"a control over the middle: 30 in from the nearer stretch's end", {QRectF(560, 280, 80, 100)}, 250},
        {"two stretches equally near: the upper wins", {QRectF(560, 250, 80, 100)}, 220},
        {"no free stretch of 60 points: the middle", {QRectF(560, 0, 80, 270), QRectF(560, 320, 80, 280)}, 300},
        {"overlapping by half a point only", {QRectF(611.5, 250, 40, 100)}, 300},
        {"only touching", {QRectF(612, 250, 40, 100)}, 300},
        {"an empty control counts for nothing", {QRectF(560, 280, 80, 0)}, 300},
    };
    for (const auto& c : cases) {
        // The obstacle at x 611.5 reaches half a point into the hit area, which ends at 612, and
        // still does not count as covering it. This keeps rounding at a shared edge from pushing
        // the capsule away.
        const QRectF grab = dividerGrabArea(hit, WorkspaceAxis::horizontal, c.obstacles);
        EXPECT_EQ(grab, QRectF(588, c.middle - 30, 24, 60)) << c.name;
    }
    // Across a stacked split the stretch runs along x.
    EXPECT_EQ(dividerGrabArea(QRectF(0, 388, 800, 24), WorkspaceAxis::vertical, {QRectF(380, 380, 100, 40)}),
              QRectF(320, 388, 60, 24));
}

// The strip is 14 points across and centred in the hit area: 588 + (24 - 14) / 2 = 593. A hit area
// thinner than that is used whole. Segments are measured from the strip's own corner, so a float
// from 200 to 350 leaves 0 to 200 and 350 to 600. In the dropped case 20 points remain at each
// end, and neither is kept.
TEST(ArrangePlacement, TheLineGripTakesPressesOnlyWhereTheFloatsLeaveItFree) {
    const QRectF hit(588, 0, 24, 600);
    const QRectF strip = dividerGripStrip(hit, WorkspaceAxis::horizontal);
    EXPECT_EQ(strip, QRectF(593, 0, 14, 600));
    EXPECT_EQ(dividerGripStrip(QRectF(0, 388, 800, 10), WorkspaceAxis::vertical), QRectF(0, 388, 800, 10)) << "thinner than 14";
    struct Case {
        const char* name;
        std::vector<QRectF> obstacles;
        std::vector<QRectF> segments;  // in the strip's coordinates
    } cases[] = {
        {"nothing over it", {}, {QRectF(0, 0, 14, 600)}},
        {"a float over the middle", {QRectF(500, 200, 200, 150)}, {QRectF(0, 0, 14, 200), QRectF(0, 350, 14, 250)}},
        {"a stretch under 24 points is dropped", {QRectF(500, 20, 200, 560)}, {}},
        {"a float beside the strip", {QRectF(607, 200, 200, 150)}, {QRectF(0, 0, 14, 600)}},
    };
    for (const auto& c : cases) EXPECT_EQ(dividerGripSegments(strip, WorkspaceAxis::horizontal, c.obstacles), c.segments) << c.name;
}

// Builds a pane that follows one window of sender "A", the sender the fixtures connect to. Tests
// give each pane its own window number, so no two panes of a layout show the same window.
WorkspaceTile paneShowing(const std::string& id, uint32_t window) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"A", window, "app", WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// How many of the pixels `widget` paints over a page of `background` stand out from it: differ by more
// than a third of the full range in one channel at least.
int standingOut(QWidget& widget, const QColor& background) {
    // The image takes the widget's size, so every pixel the widget can paint is looked at once.
    QImage page(widget.size(), QImage::Format_ARGB32);
    page.fill(background);
    // DrawChildren alone leaves out DrawWindowBackground, which is on by default. With it the
    // widget's own background could cover the fill, and the count would compare against the wrong
    // colour.
    widget.render(&page, QPoint(), QRegion(), QWidget::DrawChildren);
    int count = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // 85 is a third of 255. One channel beyond it is enough, and a pixel counts once
            // however many channels differ.
            count += std::abs(c.red() - background.red()) > 85 || std::abs(c.green() - background.green()) > 85 ||
                     std::abs(c.blue() - background.blue()) > 85;
        }
    return count;
}

// Window view of a sender over a 1200 x 800 picture: the real model and the layer the controls lie on.
class WindowViewHost : public ::testing::Test {
protected:
    // Brings the model into Window view before a test starts: settings first, then the canvas
    // size, then the connection, then the mode. The model's canvas and the host widget are both
    // 1200 x 800, so one point of pointer movement across the width is 1/1200 of the layout.
    WindowViewHost() {
        model->useSettings(defaults);
        model->updateScreenGeometry(1200, 800, std::nullopt);
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        host.resize(1200, 800);
        host.show();
        // The tests send mouse events to the host's native window, which has to be on screen
        // first. EXPECT is used because ASSERT returns from the function, which a constructor does
        // not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // The application comes before the widgets.
    const bool withApplication = (testing::application(), true);
    // Members are built in the order declared and destroyed in reverse. The scheduler comes before
    // the model that is constructed with it. Members of a derived fixture are built after all of
    // these and go before them, so the controls find the model and the host alive at both ends.
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    QWidget host;
};

class ArrangeViews : public WindowViewHost {
protected:
    // Two panes side by side (one divider across the width) or stacked, arranging on.
    void twoPanes(bool sideBySide) {
        // The callback ignores the layout it is given and starts from an empty one, so the result
        // is the same whatever an earlier call left behind. The flag given with the second pane
        // decides the direction of the split.
        model->editLayout([&](const WorkspaceLayout&) {
            return WorkspaceLayout{}.adding(paneShowing("p1", 1), true).adding(paneShowing("p2", 2), sideBySide);
        });
        // Switched on last, when the divider already exists. The handles the tests drag are there
        // only while arranging.
        model->setArranging(true);
    }
    // The first pane's share of the outermost split, read from the model's saved layout. It is 0.5
    // for two fresh panes. at() throws when there is no split, where operator[] would be
    // undefined.
    double firstRatio() const { return model->saved().root.ratios.at(0); }
    WorkspaceDividerHandle* handle() const { return controls.handles().at(0); }
    // Worked out anew at each call. The handle travels with its divider, so a value taken before a
    // drag is the press point and one taken after it shows where the grip went.
    QPoint gripMiddle() const { return handle()->mapTo(&host, handle()->rect().center()); }
    // Takes the first tool button found in the bar and returns null if there is none. Callers use
    // the result unchecked, so the bar has to hold that button.
    QMenu* layoutsMenu() const {
        auto* button = controls.bar()->findChild<QToolButton*>();
        return button ? button->menu() : nullptr;
    }
    // The menu's entries as shown after it opens.
    QStringList menuTexts() const {
        // Opened before reading, so that the entries match the model as it is now. They can still
        // be read from the menu after it is hidden, which the test of two equal names relies on.
        QMenu* menu = layoutsMenu();
        menu->popup(QPoint(0, 0));
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        menu->hide();
        return texts;
    }
    // Looks only at the menu's top level, so a name that also stands in the delete submenu finds
    // the entry that applies the layout. The first match wins, null means no match, and the menu
    // stays open when an action is returned.
    QAction* menuAction(const QString& text) const {
        QMenu* menu = layoutsMenu();
        menu->popup(QPoint(0, 0));
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // Finds a bar button by its exact label and returns null when no label matches.
    QPushButton* button(const QString& text) const {
        for (auto* b : controls.bar()->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // The picture fills the whole host, with nothing else around it, so positions in the host are
    // also positions in the picture. The rectangle is read when the function is called, not when
    // the controls are built.
    WorkspaceArrangeControls controls{model, [this] { return ChromeSurroundings{QRectF(host.rect()), {}, {}, {}}; }, &host};
};

// The arranging capsule shows over a white window and a black one alike, and its tool tip says what
// dragging it does.
TEST_F(ArrangeViews, TheCapsuleShowsOverWhiteAndBlackAndItsTipSaysWhatDraggingDoes) {
    // Both directions are tried, since the capsule is drawn upright in one and lying in the other.
    for (const bool sideBySide : {true, false}) {
        twoPanes(sideBySide);
        SCOPED_TRACE(sideBySide ? "side by side" : "stacked");
        // A capsule of one plain colour could pass against one background and vanish in the other.
        // Passing both needs more than 40 clearly different pixels each time.
        EXPECT_GT(standingOut(*handle(), Qt::white), 40);
        EXPECT_GT(standingOut(*handle(), Qt::black), 40);
        EXPECT_EQ(handle()->toolTip(), "Drag to resize the panes on either side");
        // Ends arranging so that the next turn switches it on afresh for the new split.
        model->setArranging(false);
    }
}

TEST_F(ArrangeViews, ADragOnTheGripMovesTheDividerByThePointersShareAsOneUndoStep) {
    twoPanes(true);
    ASSERT_EQ(controls.handles().size(), 1u);
    // Building the panes is itself an edit, so the history is not empty here. The steps of the
    // drag are counted from this point.
    const size_t before = model->history().past.size();
    // In the window's coordinates: the grip follows the divider it moves.
    const QPoint middle = gripMiddle();
    QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, middle);
    // A drag starts only after 10 points. These 6 are swallowed for now but not lost: the next
    // position counts from the press.
    QTest::mouseMove(host.windowHandle(), middle + QPoint(6, 0));
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5) << "under 10 points moves nothing";
    QTest::mouseMove(host.windowHandle(), middle + QPoint(30, 0));
    // 30 points of 1200 is 0.025. Had the count begun at the previous move, 24 points would give
    // 0.02.
    EXPECT_NEAR(firstRatio(), 0.5 + 0.025, 1e-9);
    EXPECT_EQ(gripMiddle(), middle + QPoint(30, 0));
    // The second move is also measured from the press: 90 / 1200 = 0.075 in all, not 0.025 more
    // than 0.075.
    QTest::mouseMove(host.windowHandle(), middle + QPoint(90, 0));
    QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, middle + QPoint(90, 0));
    EXPECT_NEAR(firstRatio(), 0.5 + 0.075, 1e-9);
    // Three moves and a release add one entry, because the edits of a drag are gathered into a
    // group. The release must close that group, which the next check confirms.
    EXPECT_EQ(model->history().past.size(), before + 1);
    EXPECT_FALSE(model->history().grouping);
}

TEST_F(ArrangeViews, ADragAlongAStackedDividerMovesNothing) {
    twoPanes(false);
    ASSERT_EQ(controls.handles().size(), 1u);
    const QPoint middle = gripMiddle();
    QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, middle);
    // 200 points is far beyond the 10 that start a drag, so the direction alone holds the divider
    // still.
    QTest::mouseMove(host.windowHandle(), middle + QPoint(200, 0));
    QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, middle + QPoint(200, 0));
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5);
}

// One pane beside two stacked ones: where the stacked divider meets the other, each drawn capsule still
// takes the drag of its own divider.
TEST_F(ArrangeViews, EachDrawnCapsuleDragsItsOwnDividerWhereTwoDividersMeet) {
    // The third pane is added with the flag off and shares the right side with the second. The
    // outer split therefore has one divider across the width, and a nested split has the other.
    model->editLayout([&](const WorkspaceLayout&) {
        return WorkspaceLayout{}.adding(paneShowing("p1", 1), true).adding(paneShowing("p2", 2), true).adding(paneShowing("p3", 3), false);
    });
    model->setArranging(true);
    ASSERT_EQ(controls.handles().size(), 2u);
    for (WorkspaceDividerHandle* handle : controls.handles()) {
        // The capsule lies along its divider, so its longer side tells which way that divider
        // runs. The drag then goes at right angles to it.
        const bool across = handle->capsule().height() > handle->capsule().width();  // a line from top to bottom
        // Aims at the capsule as drawn, which need not be in the middle of the handle. This is the
        // spot a person would press, and where the two dividers meet the wrong handle could take
        // it.
        const QPoint at = handle->mapTo(&host, handle->capsule().center().toPoint());
        // Read again for each handle, since the first drag has already changed the layout.
        const WorkspaceLayout before = model->saved();
        QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, at);
        // Four moves of 15 points end at 60. The first is already beyond the 10 points that start
        // a drag.
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(host.windowHandle(), at + (across ? QPoint(15 * step, 0) : QPoint(0, 15 * step)));
        QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, at + (across ? QPoint(60, 0) : QPoint(0, 60)));
        const WorkspaceLayout after = model->saved();
        EXPECT_FALSE(after == before) << (across ? "the line across" : "the stacked line") << " did not move from its capsule";
        // Only the line across moves the outer split.
        EXPECT_EQ(after.root.ratios == before.root.ratios, !across) << (across ? "the line across" : "the stacked line");
    }
}

TEST_F(ArrangeViews, EachAssistiveStepIsAnUndoStepOfItsOwn) {
    twoPanes(true);
    // Goes through Qt's accessibility interface, as a screen reader would, with no pointer
    // involved.
    QAccessibleInterface* grip = QAccessible::queryAccessibleInterface(handle());
    ASSERT_TRUE(grip && grip->actionInterface());
    EXPECT_EQ(grip->text(QAccessible::Name), "Resize tiles");
    // Assistive tools are told the capsule's place on the screen, not the larger area of the whole
    // handle. toAlignedRect() widens fractional edges to whole points, so nothing drawn is left
    // out.
    EXPECT_EQ(grip->rect(), QRect(handle()->mapToGlobal(handle()->capsule().toAlignedRect().topLeft()), handle()->capsule().toAlignedRect().size()))
        << "where it is drawn";
    const size_t before = model->history().past.size();
    // Each action moves the divider by 0.05, so two take it from 0.5 to 0.6. A drag gathers its
    // moves into one undo step; here each action is complete in itself and can be undone alone.
    grip->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    grip->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(firstRatio(), 0.6, 1e-9);
    EXPECT_EQ(model->history().past.size(), before + 2);
}

TEST_F(ArrangeViews, TheBarShowsOnlyWhileArrangingAndItsStepsKeepTheirPlaces) {
    EXPECT_FALSE(controls.bar()->isVisible());
    model->setArranging(true);
    ASSERT_TRUE(controls.bar()->isVisible());
    // Both buttons stay visible when there is nothing to step to. Hiding them would shift the
    // others, and a repeated click could then land on a different button.
    for (const char* step : {"Undo", "Redo"}) {
        EXPECT_TRUE(button(step)->isVisible()) << step;
        EXPECT_FALSE(button(step)->isEnabled()) << step;
    }
    EXPECT_TRUE(button("Done")->isVisible());
    // Only the first two entries are compared, because the arrangements after them depend on the
    // canvas size.
    EXPECT_EQ(menuTexts().mid(0, 2), (QStringList{"Save This Layout…", "Arrangements"}));
    // A canvas with room for one pane offers the one-pane arrangement alone.
    model->updateScreenGeometry(150, 100, std::nullopt);
    EXPECT_EQ(menuTexts(), (QStringList{"Save This Layout…", "Arrangements", "One window"}));
    // Back to the full size before the panes are added, so that two fit.
    model->updateScreenGeometry(1200, 800, std::nullopt);
    twoPanes(true);
    // Only the edit made by twoPanes can be undone here; switching arranging on adds no step. That
    // is why one click is enough to disable Undo below.
    ASSERT_TRUE(button("Undo")->isEnabled());
    // A second step back is a second click at the same place: nothing on the bar moved.
    const QPoint undoAt = button("Undo")->mapToGlobal(QPoint(0, 0)), doneAt = button("Done")->mapToGlobal(QPoint(0, 0));
    QTest::mouseClick(button("Undo"), Qt::LeftButton);
    EXPECT_FALSE(button("Undo")->isEnabled());
    EXPECT_TRUE(button("Redo")->isEnabled());
    // Positions are compared on the screen, so a shift of the bar as a whole would show up as well
    // as a shift inside it.
    EXPECT_EQ(button("Undo")->mapToGlobal(QPoint(0, 0)), undoAt);
    EXPECT_EQ(button("Done")->mapToGlobal(QPoint(0, 0)), doneAt);
    // Done ends arranging in the model, and both the bar and the handles follow from that.
    QTest::mouseClick(button("Done"), Qt::LeftButton);
    EXPECT_FALSE(model->arranging());
    EXPECT_FALSE(controls.bar()->isVisible());
    EXPECT_TRUE(controls.handles().empty()) << "the grips go with arranging";
}

TEST_F(ArrangeViews, TheMenuOffersArrangementsThatFitAndEverySavedLayout) {
    model->setArranging(true);
    twoPanes(true);
    model->saveLayoutAs("Desk");
    // The trailing space does not make a new name: this save lands on the entry already called
    // "Desk".
    model->saveLayoutAs("Desk ");
    EXPECT_EQ(model->savedLayouts().size(), 1u) << "one name, one entry";
    // Leaves one pane on screen, so that bringing back "Desk" later has a visible effect: one pane
    // becomes two.
    model->editLayout([](const WorkspaceLayout& l) { return l.removing("p2"); });
    model->saveLayoutAs("Two");
    // A save without a name still gets one. Two layouts are stored at this point, and the new one
    // appears as "Layout 3".
    model->saveLayoutAs("");
    const QStringList texts = menuTexts();
    // Saved layouts are listed newest first, ahead of the arrangements. The delete entry stands
    // after them.
    const QStringList expected{"Save This Layout…", "Saved", "Layout 3", "Two", "Desk", "Delete a Saved Layout", "Arrangements"};
    ASSERT_GE(texts.size(), expected.size());
    EXPECT_EQ(texts.mid(0, expected.size()), expected);
    EXPECT_EQ(texts.mid(expected.size()).first(), "One window");
    EXPECT_TRUE(texts.contains("Nine in a grid")) << "a 1200 x 800 canvas holds nine panes";

    // The saved entry "Desk" brings its two panes back, as one undo step.
    const size_t before = model->history().past.size();
    menuAction("Desk")->trigger();
    // The layout on screen had one pane, so two can only have come from the stored entry.
    EXPECT_EQ(model->saved().root.tileIDs().size(), 2u);
    EXPECT_EQ(model->history().past.size(), before + 1);
}

TEST_F(ArrangeViews, TwoStoredLayoutsOfOneNameAreBothOfferedAndToldApartByTheirIDs) {
    // encoded() gives text, while the stored entries hold the record as a JSON object, so it is
    // parsed before being put into them. The pointer-style access takes for granted that encoding
    // succeeded.
    nlohmann::json record = nlohmann::json::parse(*WorkspaceLayoutRecord::encoded(
        WorkspaceLayout{}.adding(paneShowing("w1", 1), true)));
    // Kept for another sender, which this computer then shows.
    defaults.set("workspace.saved.B", nlohmann::json::array({{{"id", "first"}, {"name", "Desk"}, {"record", record}},
                                                            {{"id", "second"}, {"name", "Desk"}, {"record", record}}}));
    // The entries are stored under sender "B" while "A" is still connected. Changing the sender
    // brings them into the menu, so this has to come after they are written.
    model->handleWorkspaceEvent({WorkspaceEvent::Disconnected{}});
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"B"}});
    model->setArranging(true);
    const QStringList texts = menuTexts();
    EXPECT_EQ(texts.count("Desk"), 2) << texts.join(", ").toStdString();
    // The second entry's delete removes that one only.
    QMenu* remove = nullptr;
    // The delete entry is the one with a submenu of its own, so it is found by that and not by its
    // text.
    for (QAction* action : layoutsMenu()->actions())
        if (action->menu()) remove = action->menu();
    ASSERT_TRUE(remove);
    // Checked before the second entry is used, as an index past the end would be undefined.
    ASSERT_EQ(remove->actions().size(), 2);
    remove->actions()[1]->trigger();
    ASSERT_EQ(model->savedLayouts().size(), 1u);
    // Both names are "Desk", so the id is the only proof that the right entry went.
    EXPECT_EQ(model->savedLayouts()[0].id, "first");
}

TEST_F(ArrangeViews, TheSavePromptStartsEmptyAndSavesUnderTheNameTyped) {
    model->setArranging(true);
    twoPanes(true);
    QAction* save = menuAction("Save This Layout…");
    ASSERT_TRUE(save);
    // trigger() comes back while the prompt is still open. A prompt that blocked until answered
    // would stop the test here.
    save->trigger();
    QInputDialog* prompt = controls.bar()->savePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->windowTitle(), "Save Layout");
    EXPECT_TRUE(prompt->textValue().isEmpty());
    // The text is set and the dialog accepted directly, which stands for typing the name and
    // pressing OK.
    prompt->setTextValue("Desk");
    prompt->accept();
    ASSERT_EQ(model->savedLayouts().size(), 1u);
    EXPECT_EQ(model->savedLayouts()[0].name, "Desk");

    // Cancelled, nothing is saved, and the next prompt starts empty again.
    menuAction("Save This Layout…")->trigger();
    // Fetched again, because the first prompt ended when it was accepted.
    prompt = controls.bar()->savePrompt();
    ASSERT_TRUE(prompt);
    // The name saved a moment ago must not be carried over into a new prompt.
    EXPECT_TRUE(prompt->textValue().isEmpty());
    prompt->setTextValue("Other");
    prompt->reject();
    EXPECT_EQ(model->savedLayouts().size(), 1u);
}

// The line grips outside arranging, over two panes side by side (the divider down the middle of a
// 1200 x 800 picture), on the real timer of the hold.
class DividerGrips : public WindowViewHost {
protected:
    // Runs after the grips member is built, so the grips exist before the layout has a divider and
    // have to follow the change. Arranging stays off, as these grips are for the time outside it.
    DividerGrips() {
        model->editLayout([&](const WorkspaceLayout&) {
            return WorkspaceLayout{}.adding(paneShowing("p1", 1), true).adding(paneShowing("p2", 2), true);
        });
    }
    double firstRatio() const { return model->saved().root.ratios.at(0); }
    // at() throws if there is no grip, so tests that depend on exactly one check the count first
    // or rely on the two panes.
    WorkspaceDividerGrip* grip() const { return grips.grips().at(0); }
    // A point on the divider's line at height `y`, in the window.
    QPoint onLine(int y) const { return QPoint(grip()->geometry().center().x(), y); }
    QWindow* window() { return host.windowHandle(); }
    // Held past the hold time.
    static void hold() { QTest::qWait(int(WorkspaceDividerGrip::kHoldTime.count()) + 150); }

    // The same surroundings as for the arranging controls: the picture is the whole host, with
    // nothing around it.
    WorkspaceDividerGrips grips{model, [this] { return ChromeSurroundings{QRectF(host.rect()), {}, {}, {}}; }, &host};
};

// Outside arranging, too, each divider shows where it is taken, over a white window and a black one
// alike, and its tool tip says how.
TEST_F(DividerGrips, TheGripShowsOverWhiteAndBlackAndItsTipSaysWhatDraggingDoes) {
    ASSERT_EQ(grips.grips().size(), 1u);
    // The bar is lower than for the arranging capsule, 20 pixels instead of 40, but it too must be
    // met on both backgrounds.
    EXPECT_GT(standingOut(*grip(), Qt::white), 20);
    EXPECT_GT(standingOut(*grip(), Qt::black), 20);
    EXPECT_EQ(grip()->toolTip(), "Press and hold, then drag to resize the panes on either side");
}

TEST_F(DividerGrips, APressHeldThenDraggedMovesTheDividerAsOneUndoStep) {
    ASSERT_EQ(grips.grips().size(), 1u);
    // Fixes the answer, so a screen reader running on the machine cannot take the grips away in
    // the middle of the test.
    grips.assistiveTechnologyActive = [] { return false; };
    const size_t before = model->history().past.size();
    const QPoint start = onLine(400);
    QTest::mousePress(window(), Qt::LeftButton, {}, start);
    // A small tremor during the wait is allowed: 4 points stay within the 10 that would call the
    // hold off.
    QTest::mouseMove(window(), start + QPoint(4, 0));
    EXPECT_FALSE(grip()->held()) << "not held before the hold time";
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5);
    hold();
    ASSERT_TRUE(grip()->held());
    // Once held, the grip takes presses along the full height. The rectangle checked is 12 points
    // wide and so fits inside the 14-point strip.
    EXPECT_TRUE(grips.clickRegion().contains(QRect(start.x() - 6, 0, 12, 800))) << "held: the whole strip";
    // Counted from where the hold was taken: 30 points to the right.
    QTest::mouseMove(window(), start + QPoint(34, 0));
    // The pointer is 34 points from the press, but the hold was taken at 4, so 30 / 1200 = 0.025
    // counts. Counting from the press would make the divider jump as the hold begins.
    EXPECT_NEAR(firstRatio(), 0.5 + 0.025, 1e-9);
    // Again less the first 4 points: 90 / 1200 = 0.075. The 40 points down run along the divider
    // and add nothing.
    QTest::mouseMove(window(), start + QPoint(94, 40));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, start + QPoint(94, 40));
    EXPECT_NEAR(firstRatio(), 0.5 + 0.075, 1e-9);
    EXPECT_FALSE(grip()->held());
    EXPECT_EQ(model->history().past.size(), before + 1);
    EXPECT_FALSE(model->history().grouping);
}

TEST_F(DividerGrips, APressThatIsNotHeldOrWandersFirstMovesNothing) {
    const size_t before = model->history().past.size();
    const QPoint start = onLine(400);
    // Let go before the hold time, then a drag without a new press.
    QTest::mousePress(window(), Qt::LeftButton, {}, start);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, start);
    // Waiting past the hold time after the release shows that letting go also stops the timer. A
    // timer still running would take hold with no button pressed.
    hold();
    QTest::mouseMove(window(), start + QPoint(60, 0));
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5);
    // More than 10 points before the hold time: never held.
    QTest::mousePress(window(), Qt::LeftButton, {}, start);
    // The 11 points run along the divider, where they could not move it. They still cancel the
    // hold, so the distance counts in either direction.
    QTest::mouseMove(window(), start + QPoint(0, 11));
    hold();
    EXPECT_FALSE(grip()->held());
    // With a hold this would have moved the divider by 60 / 1200 = 0.05.
    QTest::mouseMove(window(), start + QPoint(60, 11));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, start + QPoint(60, 11));
    EXPECT_DOUBLE_EQ(firstRatio(), 0.5);
    EXPECT_EQ(model->history().past.size(), before);
}

TEST_F(DividerGrips, AFloatOverTheDividerTakesItsPressesUntilTheGripIsHeld) {
    // The sender announces the float feature before a float is put into the layout.
    model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFloat"}}});
    model->editLayout([&](const WorkspaceLayout& layout) {
        // A float needs two entries under the same id: a tile saying what it shows, and a place in
        // the list of floats. The rectangle is in shares of the canvas; from 0.4 to 0.6 across, it
        // covers the divider at 0.5.
        WorkspaceLayout floated = layout;
        floated.tiles["f"] = paneShowing("f", 3);
        floated.floats.push_back({"f", {0.4, 0.3, 0.2, 0.3}, std::nullopt});
        return floated;
    });
    const WorkspaceSize size = model->size();
    // The float's frame is taken from the real arrangement and not assumed to equal the rectangle
    // asked for. The test points then fit wherever it is laid out.
    const auto arranged = arrangeWorkspace(model->layout(), model->hinge(), size.width, size.height);
    ASSERT_EQ(arranged.floatOrder, std::vector<std::string>{"f"});
    const WorkspaceRect& f = arranged.frames.at("f");
    // Frames are shares of the canvas, so they are multiplied by its height of 800 to get points.
    // A float kept at 0.3 to 0.6 has its middle at 360, and the point below it is 600 * 0.8 + 60 =
    // 540.
    const int floatMiddle = int((f.y + f.height / 2) * 800);
    const int belowFloat = int((f.y + f.height) * 800) + 60;
    // The click region leaves the float's part out. Both points are checked first, or the presses
    // below would prove nothing.
    ASSERT_FALSE(grips.clickRegion().contains(onLine(floatMiddle)));
    ASSERT_TRUE(grips.clickRegion().contains(onLine(belowFloat)));
    // The grip is not under a press on the float (the host gets it instead).
    QTest::mousePress(window(), Qt::LeftButton, {}, onLine(floatMiddle));
    hold();
    EXPECT_FALSE(grip()->held());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, onLine(floatMiddle));
    // Held below the float, the whole strip is the grip's, the float's part too.
    QTest::mousePress(window(), Qt::LeftButton, {}, onLine(belowFloat));
    hold();
    ASSERT_TRUE(grip()->held());
    // The hold widens the region over the float, so the pointer can cross it without the drag
    // being lost.
    EXPECT_TRUE(grips.clickRegion().contains(onLine(floatMiddle)));
    // The pointer also moves up to the float's height, but only the 60 points to the left count:
    // -60 / 1200 = -0.05.
    const QPoint to = onLine(floatMiddle) + QPoint(-60, 0);
    QTest::mouseMove(window(), to);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
    EXPECT_NEAR(firstRatio(), 0.5 - 0.05, 1e-9);
    // After the release the float has its part back. onLine() uses the grip's new place, so the
    // point is still on the divider.
    EXPECT_FALSE(grips.clickRegion().contains(onLine(floatMiddle)));
}

TEST_F(DividerGrips, TheGripsGoWhileArrangingAPaneFillsThePictureOrAScreenReaderListens) {
    // Each case switches one condition on and off again. The check after undo shows that the grip
    // returns and that the next case starts with one.
    struct Case {
        const char* name;
        std::function<void()> make, undo;
    } cases[] = {
        {"arranging", [&] { model->setArranging(true); }, [&] { model->setArranging(false); }},
        {"a screen reader", [&] { grips.assistiveTechnologyActive = [] { return true; }; },
         [&] { grips.assistiveTechnologyActive = [] { return false; }; }},
        {"Window view off", [&] { model->handleWorkspaceEvent({WorkspaceEvent::Mode{false}}); },
         [&] { model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}}); }},
    };
    grips.assistiveTechnologyActive = [] { return false; };
    // Replacing the function is a plain assignment, so the grips are asked to look again by hand.
    // The loop does the same after every change.
    grips.refresh();
    for (const auto& c : cases) {
        c.make();
        grips.refresh();
        EXPECT_TRUE(grips.grips().empty()) << c.name;
        // The region has to empty along with the grips, or presses would go to a strip that is no
        // longer there.
        EXPECT_TRUE(grips.clickRegion().isEmpty()) << c.name;
        c.undo();
        grips.refresh();
        EXPECT_EQ(grips.grips().size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace velkora
