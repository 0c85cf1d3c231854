/*
 * Drives a real workspace model and the label layer drawn over its panes, with no network and no
 * real clock. Tests feed the model events as the other computer would send them, send Qt mouse
 * events to the label chips or the host widget, and then read the model's layout, the visible
 * widgets and the JSON messages collected in `sent`. Timing depends on `pass()`, which moves the
 * wall clock and the manual scheduler together, so waits can be checked to the millisecond.
 * Derived fixtures change only the starting layout, features or focus, and the menu placement test
 * is plain geometry without a fixture.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/arrange/CloseWindowConfirmation.h"
#include "views/workspace/labels/AppFirstInputNote.h"
#include "views/workspace/labels/FullscreenStrip.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "views/workspace/labels/PaneLabelsLayer.h"
#include "views/workspace/labels/PanePointerNote.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using S = SessionInputWireState;

// The generation is fixed at 3, which is why the expected window actions below carry "gen":3 and
// the reported tiles use the same number. The bundle ID is built from the app name, so "Mail"
// becomes "org.example.Mail", the ID the app-alone test asks for.
CatalogWindowItem listed(uint32_t id, const char* title, const char* app) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 3;
    item.bundleID = std::string("org.example.") + app;
    item.app = app;
    item.title = title;
    return item;
}

// The host "A" has to match the name in the Connected event and the end of the
// "workspace.layout.A" key, since all three speak of one sender.
WorkspaceSource windowSource(uint32_t id) {
    return WorkspaceSource{"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
}

// The sender "A" in Window view on an 800 x 500 canvas: w1 shows Notes (7), w2 shows Clock (8); w1 may hold
// Mail (9) as a second tab. The labels run on a manual clock with a wall clock the test sets.
class Labels : public ::testing::Test {
protected:
    // The layout reaches the model only through the stored string: it is written to the defaults
    // first, and the Connected event for "A" follows. Writing it after that event would leave the
    // model to connect with nothing stored for this sender.
    explicit Labels(bool mailTab = false, uint32_t secondPane = 8) {
        model->useSettings(defaults);
        // Returning true reports each message as sent. Nothing ever answers, so a request made in
        // a test stays unanswered until the test feeds an event itself.
        model->send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message);
            return true;
        };
        // These callbacks read the fixture's members when they are called, so a test can change
        // `input` halfway through. Changing the member tells nobody: the test must also announce a
        // change, send an event or refresh the layer.
        model->inputAllowed = [this] { return input; };
        model->controlState = [this] { return control; };
        WorkspaceLayout layout;
        WorkspaceTile notes;
        notes.id = "w1";
        notes.source = windowSource(7);
        // A pane with one window keeps its tab list empty and has only its source; the list is
        // filled just for the fixtures that ask for Mail as a second tab.
        if (mailTab) notes.tabs = {windowSource(7), windowSource(9)};
        WorkspaceTile second;
        second.id = "w2";
        second.source = windowSource(secondPane);
        // `adding` returns a new layout, so its result has to be assigned. w1 goes in first and
        // comes out on the left, with w2 on the right; the tests that compare an x with 400 rely
        // on this.
        layout = layout.adding(notes, true).adding(second, true);
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFrame", "windowClose", "overviewPane"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        // Mail is listed even when no pane shows it, so tests can float it or show its app alone
        // without another catalog.
        WorkspaceCatalogMessage catalog;
        catalog.windows = {listed(7, "Notes", "Terminal"), listed(8, "Clock", "Clock"), listed(9, "Mail", "Mail")};
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
        model->updateScreenGeometry(800, 500, std::nullopt);
        host.resize(800, 500);
        layer = new PaneLabelsLayer(&host, model, main, [this] { return wall; });
        // No screen reader here unless a test turns one on.
        layer->strip()->assistiveTechnologyActive = [] { return false; };
        // The host must be shown before any test asks `isVisible()`, which is false in Qt for a
        // child of a hidden parent.
        host.show();
        // Runs what start-up put on the scheduler, then drops the messages it caused, so a test
        // counts only what it brought about itself.
        main.advance(100ms);
        sent.clear();
    }
    // The layer sits inside `host`, which would delete it along with its other children. Deleting
    // it here takes it off the host first, so it is destroyed once, and while the model, the clock
    // and the settings it works with still exist.
    ~Labels() override { delete layer; }

    // Returns null when the tile has no row (its labels are hidden by full screen, or the tile is
    // gone) or the row has fewer chips than asked for. Rows can be rebuilt when the model changes,
    // so look a chip up again after an event instead of keeping the pointer.
    PaneLabelChip* chip(const std::string& tile, size_t index = 0) {
        PaneTabRow* row = layer->row(tile);
        if (!row || row->chips().size() <= index) return nullptr;
        return row->chips()[index];
    }
    // Presses the chip now and releases it `held` later, the wall clock moving along.
    void click(PaneLabelChip* chip, Duration held = 50ms) {
        // In a helper, a failed ASSERT returns from the helper only; the calling test goes on.
        ASSERT_NE(chip, nullptr);
        QTest::mousePress(chip, Qt::LeftButton, {}, chip->rect().center());
        pass(held);
        QTest::mouseRelease(chip, Qt::LeftButton, {}, chip->rect().center());
    }
    // One pointer event for `chip` at `at` in the host's coordinates, the left button down unless released.
    void pointer(PaneLabelChip* chip, QEvent::Type type, QPointF at) {
        // Qt tells the button that caused an event from the buttons still down. A move has no
        // causing button but holds the left one, while a release names the left button and holds
        // none. Mixing these up would make a move look like hovering, or a release look like a
        // press still going on.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The position is given in the chip's own coordinates and may lie far outside its
        // rectangle. That is how Qt delivers moves to the widget that was pressed, which keeps
        // receiving them until the release.
        QMouseEvent event(type, chip->mapFrom(&host, at), host.mapToGlobal(at), button, buttons, {});
        QApplication::sendEvent(chip, &event);
    }
    // Presses the chip's middle, waits `wait`, moves to `to` in a few steps a frame apart, and lets go there.
    void drag(PaneLabelChip* chip, QPointF to, Duration wait = 500ms) {
        ASSERT_NE(chip, nullptr);
        // Taken before the press and never read again, because the chip may move or be rebuilt
        // once the drag is running.
        const QPointF from = chip->mapTo(&host, chip->rect().center());
        pointer(chip, QEvent::MouseButtonPress, from);
        pass(wait);
        // The moves land at a quarter, a half, three quarters and the whole of the way, so the
        // fourth is at `to` itself and the release adds no further movement. Each step adds one
        // entry to `duringDrag`, which is why tests compare it with four values; a second drag in
        // one test would append four more.
        for (int step = 1; step <= 4; ++step) {
            pointer(chip, QEvent::MouseMove, from + (to - from) * step / 4.0);
            pass(16ms);
            duringDrag.push_back(model->drag().has_value());
        }
        pointer(chip, QEvent::MouseButtonRelease, to);
    }
    // The window the left pane shows.
    std::optional<uint32_t> leftWindow() const {
        // The arrangement is computed anew from the model's layout at the host's size, so this
        // tells what the layout says and not what is drawn. The pane whose frame starts at x = 0
        // is the left one; without such a pane, or when it has no source, the result is empty.
        const auto frames = arrangeWorkspace(model->layout(), model->hinge(), 800, 500).frames;
        for (const auto& [tile, frame] : frames)
            if (frame.x == 0 && model->layout().tiles.at(tile).source) return model->layout().tiles.at(tile).source->windowID;
        return std::nullopt;
    }
    void pass(Duration time) {
        // The wall clock jumps to the end of the span before the scheduler runs. Work due after 3
        // s within a `pass(5s)` therefore already reads a wall time 5 s on, so split the time into
        // several calls where a callback's own time matters.
        wall += std::chrono::duration<double>(time).count();
        main.advance(time);
    }
    // Counts since `sent` was last cleared. Messages without a "type" count as an empty one
    // instead of throwing, and the comparison adds 0 or 1.
    size_t focusesSent() const {
        size_t found = 0;
        for (const auto& message : sent) found += message.value("type", "") == "workspaceFocus";
        return found;
    }
    // Looks buttons up by accessible name, which follows the button's state: "Fill Pane" is no
    // longer found once the pane is filled. Null means the strip has no button of that name, and
    // that is how tests check an action is not offered.
    QToolButton* stripButton(const QString& name) {
        for (auto* button : layer->strip()->findChildren<QToolButton*>())
            if (button->accessibleName() == name) return button;
        return nullptr;
    }
    // True during the fade as well. `strip()->up()` turns false when the fade begins and this one
    // when it ends, so tests check the two moments separately.
    bool stripShown() { return layer->strip()->isVisible(); }
    // The open menu's row that reads `text`.
    QPushButton* menuRow(const QString& text) {
        for (auto* row : layer->menu()->findChildren<QPushButton*>())
            if (row->text() == text) return row;
        return nullptr;
    }

    // Qt's application comes before any widget.
    QApplication& qt = testing::application();
    // The scheduler and the defaults are declared before the model that uses them, so they are
    // built first and destroyed after it. Keep this order when adding members.
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    std::vector<nlohmann::ordered_json> sent;
    bool input = true;
    S control = S::allowed;
    // In seconds, like the amount `pass()` adds.
    double wall = 1'000'000;
    QWidget host;
    // Created in the constructor body, once the model holds its layout and the host has its size.
    PaneLabelsLayer* layer = nullptr;
    std::vector<bool> duringDrag;  // whether the model had a drag after each move of `drag`
};

TEST_F(Labels, EachPaneHasItsLabelAndOnlyTheLabelsTakeClicks) {
    ASSERT_NE(chip("w1"), nullptr);
    ASSERT_NE(chip("w2"), nullptr);
    EXPECT_EQ(chip("w1")->accessibleName(), "Notes");
    // A pane with a single window has no tab index in its target; only a chip of a pane with
    // several tabs carries one.
    EXPECT_EQ(chip("w1")->look().target, (PaneLabelTarget{"w1", std::nullopt}));
    const QRegion region = layer->clickRegion();
    EXPECT_TRUE(region.contains(chip("w1")->mapTo(layer, chip("w1")->rect().center())));
    EXPECT_FALSE(region.contains(QPoint(400, 300))) << "the middle of the picture stays the other computer's";
    // `childAt()` returns null only when no child is hit, so the layer itself must not count as a
    // child there, although it lies over the picture. The region above and Qt's own hit test are
    // two separate answers and have to agree.
    EXPECT_EQ(host.childAt(QPoint(400, 300)), nullptr) << "a click there falls through the labels";
    EXPECT_EQ(host.childAt(chip("w1")->mapTo(&host, chip("w1")->rect().center())), chip("w1"));
}

// The strips fade 3 s after they were last brought up and then draw nothing and take no clicks, while a
// screen reader still finds them; a pointer move over the picture, a focus change or a menu kept open
// holds them up, and a wait cut short by one of these hides nothing.
TEST_F(Labels, TheLabelStripsStepAsideThreeSecondsAfterThePointerLastMovedOverThePicture) {
    // Looks the chip up on every call, since the row may have been rebuilt since the last one.
    auto clickable = [&] { return layer->clickRegion().contains(chip("w1")->mapTo(layer, chip("w1")->rect().center())); };
    auto drawn = [&](PaneTabRow* row) {
        // A row without an effect is drawn at full strength, so a missing effect counts as drawn.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
        return !effect || effect->opacity() > 0;
    };
    // The move goes to the host and not to the layer, which takes no clicks over the picture and
    // so has to learn of the pointer from the widget under it.
    auto moveOver = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, host.mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&host, &move);
    };
    std::vector<bool> resting;  // what the chrome beside the labels is told
    layer->stripRestingChanged = [&](bool now) { resting.push_back(now); };
    ASSERT_TRUE(layer->stripVisible());
    // The move at 2.9 s starts the 3 s again, so they end at 5.9 s. The check at 5.8 s would fail
    // if the first wait still counted, and the one at 6.0 s finds the strips on their way out.
    pass(2900ms);
    moveOver({400, 300});
    pass(2900ms);
    EXPECT_TRUE(layer->stripVisible()) << "the first wait was cut short by the move";
    pass(200ms);
    EXPECT_FALSE(layer->stripVisible());
    EXPECT_TRUE(clickable()) << "still there while it fades";
    pass(PaneLabelsLayer::kStripFadeFor);
    EXPECT_FALSE(clickable()) << "a click where the label was reaches the window under it";
    EXPECT_FALSE(drawn(layer->row("w1")));
    EXPECT_FALSE(drawn(layer->row("w2")));
    EXPECT_TRUE(layer->row("w1")->isVisible()) << "a screen reader still finds the label";
    EXPECT_EQ(resting, std::vector<bool>{true}) << "told once the fade ended, not before";

    moveOver({400, 300});
    EXPECT_TRUE(layer->stripVisible());
    EXPECT_EQ(resting, (std::vector<bool>{true, false}));
    EXPECT_TRUE(clickable());
    EXPECT_TRUE(drawn(layer->row("w1")));
    // Long enough for the 3 s wait and the fade after it. The labels must be gone before the focus
    // changes, or the check that the change brings them up would pass without it.
    pass(3500ms);
    ASSERT_FALSE(clickable());
    WorkspaceStateMessage state;
    state.host = "A";
    state.active = "w2";
    model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    ASSERT_EQ(model->focusTileID(), "w2");
    EXPECT_TRUE(clickable()) << "a change of the focused pane brings the labels up";

    // Held until its menu opens and kept open: the labels stay while it is.
    pass(3500ms);
    // Brings the labels up first, because a faded chip takes no clicks.
    moveOver({400, 300});
    QTest::mousePress(chip("w1"), Qt::LeftButton, {}, chip("w1")->rect().center());
    pass(500ms);
    QTest::mouseRelease(chip("w1"), Qt::LeftButton, {}, chip("w1")->rect().center());
    ASSERT_TRUE(layer->menu()->isOpen());
    // Twice the usual wait. After the menu is dismissed the ordinary wait applies again, and 3.5 s
    // see the strips off.
    pass(6s);
    EXPECT_TRUE(layer->stripVisible());
    layer->menu()->dismiss();
    pass(3500ms);
    EXPECT_FALSE(layer->stripVisible());
}

TEST_F(Labels, TwoQuickTapsShowThePaneAloneAndTwoSlowOnesOnlyFocusIt) {
    // A click lasts 50 ms, so taps lie that much further apart than the pause between them: 350 +
    // 50 = 400 ms here, and 250 + 50 = 300 ms in the pair below. The limit for a double tap lies
    // between the two.
    click(chip("w1"));
    pass(350ms);
    click(chip("w1"));
    EXPECT_EQ(model->localFullscreen(), std::nullopt) << "0.4 s apart: two single taps";
    EXPECT_EQ(focusesSent(), 2u);
    EXPECT_EQ(sent.back(), nlohmann::ordered_json::parse(R"({"type":"workspaceFocus","tile":"w1"})"));

    // Keeps the next tap from pairing with the last one on w1.
    pass(500ms);
    click(chip("w2"));
    pass(250ms);
    click(chip("w2"));
    EXPECT_EQ(model->localFullscreen(), "w2") << "0.3 s apart: one double tap";
    EXPECT_EQ(layer->row("w1"), nullptr) << "the labels are gone while one pane is full screen";
    EXPECT_TRUE(stripShown());
    ASSERT_NE(stripButton("Exit Fullscreen"), nullptr);
    EXPECT_EQ(stripButton("Settings"), nullptr) << "no settings action was given";
    // The strip came up with the double tap. Stopping 1 ms short and then taking that 1 ms pins
    // the wait to exactly 3 s, a pattern used throughout these tests.
    pass(2999ms);
    EXPECT_TRUE(layer->strip()->up());
    pass(1ms);
    EXPECT_FALSE(layer->strip()->up()) << "down 3 s after it came up";
    EXPECT_TRUE(stripShown()) << "still fading";
    pass(400ms);
    EXPECT_FALSE(stripShown());
}

// A tap focuses the pane, whose row then folds beside its app's menu bar: not before a second tap could
// come, or the label would leave the place the double tap's second click goes to.
TEST_F(Labels, ATappedLabelKeepsItsPlaceWhileASecondTapMayComeAndFoldsOnlyThen) {
    // Says an app menu bar is shown for whichever pane is asked about. The callback is set after
    // the layer was built, so the refresh is needed before it has any effect.
    layer->appMenuBarShownFor = [](const std::string&) { return true; };
    layer->refresh();
    // The other computer's answer to a tap: the pane is focused.
    const auto focused = [&](const std::string& tile) {
        WorkspaceStateMessage state;
        state.active = tile;
        model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    };
    // Measured in the layer's coordinates, so a row that moves and a chip that moves within its
    // row both show up.
    const auto at = [&] { return chip("w2")->mapTo(layer, QPoint(0, 0)); };
    const QPoint before = at();
    click(chip("w2"));
    focused("w2");
    EXPECT_EQ(at(), before) << "the label moved before a second tap could come";
    // With the first click's 50 ms the presses are 150 ms apart, well inside the double-tap limit,
    // and the focus has already changed in between.
    pass(100ms);
    click(chip("w2"));
    EXPECT_EQ(model->localFullscreen(), "w2") << "the second click found the label";

    model->exitLocalFullscreen();
    // Lets the double tap's time run out, so the next tap stands alone.
    pass(1s);
    click(chip("w1"));
    focused("w1");
    // The click took 50 ms, so this is 340 ms after the press and 290 ms after the release; 80 ms
    // later it is 420 and 370 ms. The 0.35 s limit falls between the two checks whichever end it
    // is counted from.
    pass(290ms);
    EXPECT_FALSE(chip("w1")->look().folded);
    pass(80ms);
    ASSERT_NE(chip("w1"), nullptr);
    EXPECT_TRUE(chip("w1")->look().folded) << "folded once no second tap could come";
    // The 6 is the inset between the row's edge and its first chip.
    EXPECT_EQ(chip("w1")->mapTo(layer, QPoint(0, 0)).x(), layer->row("w1")->x() + 6) << "at its strip's leading end";
}

TEST_F(Labels, TheStripStaysUpThreeSecondsAfterItsLastPress) {
    model->enterLocalFullscreen("w1");
    ASSERT_TRUE(stripShown());
    // The strip came up at 0 s and the press comes at 2 s, so it must hold until 5 s and not 3 s.
    // The checks fall at 4.999 s and 5 s.
    pass(2s);
    QToolButton* fit = stripButton("Fill Pane");
    ASSERT_NE(fit, nullptr);
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_TRUE(model->tileFillsPane("w1"));
    // The same button changes its name in place, so `fit` stays usable after the press.
    EXPECT_EQ(fit->accessibleName(), "Show Whole Window");
    pass(2999ms);
    EXPECT_TRUE(layer->strip()->up()) << "up until 5 s";
    pass(1ms);
    EXPECT_FALSE(layer->strip()->up());
    pass(400ms);
    EXPECT_FALSE(stripShown());

    // A press anywhere on the picture brings it back for another 3 s.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(stripShown());
    pass(2999ms);
    EXPECT_TRUE(layer->strip()->up());
    // The last millisecond of the 3 s and 400 ms for the fade.
    pass(401ms);
    EXPECT_FALSE(stripShown());

    // Exit Fullscreen leaves full screen and the strip with it; the next full screen brings it back.
    model->enterLocalFullscreen("w2");
    EXPECT_TRUE(stripShown());
    QTest::mouseClick(stripButton("Exit Fullscreen"), Qt::LeftButton);
    EXPECT_EQ(model->localFullscreen(), std::nullopt);
    // No time passes after the click, so leaving full screen takes the strip away at once instead
    // of fading it.
    EXPECT_FALSE(stripShown());
    EXPECT_NE(layer->row("w1"), nullptr);
}

TEST_F(Labels, AnAppAloneFullScreenShowsItsNoteOnceAndTheStripsExitBringsThePanesBack) {
    // Mail has no pane in this layout; the catalog is enough to show its app alone.
    model->requestAppFirst("org.example.Mail", "Mail", false);
    ASSERT_TRUE(model->appFirst());
    EXPECT_EQ(layer->row("w1"), nullptr);
    EXPECT_TRUE(stripShown());
    EXPECT_TRUE(layer->inputNote()->isVisible());
    EXPECT_TRUE(layer->inputNote()->text().startsWith("Mail is shown alone here."));
    // With this attribute Qt passes clicks on the note through to whatever lies beneath it.
    EXPECT_TRUE(layer->inputNote()->testAttribute(Qt::WA_TransparentForMouseEvents));
    pass(8s);
    EXPECT_FALSE(layer->inputNote()->isVisible()) << "gone after 8 s";

    QTest::mouseClick(stripButton("Exit Fullscreen"), Qt::LeftButton);
    EXPECT_FALSE(model->appFirst());
    EXPECT_EQ(model->localFullscreen(), std::nullopt);
    EXPECT_NE(layer->row("w1"), nullptr);
    EXPECT_NE(layer->row("w2"), nullptr);
    // The second session has no note.
    model->requestAppFirst("org.example.Mail", "Mail", false);
    // Checked first, because a session that failed to start would leave the note hidden too. The
    // model is the same as before, so it is the earlier showing that keeps the note away.
    ASSERT_TRUE(model->appFirst());
    EXPECT_FALSE(layer->inputNote()->isVisible());
}

TEST_F(Labels, APaneFullScreenBeforeWindowViewStartedBringsTheStripUpWhenItStarts) {
    // The fixture starts in Window view, so the test has to leave it first. A pane can still go
    // full screen there, only without the strip.
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{false}});
    model->enterLocalFullscreen("w1");
    ASSERT_EQ(model->localFullscreen(), "w1");
    EXPECT_FALSE(stripShown()) << "no strip outside Window view";
    // Longer than the strip's 3 s. If the wait had begun when the pane went full screen, the strip
    // would already be due to go when Window view starts.
    pass(5s);
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    EXPECT_TRUE(stripShown());
    pass(2999ms);
    EXPECT_TRUE(layer->strip()->up()) << "its 3 s count from Window view's start";
}

TEST_F(Labels, WithAnAssistiveTechnologyTheStripNeverGoesAndSettingsAreOffered) {
    // Replaces the fixture's answer of no screen reader. It is set before full screen begins, so
    // it holds from the strip's first appearance.
    layer->strip()->assistiveTechnologyActive = [] { return true; };
    int settings = 0;
    // The strip has a Settings button only once such an action is given; the double-tap test,
    // which gives none, checks that it is absent.
    layer->setOnSettings([&] { ++settings; });
    model->enterLocalFullscreen("w1");
    pass(30s);
    EXPECT_TRUE(stripShown());
    ASSERT_NE(stripButton("Settings"), nullptr);
    QTest::mouseClick(stripButton("Settings"), Qt::LeftButton);
    EXPECT_EQ(settings, 1);
}

TEST_F(Labels, AHeldLabelOpensItsMenuAndARowClosesItBeforeActing) {
    input = false;
    // `input` is a plain variable read through a callback, so the change has to be announced for
    // the views to take notice.
    model->announceChange();
    PaneLabelChip* notes = chip("w1");
    ASSERT_NE(notes, nullptr);
    QTest::mousePress(notes, Qt::LeftButton, {}, notes->rect().center());
    // The label counts as held while the button is still down. The release then clears that state
    // and finds the menu open, and no focus message is sent.
    pass(400ms);
    EXPECT_EQ(layer->heldLabel(), (PaneLabelTarget{"w1", std::nullopt}));
    pass(100ms);
    QTest::mouseRelease(notes, Qt::LeftButton, {}, notes->rect().center());
    EXPECT_EQ(layer->heldLabel(), std::nullopt);
    ASSERT_TRUE(layer->menu()->isOpen());
    EXPECT_EQ(focusesSent(), 0u) << "a hold is not a tap";
    // While the menu is open the region covers the whole layer, so clicks meant for the picture go
    // to the layer until it closes.
    EXPECT_EQ(layer->clickRegion(), QRegion(layer->rect())) << "a click anywhere closes the open menu";

    // The window section without input: Minimize cannot be pressed, and the note comes last.
    QPushButton* minimize = nullptr;
    QPushButton* fullscreen = nullptr;
    for (auto* row : layer->menu()->findChildren<QPushButton*>()) {
        if (row->text() == "Minimize on the Other Computer") minimize = row;
        if (row->text() == "Fullscreen on This Device") fullscreen = row;
    }
    ASSERT_NE(minimize, nullptr);
    EXPECT_FALSE(minimize->isEnabled());
    // The note is looked for by its place in the layout, since the order in which `findChildren()`
    // returns widgets need not match what is shown.
    auto* column = static_cast<QVBoxLayout*>(layer->menu()->layout());
    auto* last = qobject_cast<QLabel*>(column->itemAt(column->count() - 1)->widget());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), "Request Control for more actions, like Minimize and Close.");

    ASSERT_NE(fullscreen, nullptr);
    QTest::mouseClick(fullscreen, Qt::LeftButton);
    EXPECT_FALSE(layer->menu()->isOpen());
    EXPECT_EQ(model->localFullscreen(), "w1");
}

TEST_F(Labels, MinimizeFromTheMenuReachesTheOtherComputer) {
    // Opens the menu directly, skipping the hold that another test covers.
    layer->openMenu({"w1", std::nullopt});
    QPushButton* minimize = menuRow("Minimize on the Other Computer");
    ASSERT_NE(minimize, nullptr);
    ASSERT_TRUE(minimize->isEnabled());
    QTest::mouseClick(minimize, Qt::LeftButton);
    // `back()` on an empty vector is undefined behaviour, so an empty list has to stop the test
    // here.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), nlohmann::ordered_json::parse(R"({"type":"windowAction","action":"minimize","window":7,"gen":3})"));
}

// Every row's text shows whole, the longest ("Close Window on the Other Computer…") too, whatever the
// desktop's font.
TEST_F(Labels, TheMenuIsWideEnoughForItsLongestRow) {
    // The font belongs to the whole application, which the tests share, so it is put back at the
    // end.
    const QFont before = QApplication::font();
    for (int points : {9, 13}) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
        // The menu is opened afresh for each font size, so its width is worked out with the font
        // just set. On the first round there is no open menu to dismiss.
        layer->menu()->dismiss();
        layer->openMenu({"w1", std::nullopt});
        ASSERT_NE(menuRow("Close Window on the Other Computer…"), nullptr);
        for (auto* row : layer->menu()->findChildren<QPushButton*>()) {
            // Skips rows that would stay hidden even with the menu on screen; their geometry says
            // nothing.
            if (!row->isVisibleTo(layer->menu())) continue;
            // A row narrower than its size hint would cut its text. The next check catches the
            // other failure: a row wide enough for its text that runs past the menu's edge.
            EXPECT_LE(row->sizeHint().width(), row->width()) << row->text().toStdString() << " at " << points << " pt";
            EXPECT_LE(row->geometry().right(), layer->menu()->contentsRect().right()) << row->text().toStdString();
        }
    }
    QApplication::setFont(before);
}

// Dividers become a dash, so a comparison also checks where the sections part.
std::vector<std::string> titles(const std::vector<PaneMenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.kind == PaneMenuRow::Kind::divider ? "—" : row.title);
    return out;
}

class OverviewLabels : public Labels {
protected:
    // The right pane shows the overview instead of a single window. Its menu therefore stops
    // before the divider, without the rows that act on one window.
    OverviewLabels() : Labels(false, WorkspaceSource::kOverviewID) {}
};

TEST_F(OverviewLabels, TheMenuFollowsWhatThePaneShows) {
    // The rows are worked out from the model at each call, so a change of fill shows in the very
    // next list.
    model->setTileFill("w2", true);
    EXPECT_EQ(titles(paneLabelMenuRows(*model, {{"w2", std::nullopt}, true, {}})),
              (std::vector<std::string>{"Fullscreen on This Device", "Fit Displays", "Reset View", "Show a Window Here…",
                                        "Arrange Panes", "Remove from Layout"}));
    EXPECT_EQ(titles(paneLabelMenuRows(*model, {{"w1", std::nullopt}, true, {}})),
              (std::vector<std::string>{"Fullscreen on This Device", "Fill Pane", "Rotate", "Change Window…", "Arrange Panes",
                                        "Remove from Layout", "—", "Fill Window on the Other Computer",
                                        "Minimize on the Other Computer", "Close Window on the Other Computer…"}));
    // A frame request in flight leaves its row in place but not pressable.
    model->requestWindowFrame(WindowFrameOp::fill, "w1");
    for (const auto& row : paneLabelMenuRows(*model, {{"w1", std::nullopt}, true, {}}))
        if (row.title == "Fill Window on the Other Computer") {
            EXPECT_FALSE(row.enabled);
        }
}

TEST_F(Labels, TheFocusedPaneSaysWhenTypingIsPausedAndATapResumesIt) {
    struct Case {
        RemoteHostFocus focus;
        std::optional<QString> note;
    };
    const std::vector<Case> cases{
        {RemoteHostFocus::otherWindowFocused, "Typing paused: another window is in front on the other computer. Click to resume."},
        {RemoteHostFocus::hostFocusElsewhere, "Typing paused: another app is in front on the other computer. Click to resume."},
        {RemoteHostFocus::deliver, std::nullopt},
        {RemoteHostFocus::noActiveTile, std::nullopt},
    };
    // The cases run on one fixture in order, so the last two also check that a note already
    // showing goes away again.
    for (const auto& c : cases) {
        WorkspaceStateMessage state;
        state.active = "w2";
        state.hostFocus = c.focus;
        model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
        QPushButton* note = layer->typingPausedNote();
        ASSERT_EQ(note->isVisible(), c.note.has_value()) << int(c.focus);
        if (!c.note) continue;
        EXPECT_EQ(note->text(), *c.note);
        // The host is 800 wide, so w2 begins at 400.
        EXPECT_GT(note->geometry().center().x(), 400) << "at the foot of the focused pane on the right";
        EXPECT_TRUE(layer->clickRegion().contains(note->geometry().center()));
        // Drops earlier messages, so the count of one belongs to this click alone.
        sent.clear();
        QTest::mouseClick(note, Qt::LeftButton);
        ASSERT_EQ(focusesSent(), 1u);
        EXPECT_EQ(sent.back(), nlohmann::ordered_json::parse(R"({"type":"workspaceFocus","tile":"w2"})"));
    }
}

// The other computer says its pointer (or its keys) cannot reach the windows of its tiles: the focused
// pane says so while this computer may work the other one, and nowhere else; keys that never reach the
// window are no pause that a click would end.
TEST_F(Labels, TheFocusedPaneWhoseWindowTheClickCannotReachSaysWhy) {
    // The last two fields have defaults, so the first four cases list only what they vary.
    struct Case {
        std::string active;
        bool unreachable;
        bool allowed;
        bool shown;
        bool keysUnreachable = false;
        const char* opening = "Clicks can\u2019t reach ";
    };
    const std::vector<Case> cases{
        {"w2", true, true, true},
        {"w1", true, true, true},
        {"w2", false, true, false},
        {"w2", true, false, false},
        {"w2", true, true, true, true, "Clicks and typing can\u2019t reach "},
        {"w2", false, true, true, true, "Typing can\u2019t reach "},
    };
    for (const auto& c : cases) {
        input = c.allowed;
        WorkspaceStateMessage state;
        state.active = c.active;
        // Another window in front would by itself bring up the typing-paused note, as the test
        // before shows. Using it here proves that unreachable keys suppress that note, not that
        // there was nothing to show.
        state.hostFocus = c.keysUnreachable ? RemoteHostFocus::otherWindowFocused : RemoteHostFocus::deliver;
        // Both tiles are reported with the same flags, so only the focus can decide which pane the
        // note lies on.
        for (const auto& [id, window, app] : {std::tuple{"w1", 7u, "Terminal"}, std::tuple{"w2", 8u, "Clock"}}) {
            RemoteTileItem tile;
            tile.id = id;
            tile.windowID = window;
            tile.generation = 3;
            tile.status = RemoteTileStatus::live;
            tile.app = app;
            tile.pointerUnreachable = c.unreachable;
            tile.keysUnreachable = c.keysUnreachable;
            state.tiles.push_back(tile);
        }
        model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
        // Has the layer ask again whether input is allowed, since `input` changed without a word
        // to it.
        layer->refresh();
        PanePointerNote* note = layer->pointerNote();
        ASSERT_EQ(note->isVisible(), c.shown) << c.active << " unreachable " << c.unreachable << " allowed " << c.allowed;
        EXPECT_FALSE(layer->typingPausedNote()->isVisible()) << "no click resumes keys that never reach the window";
        if (!c.shown) continue;
        const QString app = c.active == "w2" ? "Clock" : "Terminal";
        // For the first case the text must begin "Clicks can’t reach Clock from here".
        EXPECT_TRUE(note->text().startsWith(QString::fromUtf8(c.opening) + app + " from here")) << note->text().toStdString();
        EXPECT_EQ(note->accessibleName(), note->text());
        // Compares two truth values, so it checks both sides: right of 400 for w2 and not right of
        // it for w1.
        EXPECT_EQ(note->geometry().center().x() > 400, c.active == "w2") << "on the focused pane";
        EXPECT_FALSE(layer->clickRegion().contains(note->geometry().center())) << "the note takes no clicks";
    }
}

TEST_F(Labels, AHeldLabelDraggedOntoTheOtherPaneSwapsThemInOneUndoStep) {
    // The drop overlay is not here: the picture fills the host, as it would report.
    model->setPictureGlobal({0, 0, 800, 500});
    ASSERT_EQ(leftWindow(), 7u);
    // The target is the middle of the right pane, and the default wait of 500 ms is long enough
    // for the label to count as held.
    drag(chip("w1"), QPointF(600, 250));
    // The drag is under way from the first move on, not only once the pointer reaches the other
    // pane.
    EXPECT_EQ(duringDrag, std::vector<bool>(4, true));
    EXPECT_FALSE(model->drag()) << "the release finishes the drag";
    EXPECT_EQ(leftWindow(), 8u);
    EXPECT_FALSE(layer->menu()->isOpen()) << "a drag's release opens no menu";
    EXPECT_FALSE(layer->heldLabel());
    ASSERT_TRUE(model->canUndo());
    // A single undo brings the old order back, so the swap is one step in the history.
    model->undoLayout();
    EXPECT_EQ(leftWindow(), 7u);
}

// A chip made anew under the pointer (its window's title changed) never hears the release: the drag
// still ends where the pointer let go, and the layer stops taking every click.
TEST_F(Labels, ADragWhoseChipWentStillEndsAtTheRelease) {
    model->setPictureGlobal({0, 0, 800, 500});
    PaneLabelChip* notes = chip("w1");
    ASSERT_NE(notes, nullptr);
    const QPointF from = notes->mapTo(&host, notes->rect().center());
    pointer(notes, QEvent::MouseButtonPress, from);
    pass(500ms);
    // This one move ends left of x = 500, because the chip starts in the left pane. The swap
    // afterwards therefore shows that the drop is taken from the release's own position and not
    // from the last move.
    pointer(notes, QEvent::MouseMove, from + QPointF(100, 0));
    pass(16ms);
    ASSERT_TRUE(model->drag());
    // The release reaches another widget than the chip that was pressed.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(600, 250), host.mapToGlobal(QPointF(600, 250)), Qt::LeftButton,
                        Qt::NoButton, {});
    // Goes to the host, as when the pressed chip no longer exists. The layer has to notice the
    // release there, or the drag would stay open.
    QApplication::sendEvent(&host, &release);
    EXPECT_FALSE(model->drag());
    EXPECT_EQ(leftWindow(), 8u);
}

TEST_F(Labels, ALabelMovedBeforeItIsHeldDragsNothing) {
    model->setPictureGlobal({0, 0, 800, 500});
    // The last step comes 164 ms after the press, short of a hold. Moving early gives the drag up
    // for good: none of the four steps starts one.
    drag(chip("w1"), QPointF(600, 250), 100ms);
    EXPECT_EQ(duringDrag, std::vector<bool>(4, false));
    EXPECT_EQ(leftWindow(), 7u);
    EXPECT_FALSE(model->canUndo());
}

// Notes and Clock side by side with Mail (9) floating over Notes, floats offered.
class FloatLabels : public Labels {
protected:
    FloatLabels() {
        // Sends a feature list of its own with floats added, after the fixture's list, which
        // offers none.
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFrame", "windowClose", "windowFloat"}}});
        WorkspaceTile mail;
        mail.id = "w3";
        mail.source = windowSource(9);
        // Floats are given in fractions of the picture: on 800 x 500 this one starts at (80, 250)
        // and is 240 wide and 150 high.
        model->editLayout([&](const WorkspaceLayout& layout) { return layout.floatingTile(mail, {0.1, 0.5, 0.3, 0.3}); });
        model->setPictureGlobal({0, 0, 800, 500});
        main.advance(100ms);
        sent.clear();
    }
    // Reads the saved layout, so the result is empty once w3 no longer floats, for instance after
    // being docked into the panes.
    std::optional<WorkspaceRect> floatFrame() const {
        auto found = floatForTile("w3", model->saved().floats);
        if (!found) return std::nullopt;
        return found->frame;
    }
};

TEST_F(FloatLabels, AFloatsLabelDraggedMovesItWithThePointerAndItLandsWhereLetGo) {
    const auto from = floatFrame();
    ASSERT_TRUE(from);
    PaneLabelChip* label = chip("w3");
    ASSERT_NE(label, nullptr);
    // Compared with the count after the drag: four moves and a release must leave one entry, not
    // one for each move.
    const size_t steps = model->history().past.size();
    const QPointF start = label->mapTo(&host, label->rect().center());
    // 160 of 800 is 0.2 and 50 of 500 is 0.1, so the float goes from (0.1, 0.5) to (0.3, 0.6). Its
    // far edges end at 0.6 and 0.9, still inside the picture, so no edge limits the move.
    drag(label, start + QPointF(160, 50));
    EXPECT_EQ(duringDrag, std::vector<bool>(4, false)) << "a move, not a drag to a drop target";
    EXPECT_FALSE(model->floatGesture());
    const auto landed = floatFrame();
    ASSERT_TRUE(landed) << "still floating";
    EXPECT_NEAR(landed->x, from->x + 0.2, 1e-9);
    EXPECT_NEAR(landed->y, from->y + 0.1, 1e-9);
    // The float passed over the panes without being docked, and their order is untouched.
    EXPECT_EQ(model->layout().root.tileIDs(), (std::vector<std::string>{"w1", "w2"}));
    // Its label went along.
    ASSERT_NE(layer->row("w3"), nullptr);
    EXPECT_NEAR(layer->row("w3")->x(), landed->x * 800, 1);
    EXPECT_EQ(model->history().past.size(), steps + 1);
    model->undoLayout();
    EXPECT_EQ(floatFrame(), from);
}

// A float's chrome over a pane's top: the pane's row and, while that pane has the focus, its typing-paused
// note step aside (hidden, so out of the accessibility tree and taking no clicks), and come back once the
// float moves off. The float's own label stays.
TEST_F(FloatLabels, AFloatOverAPanesTopHidesItsRowAndItsTypingNote) {
    // Notes has the focus and typing is paused throughout, so its note should be showing whenever
    // its row is.
    WorkspaceStateMessage state;
    state.active = "w1";
    state.hostFocus = RemoteHostFocus::otherWindowFocused;
    model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    // The float is the same in all cases and moves from one to the next, so a row hidden by one
    // case must come back in a later one. On this picture y = 0.06 is 30 points down. Clock's
    // strip runs from 400 to 660: a float at 0.6 starts at 480 and covers part of it, while one at
    // 0.85 starts at 680 and clears it.
    struct Case {
        const char* name;
        WorkspaceRect frame;
        bool notesShown, clockShown;
    } cases[] = {
        {"over Notes, below its top", {0.1, 0.5, 0.3, 0.3}, true, true},
        {"over Notes' top", {0.1, 0.06, 0.3, 0.3}, false, true},
        {"over Clock's top", {0.6, 0.06, 0.3, 0.3}, true, false},
        // The top strip is the pane's first 260 points: a float beyond them leaves it.
        {"over Clock's top, past its first 260 points", {0.85, 0.06, 0.14, 0.3}, true, true},
        {"moved off again", {0.1, 0.5, 0.3, 0.3}, true, true},
    };
    for (const auto& c : cases) {
        model->editLayout([&](const WorkspaceLayout& layout) { return layout.movingFloat("w3", c.frame); });
        ASSERT_TRUE(layer->row("w1") && layer->row("w2") && layer->row("w3")) << c.name;
        EXPECT_EQ(layer->row("w1")->isVisible(), c.notesShown) << c.name;
        EXPECT_EQ(layer->row("w2")->isVisible(), c.clockShown) << c.name;
        EXPECT_TRUE(layer->row("w3")->isVisible()) << c.name;
        EXPECT_EQ(layer->typingPausedNote()->isVisible(), c.notesShown) << c.name << ": Notes has the focus";
        const QPoint notesLabel = layer->row("w1")->geometry().center();
        // A float over this point may put its own clickable label there. Leaving out that label's
        // area makes the check speak of the Notes row alone; a hidden row keeps its last geometry,
        // so the point stays meaningful.
        EXPECT_EQ(layer->clickRegion().contains(notesLabel) && !layer->row("w3")->geometry().contains(notesLabel),
                  c.notesShown)
            << c.name;
    }
}

// Each pane's row tells the model where it lies below the pane's top; a float's label is no tab row, and
// a pane that went takes its entry along.
TEST_F(FloatLabels, EachPanesRowTellsWhereItLiesBelowThePanesTop) {
    // Zero means the row starts right at the pane's top; an empty value means the tile has no tab
    // row at all.
    EXPECT_EQ(model->tabRowOffset("w1"), 0.0);
    EXPECT_EQ(model->tabRowOffset("w2"), 0.0);
    EXPECT_EQ(model->tabRowOffset("w3"), std::nullopt);
    model->removeTile("w2");
    EXPECT_EQ(model->tabRowOffset("w2"), std::nullopt);
    EXPECT_EQ(model->tabRowOffset("w1"), 0.0);
}

TEST(PaneLabelMenuPlace, SixPointsInFromThePaneFortyBelowItsTopAndEightInsideThePicture) {
    // The function works on rectangles and sizes alone, so no application, model or widget is
    // needed.
    const QRectF picture(0, 0, 800, 500);
    const QSize menu(252, 300);
    // The place starts 6 right of and 40 below the pane's corner and is then kept 8 inside the
    // picture. At x = 700 a menu 252 wide would start at 706, so it moves back to 800 - 8 - 252 =
    // 540. At the left corner 6 is raised to 8. A menu 600 high in a picture of 500 cannot fit:
    // the lower limit would be 500 - 8 - 600 = -108, and the top inset of 8 wins.
    struct Case {
        const char* name;
        QRectF pane, picture;
        QSize menu;
        QPoint place;
    } cases[] = {
        {"a pane at the picture's corner", {0, 0, 400, 500}, picture, menu, {8, 40}},
        {"a pane in the middle", {400, 0, 400, 250}, picture, menu, {406, 40}},
        {"near the right edge: moved left to stay inside", {700, 0, 100, 250}, picture, menu, {540, 40}},
        {"low in the picture: moved up to stay inside", {0, 400, 400, 100}, picture, menu, {8, 192}},
        {"taller than the picture: at its inset top", {0, 250, 400, 250}, picture, QSize(252, 600), {8, 8}},
        {"a picture set in its window", {100, 50, 300, 400}, QRectF(100, 50, 600, 400), menu, {108, 90}},
        {"a menu wider than usual", {600, 0, 200, 250}, picture, QSize(320, 300), {472, 40}},
    };
    for (const auto& c : cases) EXPECT_EQ(paneLabelMenuPlace(c.pane, c.picture, c.menu), c.place) << c.name;
}

class TwoTabLabels : public Labels {
protected:
    TwoTabLabels() : Labels(true) {}
};

TEST_F(TwoTabLabels, ATabDraggedAlongItsRowTakesItsPlaceThere) {
    model->setPictureGlobal({0, 0, 800, 500});
    PaneLabelChip* notes = chip("w1", 0);
    PaneLabelChip* mail = chip("w1", 1);
    ASSERT_NE(mail, nullptr);
    // Three quarters across Mail's chip is beyond its middle, so the dragged tab goes after it and
    // not before.
    const QPointF pastMail = mail->mapTo(&host, QPointF(mail->width() * 0.75, mail->height() / 2.0));
    drag(notes, pastMail);
    const auto& tabs = model->layout().tiles.at("w1").tabs;
    // The size is checked before the entries are read, which would be out of bounds in a shorter
    // list.
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].windowID, 9u);
    EXPECT_EQ(tabs[1].windowID, 7u);
    EXPECT_EQ(model->layout().tiles.at("w2").source->windowID, 8u);
}

class TabbedLabels : public Labels {
protected:
    // With two tabs, the focus and an app menu bar beside it, w1 starts every test of this fixture
    // folded to one chip. The callback is set before the State event, so the update that event
    // brings already takes it into account.
    TabbedLabels() : Labels(true) {
        layer->appMenuBarShownFor = [](const std::string& tile) { return tile == "w1"; };
        WorkspaceStateMessage state;
        state.active = "w1";
        model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    }
};

TEST_F(TabbedLabels, AFoldedRowUnfoldsByItsBadgeAndFoldsBackFourSecondsLater) {
    PaneTabRow* row = layer->row("w1");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->chips().size(), 1u);
    EXPECT_EQ(row->chips()[0]->accessibleName(), "Notes");
    ASSERT_NE(row->badge(), nullptr);
    // The badge counts the tabs not shown: two in all, less the one on the chip.
    EXPECT_EQ(row->badge()->text(), "+1");
    EXPECT_EQ(row->badge()->accessibleName(), "1 more tab");

    QTest::mouseClick(row->badge(), Qt::LeftButton);
    // The row is fetched again after the click, because unfolding may have replaced the one held
    // in `row`.
    EXPECT_EQ(layer->row("w1")->chips().size(), 2u);
    EXPECT_EQ(layer->row("w1")->badge(), nullptr);
    pass(3999ms);
    EXPECT_EQ(layer->row("w1")->chips().size(), 2u);
    pass(1ms);
    EXPECT_EQ(layer->row("w1")->chips().size(), 1u);
}

// A fold-back that finds a drag under way waits another 4 s from its own turn, not from the drag's end: the
// row unfolded at 0 folds at the first turn (every 4 s) with no drag running.
TEST_F(TabbedLabels, AFoldBackThatFindsADragWaitsFourSecondsMoreFromItsOwnTurn) {
    // The turns fall at 4, 8 and 12 s. A drag from 1 to 5 s is running at 4, so the row folds at
    // 8; one from 3 to 9 s is running at 4 and at 8, so it folds at 12; one from 1 to 2 s is over
    // by 4 and delays nothing.
    struct Case {
        const char* name;
        Duration dragFrom, dragTo, folds;
    } cases[] = {
        {"a drag from 1 s to 5 s", 1s, 5s, 8s},
        {"a drag from 0 s to 6 s", 0s, 6s, 8s},
        {"a drag over two turns", 3s, 9s, 12s},
        {"a drag over before the first turn", 1s, 2s, 4s},
    };
    // Each case ends with the row folded and the next one needs it so, hence the check for the
    // badge first.
    for (const auto& c : cases) {
        ASSERT_NE(layer->row("w1")->badge(), nullptr) << c.name;
        QTest::mouseClick(layer->row("w1")->badge(), Qt::LeftButton);
        ASSERT_EQ(layer->row("w1")->chips().size(), 2u) << c.name;
        pass(c.dragFrom);
        // Started on the model directly, so its length is set by the clock and not by pointer
        // events. Picking up w2 and letting go without a move is enough to make a drag count as
        // running.
        model->beginDrag(WorkspaceDrag::Pane{"w2", std::nullopt}, std::nullopt, {600, 250});
        pass(c.dragTo - c.dragFrom);
        model->finishDrag();
        ASSERT_FALSE(model->drag()) << c.name;
        // Brings the total to 1 ms short of the turn: 1 + 4 + 2.999 = 7.999 s in the first case.
        pass(c.folds - c.dragTo - 1ms);
        EXPECT_EQ(layer->row("w1")->chips().size(), 2u) << c.name << ": folded early";
        pass(1ms);
        EXPECT_EQ(layer->row("w1")->chips().size(), 1u) << c.name << ": not folded at its turn";
    }
}

TEST_F(TabbedLabels, AFoldedRowLeadsItsStripAndSaysWhereItEndsForTheMenuBesideIt) {
    // Installed after the row has folded, so what is recorded comes from the unfolding below.
    std::vector<std::map<std::string, double>> told;
    layer->labelStripEndsChanged = [&](const std::map<std::string, double>& ends) { told.push_back(ends); };
    PaneTabRow* row = layer->row("w1");
    ASSERT_TRUE(row && row->badge());
    const QRect folded(chip("w1")->mapTo(layer, QPoint(0, 0)), chip("w1")->size());
    const QRect badge(row->badge()->mapTo(layer, QPoint(0, 0)), row->badge()->size());
    EXPECT_EQ(folded.left(), row->x() + 6) << "at the leading end, inset as the row is";
    ASSERT_TRUE(layer->labelStripEnds().count("w1"));
    // `QRect::right()` is the last pixel inside the rectangle, so 1 is added to get the edge, and
    // then the row's inset of 6.
    EXPECT_EQ(layer->labelStripEnds().at("w1"), badge.right() + 1 + 6) << "the mark, its badge and the inset after them";

    // Unfolded, the row is centred again in its strip, and the new end is told.
    QTest::mouseClick(row->badge(), Qt::LeftButton);
    row = layer->row("w1");
    ASSERT_EQ(row->chips().size(), 2u);
    const QRect first(row->chips()[0]->mapTo(layer, QPoint(0, 0)), row->chips()[0]->size());
    const QRect last(row->chips()[1]->mapTo(layer, QPoint(0, 0)), row->chips()[1]->size());
    // Centred means the gaps at both ends are equal. The tolerance of 2 allows for whole pixels
    // and for `right()` lying one short of the edge.
    EXPECT_NEAR(first.left() - row->x(), row->geometry().right() - last.right(), 2);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().at("w1"), last.right() + 1 + 6);
    // What was last told and what can be asked for have to agree, as the menu beside the row may
    // use either.
    EXPECT_EQ(told.back(), layer->labelStripEnds());
}

TEST_F(TabbedLabels, ARowIsUnfoldedWhileSomethingIsDraggedSoEveryTabIsThereToDropBeside) {
    ASSERT_EQ(layer->row("w1")->chips().size(), 1u);
    model->beginDrag(WorkspaceDrag::Pane{"w2", std::nullopt}, std::nullopt, {600, 250});
    EXPECT_EQ(layer->row("w1")->chips().size(), 2u);
    model->finishDrag();
    ASSERT_FALSE(model->drag());
    // Folds as soon as the drag ends, without the 4 s that follow a press on the badge.
    EXPECT_EQ(layer->row("w1")->chips().size(), 1u);
}

TEST_F(TabbedLabels, ATapOnAnotherTabShowsItAndAQuickSecondTapOnTheFoldedRowIsADoubleTap) {
    // The folded chip's tap unfolds the row; the second tap lands on the other tab within 0.35 s.
    click(chip("w1"));
    ASSERT_EQ(layer->row("w1")->chips().size(), 2u);
    // 150 ms after the first press. The second click lands on another chip than the first, so taps
    // are paired by pane and not by chip.
    pass(100ms);
    click(chip("w1", 1));
    EXPECT_EQ(model->localFullscreen(), "w1");
    EXPECT_EQ(model->layout().tiles.at("w1").source->windowID, 7u) << "a double tap switches no tab";

    model->exitLocalFullscreen();
    // Long enough that the next tap cannot pair with the earlier ones, so it is a single tap and
    // switches the tab.
    pass(1s);
    ASSERT_EQ(layer->row("w1")->chips().size(), 2u) << "unfolded again by the tap";
    click(chip("w1", 1));
    EXPECT_EQ(model->layout().tiles.at("w1").source->windowID, 9u);
    EXPECT_EQ(model->localFullscreen(), std::nullopt);
}

// What each row says, with "(off)" after a row that cannot be pressed and "(red)" after a destructive one.
std::vector<std::string> shownRows(const std::vector<PaneMenuRow>& rows) {
    // A row that is both disabled and destructive reads "(off) (red)", in that order; the expected
    // lists depend on it.
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string text = row.kind == PaneMenuRow::Kind::divider ? "—" : row.title;
        if (!row.enabled) text += " (off)";
        if (row.destructive) text += " (red)";
        out.push_back(text);
    }
    return out;
}

TEST_F(TabbedLabels, TheRowsFollowThePressedChipThePanesLeftAndWhetherInputIsAllowed) {
    const std::vector<std::string> common = {"Fullscreen on This Device", "Fill Pane", "Rotate", "Change Window…", "Arrange Panes"};
    // Copies the shared rows before adding to them, so the cases do not affect each other.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const struct {
        const char* what;
        PaneLabelTarget target;
        bool input;
        // Taking w1 off lasts for the rest of the test, so the case using this has to come last.
        // With one pane left there is no remove row.
        bool alone;  // the other pane taken off first
        std::vector<std::string> rows;
    } cases[] = {
        {"a pane with input", {"w2", std::nullopt}, true, false,
         with({"Remove from Layout", "—", "Fill Window on the Other Computer", "Minimize on the Other Computer",
               "Close Window on the Other Computer… (red)"})},
        {"a pressed tab", {"w1", 1}, true, false,
         with({"Remove This Tab", "Remove from Layout", "—", "Fill Window on the Other Computer",
               "Minimize on the Other Computer", "Close Window on the Other Computer… (red)"})},
        {"without input", {"w2", std::nullopt}, false, false,
         with({"Remove from Layout", "—", "Fill Window on the Other Computer (off)", "Minimize on the Other Computer (off)",
               "Close Window on the Other Computer… (off) (red)",
               "Request Control for more actions, like Minimize and Close."})},
        {"the only pane left", {"w2", std::nullopt}, true, true,
         with({"—", "Fill Window on the Other Computer", "Minimize on the Other Computer",
               "Close Window on the Other Computer… (red)"})},
    };
    for (const auto& c : cases) {
        // The answer is given twice, to the model through its callback and to the menu through its
        // own argument, and the two must match.
        input = c.input;
        if (c.alone) model->removeTile("w1");
        EXPECT_EQ(shownRows(paneLabelMenuRows(*model, {c.target, c.input, {}})), c.rows) << c.what;
    }
}

TEST_F(TabbedLabels, TheRemoveRowsTakeTheTabOrThePaneOffAndArrangePanesStartsArranging) {
    // Runs the row's action without opening a menu, and reports whether a row of that title
    // existed. It returns right after the action, which may change the layout the rows were built
    // from.
    auto press = [&](const PaneLabelTarget& target, const std::string& title) {
        for (const auto& row : paneLabelMenuRows(*model, {target, true, {}}))
            if (row.title == title) {
                row.action();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(press({"w1", 1}, "Remove This Tab"));
    const WorkspaceTile& notes = model->layout().tiles.at("w1");
    // Either a list with one tab or an empty one is right, since a pane with a single window need
    // not keep a list.
    EXPECT_LT(notes.tabs.size(), 2u) << "Mail's tab is gone";
    EXPECT_EQ(notes.source->windowID, 7u);

    ASSERT_TRUE(press({"w2", std::nullopt}, "Remove from Layout"));
    EXPECT_FALSE(model->layout().tiles.count("w2"));
    EXPECT_TRUE(model->layout().tiles.count("w1"));

    ASSERT_TRUE(press({"w1", std::nullopt}, "Arrange Panes"));
    EXPECT_TRUE(model->arranging());
}

TEST_F(Labels, CloseWindowFromTheMenuOnlyAsksAndTheAnswerClosesThatPanesWindow) {
    // Opened on w2, the pane on the right, so the window closed at the end must be 8 and not the 7
    // of the first pane.
    layer->openMenu({"w2", std::nullopt});
    QPushButton* close = menuRow("Close Window on the Other Computer…");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(layer->menu()->isOpen());

    auto* question = layer->findChild<CloseWindowConfirmation*>();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(question->text(), "Close Clock on the other computer?");
    // Messages without an "action" count as an empty one, so other kinds of message pass this
    // check without throwing.
    for (const auto& message : sent) EXPECT_NE(message.value("action", ""), "close") << "asking closes nothing";
    // The question outlives the menu's fade.
    pass(1s);
    // The pointer is used again below, so the question must still be there and on screen.
    ASSERT_TRUE(question->isVisible());

    // Only this answer sends the close, with the window and the generation from the catalog.
    question->closeButton()->click();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), nlohmann::ordered_json::parse(R"({"type":"windowAction","action":"close","window":8,"gen":3})"));
}

}  // namespace
}  // namespace velkora
