// Windows and displays dropped or floated while this computer mirrors one of the sender's monitors: the
// drop target under the pointer on the mirrored desktop's picture, and the layout the drop starts Window
// view with (the mirrored monitor's pane and what was dropped beside it or floating over it), over the
// real model with settings in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DragWorkspace.h"
#include "support/CatalogMonitor.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
// Named, since the tests of this folder are compiled together.
namespace mirror_drops_test {

using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;
using Drop = WorkspaceWindowDrop;
using Ids = std::vector<std::string>;

// Builds a monitor for the catalog that Mirroring::open sends. The tests then drag, drop or float
// windows over the mirrored desktop and read the resulting layout back from the settings. The ID
// becomes the last digit of the UUID, so it has to be a single digit for the UUID to keep its
// length.
CatalogDisplayItem monitor(uint32_t id, std::string name, double x, bool main = false) {
    CatalogDisplayItem display = testing::catalogMonitor(id, name, x, main);
    display.displayUUID = "00000000-0000-0000-0000-00000000000" + std::to_string(id);
    return display;
}

// The second monitor starts at x 1920, where the first one, mirrored at 1920 wide, ends.
const std::vector<CatalogDisplayItem> kTwoMonitors{monitor(1, "DP-1", 0, true), monitor(2, "HDMI-1", 1920)};

// Displays are dragged and placed as catalog windows, so they take the same calls as real windows.
CatalogWindowItem displayEntry(const CatalogDisplayItem& display) { return CatalogWindowItem::forDisplay(display); }

// The desktop picture of the mirrored monitor, 1600 x 900 at (100, 50) of the window.
constexpr WorkspaceRect kDesktop{100, 50, 1600, 900};

// Turns fractions of the picture into window coordinates: (0.95, 0.5) becomes x 100 + 1520 = 1620
// and y 50 + 450 = 500.
WorkspacePoint onDesktop(double x, double y) { return {kDesktop.x + x * kDesktop.width, kDesktop.y + y * kDesktop.height}; }

// Puts the model into the state before a drop: connected, mirroring, outside Window view and with
// a stored layout. Settings that a test wants read at the start, and `mirrored`, are set before
// open().
struct Mirroring : DragWorkspace {
    int windowModeAsked = 0;
    bool mirrored = true;

