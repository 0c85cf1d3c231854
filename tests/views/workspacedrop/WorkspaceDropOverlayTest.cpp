// The drop overlay while something is dragged over the workspace picture: the badge naming what a drop
// does, the zone bar's titles and colours, the float preview and the placement chip, and the zone frames
// it hands the model; offscreen, on the real model with a picture that fills the overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include <nlohmann/json.hpp>

#include "../../workspace/CircleStrokes.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/QtTestApplication.h"
#include "views/workspace/chrome/ChromeGeometry.h"
#include "views/workspace/drop/DropOverlayLook.h"
#include "views/workspace/drop/WorkspaceDropOverlay.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using Drop = WorkspaceWindowDrop;

// Every source belongs to sender "A", the name the fixture also uses in its Connected event and in
// the key of the saved layout. It carries no bundle ID and follows its window by number.
WorkspaceSource window(uint32_t id) { return {"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt}; }

// A lone window leaves the tab list empty, while two or more list every window, the first
// included: {1, 2} gives source 1 and tabs 1 and 2. The list must not be empty, since the source
// is taken from its front.
WorkspaceTile pane(const std::string& id, std::vector<uint32_t> windows) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = window(windows.front());
    if (windows.size() > 1)
        for (uint32_t w : windows) tile.tabs.push_back(window(w));
    return tile;
}

// The catalog entry serves both as a window the sender reports and as the item of a window drag.
// The ID is not checked against any range, so a display's high number can be passed too.
CatalogWindowItem listed(uint32_t id) {
    CatalogWindowItem item;
    item.id = id;
    item.bundleID = "app.one";
    item.width = 800;
    item.height = 600;
    return item;
}

// Member order matters here. The application is fetched before any QWidget is built, and the
// scheduler exists before the model whose constructor takes it. Members are destroyed in reverse,
// so the widget goes before the model, and the model before the defaults and the scheduler it was
// given.
struct Overlay {
    QApplication& app = testing::application();
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(main);
    QWidget window;
    WorkspaceDropOverlay* overlay = nullptr;

    // Brings the model into Window view the way a session would: saved layout, settings, then
    // features, connection, mode and catalog as events. Each test passes the layout it needs and
    // starts from a model of its own.
    explicit Overlay(WorkspaceLayout layout) {
        model->send = [](const nlohmann::ordered_json&) { return true; };
        // The layout is stored before the settings and the connection of "A" reach the model, so
        // it is there to be loaded. The result of encoding is dereferenced unchecked, which
        // requires a layout that can be encoded.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model->useSettings(defaults);
        model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFloat"}}});
        model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        WorkspaceCatalogMessage catalog;
        // Windows 1 to 3 fill the panes of twoPanes(). Window 4 is in neither, so tests can drag
        // it in as a new window or give it to a floating tile.
        for (uint32_t id : {1u, 2u, 3u, 4u}) catalog.windows.push_back(listed(id));
        model->handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
        // The canvas and the widget below get the same 1200 x 800 size, so a point of the overlay
        // can be passed to the model as a drag point without conversion.
        model->updateScreenGeometry(1200, 800, std::nullopt);
        window.resize(1200, 800);
        overlay = new WorkspaceDropOverlay(&window, model);
        // The clock only moves by hand, so work the model or the overlay has put off runs here,
        // before a test looks at anything.
        main.advance(std::chrono::milliseconds(100));
    }
    // The drag begun at `at`, then moved there once so the zones have reported their frames.
    void drag(const WorkspaceDrag::Item& item, WorkspacePoint at, std::optional<WorkspacePlacement> placement = {}) {
        model->beginDrag(item, placement, at);
        // The second argument is the time of the move. Tests carry on with 2, 3 or 100 and up, so
        // time keeps rising within a drag.
        model->moveDrag(at, 1);
    }
    // Titles come in the order of the zones: cancel first, then float and remove where the dragged
    // item allows them. Tests use the same positions as indexes for centreOfZone.
    std::vector<std::string> zoneTitles() const {
        std::vector<std::string> out;
        for (const auto& zone : overlay->shown().zones) out.push_back(zone.look.title);
        return out;
    }
    WorkspacePoint centreOfZone(size_t index) const {
        // Zones exist only during a drag, and at() throws for an index that is not there, so a
        // missing zone fails the test instead of reading past the end.
        const QPointF c = overlay->shown().zones.at(index).frame.center();
        return {c.x(), c.y()};
    }
};

// On the 1200 x 800 canvas each pane gets half the width: w1 with two tabs lies at x 0 to 600, w2
// with one window at 600 to 1200. That makes (900, 400) the centre of w2.
WorkspaceLayout twoPanes() {
    WorkspaceLayout layout;
    layout = layout.adding(pane("w1", {1, 2}), true);
    return layout.adding(pane("w2", {3}), true);
}

TEST(DropOverlayLook, TheZoneBarSitsNearThePicturesBottomClearOfTheHostsControls) {
    const QRectF picture(0, 0, 1000, 700);
    // The bar asks for 300 x 44 in a picture 1000 x 700. Centred, its left edge is (1000 - 300) /
    // 2 = 350, and a middle 64 above the bottom puts its top at 614. The control in the last case
    // starts at 600 and would overlap that, so the bar's bottom moves to 592 and its top to 548.
    struct Case {
        const char* name;
        QRectF visible;
        std::vector<QRectF> controls;
        QRectF expected;
    } cases[] = {
        {"centred, its middle 64 above the bottom", picture, {}, {350, 700 - 64 - 22, 300, 44}},
        {"a visible rect ending higher keeps it 8 above that", QRectF(0, 0, 1000, 600), {}, {350, 600 - 8 - 44, 300, 44}},
        {"a narrow visible rect centres and cuts it", QRectF(100, 0, 200, 700), {}, {100, 700 - 64 - 22, 200, 44}},
        {"a control under it lifts it 8 above the control", picture, {QRectF(400, 600, 200, 100)}, {350, 600 - 8 - 44, 300, 44}},
    };
    for (const auto& c : cases) EXPECT_EQ(zoneBarRect(picture, c.visible, QSizeF(300, 44), c.controls), c.expected) << c.name;
}

TEST(WorkspaceDropOverlay, TheBadgeNamesWhatTheDropDoes) {
    WorkspaceLayout layout = twoPanes();
    WorkspaceTile emptied;
    emptied.id = "w5";
    emptied.emptied = true;
    // The emptied pane is entered in the tile map alone and gets no place among the split panes,
    // which is enough for the label, as the target names its tile by ID.
    layout.tiles["w5"] = emptied;
    const WorkspaceDrag::Item aWindow = WorkspaceDrag::Window{listed(4)};
    const WorkspaceDrag::Item aPane = WorkspaceDrag::Pane{"w1", std::nullopt};
    // The number is a tab index, so this is the second tab of w1, while the item above without an
    // index is the whole pane. On w1's own row the first reads "Move Tab Here" and the second "Add
    // as Tab".
    const WorkspaceDrag::Item aTab = WorkspaceDrag::Pane{"w1", 1};
    struct Case {
        const char* name;
        Drop target;
        WorkspaceDrag::Item item;
        // Outside Window view a replace names the change of mode, with one wording for the desktop
        // tile and another for the rest. An emptied pane comes before that and reads "Show Here"
        // even with this false.
        bool windowMode;
        std::string label;
    } cases[] = {
        {"an emptied pane, in every mode", Drop{Drop::Replace{"w5", {}}}, aPane, false, "Show Here"},
        {"a pane over a pane", Drop{Drop::Replace{"w2", {}}}, aPane, true, "Swap"},
        {"a window over a pane", Drop{Drop::Replace{"w2", {}}}, aWindow, true, "Replace"},
        {"the desktop", Drop{Drop::Replace{WorkspaceModel::kDesktopTile, {}}}, aWindow, false, "Show in Window Mode"},
        {"another tile outside Window view", Drop{Drop::Replace{"w2", {}}}, aWindow, false, "Show Instead of Desktop"},
        {"a tab on its own row", Drop{Drop::Tab{"w1", {}}}, aTab, true, "Move Tab Here"},
        {"a tab on another pane's row", Drop{Drop::Tab{"w2", {}}}, aTab, true, "Add as Tab"},
        {"a whole pane on its own row", Drop{Drop::Tab{"w1", {}}}, aPane, true, "Add as Tab"},
        {"a split", Drop{Drop::Split{0, WorkspaceEdge::left, {}}}, aWindow, true, "Add as New Pane"},
        {"an empty slot", Drop{Drop::EmptySlot{1, {}}}, aWindow, true, "Show Here"},
    };
    for (const auto& c : cases) EXPECT_EQ(dropTargetLabel(c.target, c.item, layout, c.windowMode), c.label) << c.name;
}

TEST(WorkspaceDropOverlay, TheZoneBarTurnsRedOnlyWhenCancelIsTheOnlyZone) {
    Overlay f(twoPanes());
    EXPECT_TRUE(f.overlay->shown().zones.empty()) << "no drag, nothing drawn";
    EXPECT_TRUE(f.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A display neither floats nor leaves the layout: cancel is the only zone.
    f.drag(WorkspaceDrag::Window{listed(0x80000005u)}, {1250, 400});
    EXPECT_FALSE(f.overlay->shown().target) << "beside the picture nothing takes the drop";
    EXPECT_EQ(f.zoneTitles(), std::vector<std::string>{"Drop Here to Cancel"});
    f.model->moveDrag(f.centreOfZone(0), 2);
    // An assertion that stops the test, because the next line indexes the first zone.
    ASSERT_EQ(f.zoneTitles(), std::vector<std::string>{"Release to Cancel"});
    EXPECT_EQ(f.overlay->shown().zones[0].look, cancelZoneLook(true, false));
    EXPECT_NE(cancelZoneLook(true, false).fill, cancelZoneLook(true, true).fill) << "red alone, grey with others";

    // A pane of two may float and leave: all three zones, and over cancel none of the others counts.
    f.drag(WorkspaceDrag::Pane{"w1", std::nullopt}, {600, 100});
    EXPECT_EQ(f.zoneTitles(), (std::vector<std::string>{"Cancel", "Float", "Remove from Layout"}));
    f.model->moveDrag(f.centreOfZone(0), 2);
    EXPECT_EQ(f.overlay->shown().zones[0].look, cancelZoneLook(true, true));
    EXPECT_FALSE(f.overlay->shown().zones[1].over);
    f.model->moveDrag(f.centreOfZone(2), 3);
    // Leaving cancel gives it back its plain title, so one zone at a time asks for the release.
    EXPECT_EQ(f.zoneTitles(), (std::vector<std::string>{"Cancel", "Float", "Release to Remove"}));

    // The drag's end leaves no zone frame in the model.
    f.model->finishDrag();
    // The overlay reported these frames during the drag, and an empty rectangle shows that each
    // was taken back.
    EXPECT_EQ(f.model->cancelZoneGlobal(), WorkspaceRect{});
    EXPECT_EQ(f.model->floatZoneGlobal(), WorkspaceRect{});
    EXPECT_EQ(f.model->removeZoneGlobal(), WorkspaceRect{});
}

TEST(WorkspaceDropOverlay, AFloatIsRemovedFromThisDeviceAPaneFromTheLayout) {
    Overlay f(twoPanes().floatingTile(pane("w4", {4}), {0.4, 0.4, 0.2, 0.2}));
    f.drag(WorkspaceDrag::Float{"w4"}, {600, 100});
    // A tile that already floats gets no Float zone, so remove moves up to the second place.
    EXPECT_EQ(f.zoneTitles(), (std::vector<std::string>{"Cancel", "Remove from This Device"}));
    ASSERT_TRUE(f.overlay->shown().chip) << "the chip always comes with a float";
    f.drag(WorkspaceDrag::Pane{"w2", std::nullopt}, {900, 400});
    EXPECT_EQ(f.zoneTitles().back(), "Remove from Layout");
}

TEST(WorkspaceDropOverlay, HighlightsTheTargetAndPreviewsAFloatingDrop) {
    Overlay f(twoPanes());
    // A pane over the other pane's centre: its whole frame, "Swap".
    f.drag(WorkspaceDrag::Pane{"w1", std::nullopt}, {900, 400});
    ASSERT_TRUE(f.overlay->shown().target);
    EXPECT_EQ(*f.overlay->shown().target, QRectF(600, 0, 600, 800));
    EXPECT_EQ(f.overlay->shown().targetLabel, "Swap");
    // A tab over the other pane's tab row.
    f.drag(WorkspaceDrag::Pane{"w1", 1}, {900, 20});
    EXPECT_EQ(f.overlay->shown().targetLabel, "Add as Tab");
    // w2 shows a single window and still takes a tab: y = 20 falls into the 48 points at the top
    // of its frame, and only that strip is highlighted.
    EXPECT_EQ(*f.overlay->shown().target, QRectF(600, 0, 600, 48));

    // A floating drop: the dashed frame where the float would go and the chip saying so, no target.
    f.drag(WorkspaceDrag::Window{listed(4)}, {600, 400}, WorkspacePlacement::floating);
    EXPECT_FALSE(f.overlay->shown().target);
    ASSERT_TRUE(f.overlay->shown().floatPreview);
    // The preview is centred on the pointer.
    EXPECT_EQ(f.overlay->shown().floatPreview->center(), QPointF(600, 400));
    EXPECT_EQ(f.overlay->shown().chip, "Floating · Circle to switch");
    // Over the cancel zone the preview goes; the chip stays.
    f.model->moveDrag(f.centreOfZone(0), 2);
    EXPECT_FALSE(f.overlay->shown().floatPreview);
    EXPECT_TRUE(f.overlay->shown().chip);
    f.model->finishDrag();
    EXPECT_FALSE(f.overlay->shown().chip);
}

// How bright the overlay draws the point at `angle` (radians clockwise from the top) on the ring's track
// about `centre`.
int ringBrightness(const QImage& shot, QPointF centre, double angle) {
    // The radius runs along the middle of the stroke, half a line width inside the outer edge, so
    // rounding to whole pixels still lands on the track.
    const double r = PlacementRing::kDiameter / 2 - PlacementRing::kLineWidth / 2;
    // Sine goes to x and cosine is subtracted from y because y grows downwards: angle 0 is the top
    // and a quarter turn is the right-hand side. qGray gives 0 for black up to 255 for white.
    return qGray(shot.pixel(int(std::lround(centre.x() + r * std::sin(angle))), int(std::lround(centre.y() - r * std::cos(angle)))));
}

TEST(WorkspaceDropOverlay, TheRingAboveThePointerFillsAsTheCircleGoesRoundAndItsSymbolFollowsTheSwitch) {
    Overlay f(twoPanes());
    // With reduced motion the ring takes its value at once, so the exact comparison with the
    // model's progress below needs no waiting for an animation.
    f.overlay->reduceMotion = [] { return true; };
    f.drag(WorkspaceDrag::Pane{"w1", std::nullopt}, {200, 200});
    EXPECT_FALSE(f.overlay->shown().ring) << "no ring before the circle shows progress";
    testing::Strokes part;
    // 1.6 pi is 0.8 of a turn, enough to show progress but short of the switch.
    part.arc(40, 1.6 * std::numbers::pi);
    for (const auto& s : part.samples) f.model->moveDrag({s.x, s.y}, 100 + s.t);
    const double progress = f.model->placementSwitchProgress();
    ASSERT_GT(progress, 0);
    // The upper bound leaves an unfilled stretch wide enough to sample.
    ASSERT_LT(progress, 0.9);
    ASSERT_TRUE(f.overlay->shown().ring);
    // 64 points above the pointer.
    const auto last = part.samples.back();
    EXPECT_NEAR(f.overlay->shown().ring->x(), last.x, 1e-9);
    EXPECT_NEAR(f.overlay->shown().ring->y(), last.y - 64, 1e-9);
    EXPECT_TRUE(f.overlay->ring().toFloating());
    EXPECT_DOUBLE_EQ(f.overlay->ring().shownProgress(), progress);
    // The white arc runs clockwise from the top as far as the progress and no further.
    const QImage shot = f.overlay->grab().toImage();
    const QPointF centre = *f.overlay->shown().ring;
    EXPECT_GT(ringBrightness(shot, centre, 0.05), 200);
    EXPECT_GT(ringBrightness(shot, centre, 2 * std::numbers::pi * progress * 0.8), 200);
    // The dark sample lies halfway between the arc's end and the top. With a progress of 0.8, the
    // bright sample above is at 0.64 of the turn and this one at 0.9.
    EXPECT_LT(ringBrightness(shot, centre, 2 * std::numbers::pi * (progress + 1) / 2), 150);

    // The circle completed: the drag floats, and once the next circle (after a pause) shows progress the
    // ring's symbol is the pane's.
    testing::Strokes rest = part;
    rest.arc(40, 1.4 * std::numbers::pi);
    // The count is taken before the pause, so k + 1 == switched picks the last sample of the
    // second arc. By then the stroke has made 1.6 pi + 1.4 pi, one and a half turns.
    const size_t switched = rest.samples.size();
    rest.pause(0.5).arc(40, 1.6 * std::numbers::pi);
    for (size_t k = part.samples.size(); k < rest.samples.size(); ++k) {
        f.model->moveDrag({rest.samples[k].x, rest.samples[k].y}, 100 + rest.samples[k].t);
        if (k + 1 == switched) {
            ASSERT_EQ(f.model->drag()->placement, WorkspacePlacement::floating);
        }
    }
    // The third arc is again 0.8 of a turn, so it shows progress without switching back.
    ASSERT_EQ(f.model->drag()->placement, WorkspacePlacement::floating);
    ASSERT_TRUE(f.overlay->shown().ring);
    EXPECT_FALSE(f.overlay->ring().toFloating());
    f.model->finishDrag();
    EXPECT_FALSE(f.overlay->shown().ring);
}

TEST(WorkspaceDropOverlay, TheFirstDragThatMayFloatShowsTheTipUntilItEnds) {
    Overlay f(twoPanes());
    f.drag(WorkspaceDrag::Pane{"w1", std::nullopt}, {900, 400});
    ASSERT_TRUE(f.overlay->shown().tip);
    // The flag is stored while the tip is still up, not when the drag ends. The fallback is false,
    // so true can only come from a stored value.
    EXPECT_TRUE(f.defaults.boolean("workspace.circleTipShown", false));
    f.model->finishDrag();
    EXPECT_FALSE(f.overlay->shown().tip);
    // The same drag again now finds the flag set: the chip returns without the tip.
    f.drag(WorkspaceDrag::Pane{"w1", std::nullopt}, {900, 400});
    EXPECT_TRUE(f.overlay->shown().chip);
    EXPECT_FALSE(f.overlay->shown().tip);
}

TEST(WorkspaceDropOverlay, TheDropKeyNamesTheTargetUnderThePointer) {
    Overlay f(twoPanes());
    f.drag(WorkspaceDrag::Pane{"w1", std::nullopt}, {900, 400});
    const std::string overPane = f.overlay->lastKey();
    // rfind with position 0 tests for a prefix, so the rest of the key stays open. The space after
    // w2 keeps an ID such as w20 from matching.
    EXPECT_EQ(overPane.rfind("replace w2 ", 0), 0u) << overPane;
    f.model->moveDrag({900, 20}, 2);
    EXPECT_EQ(f.overlay->lastKey().rfind("tab w2 ", 0), 0u) << f.overlay->lastKey();
    f.model->moveDrag(f.centreOfZone(0), 3);
    EXPECT_EQ(f.overlay->lastKey(), "cancel");
    f.model->finishDrag();
    EXPECT_EQ(f.overlay->lastKey(), "");
}

}  // namespace
}  // namespace velkora
