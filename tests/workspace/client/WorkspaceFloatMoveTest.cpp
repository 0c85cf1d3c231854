// A float moved by a person's pointer (grabbed, moved on a settable media clock, let go) over two panes
// side by side in a 1200 x 800 picture: where it lands, what the sender is told on the way, the circle
// that turns the move into docking and back, and what is left when docking ends without a dock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "../CircleStrokes.h"
#include "DragWorkspace.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::DragWorkspace;
using testing::paneOf;
using testing::Strokes;
using Ids = std::vector<std::string>;

const std::vector<CatalogWindowItem> kFloatListed{testing::listedWindow(1), testing::listedWindow(2), testing::listedWindow(3)};

// w1 and w2 side by side, w3 floating over w2.
WorkspaceLayout withFloat() { return testing::paneRow({paneOf("w1", {1}), paneOf("w2", {2})}).floatingTile(paneOf("w3", {3}), {0.5, 0.5, 0.25, 0.25}); }

std::optional<WorkspaceRect> floatFrame(const DragWorkspace& f) {
    auto found = floatForTile("w3", f.model.saved().floats);
    if (!found) return std::nullopt;
    return found->frame;
}

bool logs(const DragWorkspace& f, const std::string& line) {
    return std::find(f.logged.begin(), f.logged.end(), line) != f.logged.end();
}

size_t requestsSent(const DragWorkspace& f) {
    size_t count = 0;
    for (const auto& message : f.sent) count += message.value("type", "") == "workspaceRequest";
    return count;
}

// Three turns of a circle of radius 40 drawn from (x, y).
Strokes circleFrom(double x, double y) {
    Strokes strokes;
    strokes.x = x;
    strokes.y = y;
    strokes.samples = {{x, y, 0}};
    strokes.arc(40, 3 * std::numbers::pi);
    return strokes;
}

// Plays the strokes into the float's move, the media clock following the samples from `base` on.
void playMove(DragWorkspace& f, const Strokes& strokes, double base) {
    for (const auto& s : strokes.samples) {
        f.media = base + s.t;
        f.model.moveFloat({s.x, s.y}, f.media);
    }
}

TEST(WorkspaceFloatMove, AFloatFollowsThePointerAndLandsWhereLetGoAsOneUndoStep) {
    // The stored frame as the 1200 x 800 canvas fits it: x 0.583..., y 0.5, 160 x 200 points.
    struct Case {
        const char* name;
        WorkspacePoint to;
        std::function<WorkspacePoint(const WorkspaceRect& from)> landed;
    } cases[] = {
        {"over the picture", {940, 660}, [](const WorkspaceRect& r) { return WorkspacePoint{r.x + 0.2, r.y + 0.2}; }},
        {"past the right edge: kept on the screen", {1500, 500}, [](const WorkspaceRect& r) { return WorkspacePoint{1 - r.width, r.y}; }},
        {"above the top: kept below the top's margin of 30", {700, 0}, [](const WorkspaceRect& r) { return WorkspacePoint{r.x, 30.0 / 800}; }},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(withFloat(), kFloatListed);
        const size_t steps = f.model.history().past.size();
        const WorkspaceRect from = *floatFrame(f);
        f.model.grabFloat("w3", {700, 500}, 100);
        EXPECT_EQ(f.model.floatGesture(), "w3") << c.name;
        f.model.moveFloat({(700 + c.to.x) / 2, (500 + c.to.y) / 2}, 100.1);
        f.model.moveFloat(c.to, 100.2);
        EXPECT_FALSE(f.model.drag()) << c.name << ": a move is no drag";
        // The sender follows within 33 ms, while the pointer still moves.
        f.main.advance(40ms);
        EXPECT_EQ(requestsSent(f), 1u) << c.name;
        EXPECT_TRUE(f.model.finishFloatMove()) << c.name;
        ASSERT_TRUE(floatFrame(f)) << c.name;
        const WorkspacePoint landed = c.landed(from);
        EXPECT_NEAR(floatFrame(f)->x, landed.x, 1e-9) << c.name;
        EXPECT_NEAR(floatFrame(f)->y, landed.y, 1e-9) << c.name;
        EXPECT_EQ(floatFrame(f)->width, from.width) << c.name;
        EXPECT_FALSE(f.model.floatGesture()) << c.name;
        EXPECT_EQ(f.tree(), (Ids{"w1", "w2"})) << c.name;
        EXPECT_EQ(f.model.history().past.size(), steps + 1) << c.name;
        f.model.undoLayout();
        EXPECT_EQ(floatFrame(f), from) << c.name;
    }
    // Grabbed and let go where it was grabbed: nothing to step back to.
    DragWorkspace f;
    f.start(withFloat(), kFloatListed);
    const size_t steps = f.model.history().past.size();
    const auto from = floatFrame(f);
    f.model.grabFloat("w3", {700, 500}, 100);
    EXPECT_FALSE(f.model.finishFloatMove());
    EXPECT_EQ(floatFrame(f), from);
    EXPECT_EQ(f.model.history().past.size(), steps);
}