    // The receiver mirrors monitor 1 of sender "A", which stored `layout` for it.
    void open(const WorkspaceLayout& layout, std::vector<CatalogDisplayItem> displays = kTwoMonitors) {
        model.mirroring = [this] { return mirrored; };
        model.mirrorChoice = [] {
            MirrorDisplayEntry entry;
            entry.uuid = "U";
            entry.logicalWidth = 1920;
            entry.logicalHeight = 1080;
            // This ID ties the choice to the first monitor of the catalog; the uuid above matches
            // none of the catalog's.
            entry.displayID = 1;
            return std::optional(entry);
        };
        model.requestWindowMode = [this] {
            ++windowModeAsked;
            return true;
        };
        // The key ends in the sender's ID, and the layout is written before "A" connects, so that
        // it is there when the connection asks for it.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model.useSettings(defaults);
        post({WorkspaceEvent::Features{{"window", "windowFloat"}}});
        post({WorkspaceEvent::Connected{"A"}});
        // The sender reports that Window view is off, so a drop has to ask for it, which
        // windowModeAsked counts.
        post({WorkspaceEvent::Mode{false}});
        WorkspaceCatalogMessage catalog;
        // Window 11 is 400 x 800, a shape clearly unlike the desktop's, which the float test
        // relies on.
        catalog.windows = {listedWindow(10), listedWindow(11, "app.two", 400, 800)};
        catalog.displays = std::move(displays);
        post({WorkspaceEvent::Catalog{catalog}});
        model.updateScreenGeometry(kWidth, kHeight, std::nullopt);
        model.setDesktopPictureGlobal(kDesktop);
        // Lets work due within 100 ms run first; `sent` is emptied after that, so it holds just
        // what the test itself causes.
        main.advance(std::chrono::milliseconds(100));
        sent.clear();
    }
    WorkspaceLayout stored() const {
        // Reads the layout from the settings rather than from the model, so the tests check what
        // was really saved. Both optionals are dereferenced, so a readable layout must be stored
        // by then.
        return *WorkspaceLayoutRecord::decodeLayout(*defaults.optionalString("workspace.layout.A"));
    }
    std::optional<Drop> targetAt(const WorkspaceDrag::Item& item, WorkspacePoint at) {
        // A target is resolved for a drag in progress, so one is begun for the question and
        // abandoned afterwards. Nothing is dropped, and the layout stays as it was.
        model.beginDrag(item, WorkspacePlacement::pane, at);
        auto target = model.resolveDropTarget(at, WorkspaceModel::kDropRowUnit);
        model.abandonDrag("test");
        return target;
    }
};

// Tile IDs are "w" and the tile number, which lets tests work out new IDs from nextTile() read
// beforehand.
std::string idOf(int64_t number) { return "w" + std::to_string(number); }

TEST(WorkspaceMirrorDrops, TheMirroredDesktopTakesADropAsItsOnePaneWould) {
    // A placeholder, because the real ID depends on the tile number the model reaches once it is
    // opened.
    const std::string desktopPane = "pane of the mirrored monitor";
    // The same point can mean different things: in the middle a window replaces the pane, but
    // another monitor is put beside it. The top band is 48 of the picture's 900 points high, so
    // the pointer at 0.01, 9 points down, is inside it.
    struct Case {
        const char* name;
        WorkspaceDrag::Item item;
        WorkspacePoint at;
        std::vector<CatalogDisplayItem> displays;
        // The expected target, with the tile "pane of the mirrored monitor" standing for the pane's ID.
        std::optional<Drop> target;
    } cases[] = {
        {"a window near the right edge splits", WorkspaceDrag::Window{listedWindow(10)}, onDesktop(0.95, 0.5), kTwoMonitors,
         Drop{Drop::Split{0, WorkspaceEdge::right, {0.5, 0, 0.5, 1}}}},
        {"a window in the middle replaces", WorkspaceDrag::Window{listedWindow(10)}, onDesktop(0.5, 0.5), kTwoMonitors,
         Drop{Drop::Replace{desktopPane, {0, 0, 1, 1}}}},
        {"a window on the top band joins as a tab", WorkspaceDrag::Window{listedWindow(10)}, onDesktop(0.5, 0.01),
         kTwoMonitors, Drop{Drop::Tab{desktopPane, {0, 0, 1, 48.0 / 900}}}},
        {"another monitor in the middle goes beside it", WorkspaceDrag::Window{displayEntry(kTwoMonitors[1])},
         onDesktop(0.5, 0.5), kTwoMonitors, Drop{Drop::Split{0, WorkspaceEdge::right, {0.5, 0, 0.5, 1}}}},
        {"the mirrored monitor itself is no drop", WorkspaceDrag::Window{displayEntry(kTwoMonitors[0])},
         onDesktop(0.5, 0.5), kTwoMonitors, std::nullopt},
        {"a window outside the picture", WorkspaceDrag::Window{listedWindow(10)}, {kDesktop.x - 1, 300}, kTwoMonitors,
         std::nullopt},
        {"a pane is never dragged here", WorkspaceDrag::Pane{"w1", std::nullopt}, onDesktop(0.5, 0.5), kTwoMonitors,
         std::nullopt},
        {"without a known display the whole desktop", WorkspaceDrag::Window{listedWindow(10)}, onDesktop(0.95, 0.5), {},
         Drop{Drop::Replace{WorkspaceModel::kDesktopTile, {0, 0, 1, 1}}}},
    };
    for (const auto& c : cases) {
        Mirroring f;
        f.open(paneRow({paneOf("w1", {10})}), c.displays);
        // The table is const, so the placeholder is filled in on a copy.
        std::optional<Drop> expected = c.target;
        // The mirrored monitor's pane takes the next tile number.
        if (expected)
            std::visit([&](auto& d) {
                // Split has no `tile` member, so the check at compile time leaves it out and the
                // lambda still compiles for each kind of drop.
                if constexpr (requires { d.tile; })
                    if (d.tile == desktopPane) d.tile = idOf(f.model.nextTile());
            }, expected->value);
        const auto found = f.targetAt(c.item, c.at);
        // Compared before anything is dereferenced; the cases without a target end at the line
        // after.
        ASSERT_EQ(found.has_value(), expected.has_value()) << c.name;
        if (!found) continue;
        EXPECT_EQ(found->value.index(), expected->value.index()) << c.name;
        // The preview is calculated in floating point, for instance 48 / 900 for the tab band, so
        // it is compared with a small tolerance.
        EXPECT_NEAR(found->preview().x, expected->preview().x, 1e-9) << c.name;
        EXPECT_NEAR(found->preview().width, expected->preview().width, 1e-9) << c.name;
        EXPECT_NEAR(found->preview().height, expected->preview().height, 1e-9) << c.name;
        if (auto* replace = std::get_if<Drop::Replace>(&found->value)) {
            EXPECT_EQ(replace->tile, std::get<Drop::Replace>(expected->value).tile) << c.name;
        }
    }
}

TEST(WorkspaceMirrorDrops, AWindowDroppedBesideTheMirroredMonitorStartsWindowViewWithBoth) {
    Mirroring f;
    // The stored layout shows window 11 and the drop brings window 10, so the old and new layouts
    // cannot be confused.
    const WorkspaceLayout before = paneRow({paneOf("w1", {11})});
    f.open(before);
    const int64_t first = f.model.nextTile();
    // The drag starts in the middle, where a drop would replace the pane, and ends at the right
    // edge. The split below shows that the last position decides.
    f.model.beginDrag(WorkspaceDrag::Window{listedWindow(10)}, std::nullopt, onDesktop(0.5, 0.5));
    f.model.moveDrag(onDesktop(0.95, 0.5), f.media);
    EXPECT_TRUE(f.model.finishDrag());
    EXPECT_EQ(f.windowModeAsked, 1);
    EXPECT_FALSE(f.model.drag());

    const WorkspaceLayout stored = f.stored();
    // Window view starts with a new layout: the mirrored monitor's pane takes the first free
    // number and the window the next. The stored pane w1 is not carried over.
    ASSERT_EQ(stored.root.tileIDs(), (Ids{idOf(first), idOf(first + 1)}));
    EXPECT_EQ(stored.tiles.size(), 2u);
    // A pane showing a display holds an ID made by displayWindowID, which is how it is told from a
    // pane showing a window.
    EXPECT_EQ(stored.tiles.at(idOf(first)).source->windowID, WorkspaceSource::displayWindowID(1));
    EXPECT_EQ(stored.tiles.at(idOf(first + 1)).source->windowID, 10u);
    EXPECT_EQ(f.model.nextTile(), first + 2);
    // One undo step gives the layout from before back.
    ASSERT_EQ(f.model.history().past.size(), 1u);
    // The layout from before is kept whole in the history, with its old tile and window 11, and
    // not just as a list of IDs.
    EXPECT_EQ(f.model.history().past.back().root.tileIDs(), Ids{"w1"});
    EXPECT_EQ(f.model.history().past.back().tiles.at("w1").source->windowID, 11u);
}

TEST(WorkspaceMirrorDrops, ASecondMonitorDroppedOnTheMirroredOneTakesItsRightHalf) {
    Mirroring f;
    f.open(WorkspaceLayout{});
    const int64_t first = f.model.nextTile();
    // Passes the split straight to the model without a drag. While mirroring, the placement is
    // carried out at once and returns true.
    EXPECT_TRUE(f.model.placeWindowAtTarget(displayEntry(kTwoMonitors[1]),
                                            Drop{Drop::Split{0, WorkspaceEdge::right, {0.5, 0, 0.5, 1}}}));
    const WorkspaceLayout stored = f.stored();
    ASSERT_EQ(stored.root.tileIDs(), (Ids{idOf(first), idOf(first + 1)}));
    EXPECT_EQ(stored.tiles.at(idOf(first + 1)).source->windowID, WorkspaceSource::displayWindowID(2));
    EXPECT_FALSE(stored.tiles.at(idOf(first + 1)).source->bundleID) << "a display has no app";
    EXPECT_EQ(f.windowModeAsked, 1);
}

TEST(WorkspaceMirrorDrops, AWindowFloatedWhileMirroringFloatsOverTheMirroredMonitor) {
    Mirroring f;
    f.open(WorkspaceLayout{});
    ASSERT_TRUE(f.model.floatsAvailable());
    const int64_t first = f.model.nextTile();
    // No position is given, so the model chooses the frame itself.
    f.model.floatWindow(listedWindow(11, "app.two", 400, 800), std::nullopt);
    const WorkspaceLayout stored = f.stored();
    // The mirrored monitor is the tiled pane and the window is kept apart in `floats`, so it lies
    // over the monitor without taking space from it.
    EXPECT_EQ(stored.root.tileIDs(), Ids{idOf(first)});
    EXPECT_EQ(stored.tiles.at(idOf(first)).source->windowID, WorkspaceSource::displayWindowID(1));
    ASSERT_EQ(floatTileIDs(stored.floats), Ids{idOf(first + 1)});
    // Its frame keeps the window's shape on the desktop's picture: half as wide as tall.
    const WorkspaceRect frame = stored.floats.front().frame;
    // Frames are fractions of the picture, so they are scaled to points before the shape is
    // compared: 400 / 800 = 0.5. A frame 0.8 high is 720 points and would have to be 0.225 wide,
    // which is 360 points.
    EXPECT_NEAR(frame.width * kDesktop.width / (frame.height * kDesktop.height), 0.5, 1e-6);
    EXPECT_EQ(f.model.nextTile(), first + 2);
    EXPECT_EQ(f.windowModeAsked, 1);
}

TEST(WorkspaceMirrorDrops, FloatingNeedsAMirroredMonitorTheCatalogLists) {
    struct Case {
        const char* name;
        bool mirroring;
        std::vector<CatalogDisplayItem> displays;
        bool available;
    } cases[] = {
        {"mirroring a listed monitor", true, kTwoMonitors, true},
        {"mirroring while the catalog lists no monitor", true, {}, false},
        {"extending", false, kTwoMonitors, false},
    };
    for (const auto& c : cases) {
        Mirroring f;
        // Set before open(), so that the model sees the right mode from its first event on.
        f.mirrored = c.mirroring;
        f.open(WorkspaceLayout{}, c.displays);
        EXPECT_EQ(f.model.floatsAvailable(), c.available) << c.name;
        // Called in each case, even where floating is not available: the call must then do
        // nothing, and above all not ask for Window view.
        f.model.floatWindow(listedWindow(10), std::nullopt);
        EXPECT_EQ(f.windowModeAsked, c.available ? 1 : 0) << c.name;
    }
}

TEST(WorkspaceMirrorDrops, WithFloatAsTheDefaultAPickedWindowFloatsOverTheMirroredMonitor) {
    Mirroring f;
    // Written before open() hands the settings to the model, so that the default is in place when
    // the layout is loaded.
    f.defaults.setString("workspace.defaultPlacement", "float");
    f.open(WorkspaceLayout{});
    const int64_t first = f.model.nextTile();
    f.model.placePickedWindow(listedWindow(10));
    // The first number goes to the mirrored monitor's pane even though the user picked only a
    // window, so the float gets the second.
    EXPECT_EQ(floatTileIDs(f.stored().floats), Ids{idOf(first + 1)});
    EXPECT_EQ(f.windowModeAsked, 1);
}

TEST(WorkspaceMirrorDrops, WithFloatAsTheDefaultAWindowDraggedOverTheMirroredDesktopFloatsOverItsPane) {
    Mirroring f;
    f.defaults.setString("workspace.defaultPlacement", "float");
    f.open(WorkspaceLayout{});
    // Outside Window view the overlay's picture is the desktop's.
    f.model.setPictureGlobal(kDesktop);
    const int64_t first = f.model.nextTile();
    // No placement is named here, so the drag takes the default from the settings, which the next
    // check confirms.
    f.model.beginDrag(WorkspaceDrag::Window{listedWindow(10)}, std::nullopt, onDesktop(0.5, 0.5));
    ASSERT_EQ(f.model.drag()->placement, WorkspacePlacement::floating);
    f.model.moveDrag(onDesktop(0.3, 0.4), f.media);
    EXPECT_TRUE(f.model.finishDrag());
    const WorkspaceLayout stored = f.stored();
    EXPECT_EQ(stored.root.tileIDs(), Ids{idOf(first)});
    ASSERT_EQ(floatTileIDs(stored.floats), Ids{idOf(first + 1)});
    EXPECT_EQ(stored.tiles.at(idOf(first + 1)).source->windowID, 10u);
    const WorkspaceRect frame = stored.floats.front().frame;
    // The frame's centre is its x plus half its width. The tolerance of 0.02 is 32 points on a
    // picture 1600 points wide.
    EXPECT_NEAR(frame.x + frame.width / 2, 0.3, 0.02) << "centred where it was let go";
    EXPECT_EQ(f.windowModeAsked, 1);
}

}  // namespace mirror_drops_test
}  // namespace velkora