TEST(WorkspaceFloatMove, AFloatMovedUnderAnotherStaysUnderIt) {
    // w3 over w2, then w4 over both.
    WorkspaceLayout layout = withFloat().floatingTile(paneOf("w4", {4}), {0.55, 0.55, 0.25, 0.25});
    std::vector<CatalogWindowItem> listed = kFloatListed;
    listed.push_back(testing::listedWindow(4));
    DragWorkspace f;
    f.start(layout, listed);
    ASSERT_EQ(floatTileIDs(f.model.saved().floats), (Ids{"w3", "w4"}));
    const WorkspaceRect from = *floatFrame(f);
    f.model.grabFloat("w3", {700, 500}, 100);
    f.model.moveFloat({760, 540}, 100.1);
    // On the way and once let go, the other float stays on top.
    EXPECT_EQ(floatTileIDs(f.model.saved().floats), (Ids{"w3", "w4"}));
    EXPECT_TRUE(f.model.finishFloatMove());
    EXPECT_EQ(floatTileIDs(f.model.saved().floats), (Ids{"w3", "w4"}));
    EXPECT_EQ(floatTileIDs(f.model.layout().floats), (Ids{"w3", "w4"}));
    EXPECT_NE(floatFrame(f), from);
}

TEST(WorkspaceFloatMove, ACircleTurnsTheMoveIntoDockingAndASecondOneBack) {
    {
        // Docked at the left pane's edge from where it was grabbed: the dock is the one step back.
        DragWorkspace f;
        f.start(withFloat(), kFloatListed);
        const size_t steps = f.model.history().past.size();
        const auto from = floatFrame(f);
        f.model.grabFloat("w3", {700, 500}, 100);
        playMove(f, circleFrom(700, 500), 100);
        ASSERT_TRUE(f.model.drag());
        EXPECT_EQ(f.model.drag()->item, WorkspaceDrag::Item{WorkspaceDrag::Float{"w3"}});
        EXPECT_EQ(f.model.dockingFloat(), "w3");
        EXPECT_TRUE(logs(f, "drag: placement pane float w3"));
        f.model.moveFloat({30, 400}, 110);
        EXPECT_TRUE(f.model.finishFloatMove());
        EXPECT_TRUE(f.model.layout().floats.empty());
        EXPECT_EQ(f.tree(), (Ids{"w3", "w1", "w2"}));
        EXPECT_FALSE(f.model.drag() || f.model.dockingFloat() || f.model.floatGesture() || f.model.floatMove());
        EXPECT_EQ(f.model.history().past.size(), steps + 1);
        f.model.undoLayout();
        EXPECT_EQ(floatFrame(f), from);
    }
    {
        // Circled twice: moving again, it lands where it is let go.
        DragWorkspace f;
        f.start(withFloat(), kFloatListed);
        const WorkspaceRect from = *floatFrame(f);
        f.model.grabFloat("w3", {700, 500}, 100);
        playMove(f, circleFrom(700, 500), 100);
        ASSERT_TRUE(f.model.dockingFloat());
        playMove(f, circleFrom(700, 500), 110);
        EXPECT_FALSE(f.model.drag());
        EXPECT_FALSE(f.model.dockingFloat());
        f.model.moveFloat({820, 580}, 120);
        EXPECT_TRUE(f.model.finishFloatMove());
        ASSERT_TRUE(floatFrame(f));
        EXPECT_NEAR(floatFrame(f)->x, from.x + 0.1, 1e-9);
        EXPECT_NEAR(floatFrame(f)->y, from.y + 0.1, 1e-9);
    }
}

TEST(WorkspaceFloatMove, DockingEndedWithoutADockPutsTheFloatBackWhereItWasGrabbed) {
    struct Case {
        const char* name;
        std::function<void(DragWorkspace&)> end;
        const char* logged;
    } cases[] = {
        {"let go over the cancel zone",
         [](DragWorkspace& f) {
             f.model.setDropZones({500, 700, 200, 50}, {}, {});
             f.model.moveFloat({600, 720}, 110);
             EXPECT_FALSE(f.model.finishFloatMove());
         },
         "drag: cancelled float w3"},
        {"the sender locked", [](DragWorkspace& f) { f.model.abandonDrag("macLocked"); },
         "drag: abandoned (macLocked) item=float w3 docking=w3 float=w3"},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(withFloat(), kFloatListed);
        const size_t steps = f.model.history().past.size();
        const auto from = floatFrame(f);
        f.model.grabFloat("w3", {700, 500}, 100);
        f.model.moveFloat({820, 580}, 100.1);
        playMove(f, circleFrom(820, 580), 100.2);
        ASSERT_TRUE(f.model.dockingFloat()) << c.name;
        c.end(f);
        EXPECT_TRUE(logs(f, c.logged)) << c.name;
        EXPECT_EQ(floatFrame(f), from) << c.name;
        EXPECT_EQ(f.tree(), (Ids{"w1", "w2"})) << c.name;
        EXPECT_FALSE(f.model.drag() || f.model.dockingFloat() || f.model.floatGesture() || f.model.floatMove()) << c.name;
        EXPECT_EQ(f.model.history().past.size(), steps) << c.name;
    }
}

}  // namespace
}  // namespace velkora
