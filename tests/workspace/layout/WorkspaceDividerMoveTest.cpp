// Moving a divider of the split tree within the panes' minimum sizes, and the presets offered for a
// number of panes.
#include <gtest/gtest.h>

#include <cmath>

#include "workspace/layout/WorkspaceDividerMove.h"
#include "workspace/layout/WorkspacePresetChoices.h"

namespace velkora {
namespace {

WorkspaceNode pair(WorkspaceAxis axis, std::vector<WorkspaceNode> children, std::vector<double> ratios) {
    return WorkspaceNode::split(axis, std::move(children), std::move(ratios));
}

TEST(WorkspaceDividerMove, TheTwoSidesTradeExtentWithinTheirMinimums) {
    using A = WorkspaceAxis;
    const auto s = [](const char* id) { return WorkspaceNode::slot(std::string(id)); };
    const WorkspaceNode sideBySide = pair(A::horizontal, {s("a"), s("b")}, {0.5, 0.5});
    // Stacked rows, the lower one split side by side: its divider lies at path [1].
    const WorkspaceNode nested = pair(A::vertical, {s("a"), pair(A::horizontal, {s("b"), s("c")}, {0.5, 0.5})}, {0.5, 0.5});
    struct Case {
        const char* name;
        WorkspaceNode root;
        WorkspaceDivider divider;
        double width, shift;
        std::vector<int> path;  // where the changed split is
        std::vector<double> ratios;
    } cases[] = {
        {"a plain move", sideBySide, {{}, 0, A::horizontal, {}}, 1000, 0.1, {}, {0.6, 0.4}},
        {"stopped at the left pane's 120 points", sideBySide, {{}, 0, A::horizontal, {}}, 1000, -0.45, {}, {0.12, 0.88}},
        {"stopped at the right pane's 120 points", sideBySide, {{}, 0, A::horizontal, {}}, 1000, 0.45, {}, {0.88, 0.12}},
        {"too narrow for both: halves", sideBySide, {{}, 0, A::horizontal, {}}, 200, 0.2, {}, {0.5, 0.5}},
        {"the other axis moves nothing", sideBySide, {{}, 0, A::vertical, {}}, 1000, 0.1, {}, {0.5, 0.5}},
        {"an index past the split moves nothing", sideBySide, {{}, 1, A::horizontal, {}}, 1000, 0.1, {}, {0.5, 0.5}},
        {"a path past the children moves nothing", nested, {{4}, 0, A::horizontal, {}}, 1000, 0.1, {1}, {0.5, 0.5}},
        // The lower row is the whole width: a shift of 0.1 of the canvas is 0.1 of the row.
        {"a nested split", nested, {{1}, 0, A::horizontal, {}}, 1000, 0.1, {1}, {0.6, 0.4}},
        {"a shift that is not finite moves nothing", sideBySide, {{}, 0, A::horizontal, {}}, 1000, std::nan(""), {}, {0.5, 0.5}},
    };
    for (const auto& c : cases) {
        const WorkspaceNode moved = workspaceMovingDivider(c.root, c.divider, c.width, 600, c.shift);
        const WorkspaceNode* split = &moved;
        for (int child : c.path) split = &split->children.at(size_t(child));
        ASSERT_EQ(split->ratios.size(), 2u) << c.name;
        EXPECT_NEAR(split->ratios[0], c.ratios[0], 1e-9) << c.name;
        EXPECT_NEAR(split->ratios[1], c.ratios[1], 1e-9) << c.name;
    }
}

TEST(WorkspaceDividerMove, AMoveStopsWhereAPaneWouldLoseTheRoomForItsStrip) {
    using A = WorkspaceAxis;
    WorkspaceLayout layout;
    layout.root = pair(A::horizontal, {WorkspaceNode::slot(std::string("w1")), WorkspaceNode::slot(std::string("w2"))}, {0.5, 0.5});
    layout.tiles = {{"w1", WorkspaceTile{}}, {"w2", WorkspaceTile{}}};
    const WorkspaceDivider divider{{}, 0, A::horizontal, {}};
    // A control down the left edge, 380 points wide: the left pane's strip is what lies right of it (grown
    // by 8), at least 60 points wide, so that pane keeps room while it is at least 448 points wide.
    const std::vector<WorkspaceRect> control{{0, 0, 380, 600}};
    struct Case {
        const char* name;
        std::vector<WorkspaceRect> reserved;
        double shift;
        double ratio;
    } cases[] = {
        {"nothing reserved: the whole move", {}, -0.1, 0.4},
        {"a move that keeps the room is whole", control, -0.05, 0.45},
        {"a move past it stops where the room ends", control, -0.1, 0.448},
        {"widening the pane is whole", control, 0.2, 0.7},
        {"a pane without room before may lose more", {{0, 0, 1000, 600}}, -0.1, 0.4},
    };
    for (const auto& c : cases) {
        const WorkspaceLayout moved =
            workspaceLayoutMovingDivider(layout, divider, std::nullopt, std::nullopt, c.reserved, 1000, 600, c.shift);
        ASSERT_EQ(moved.root.ratios.size(), 2u) << c.name;
        EXPECT_NEAR(moved.root.ratios[0], c.ratio, 1e-4) << c.name;
        EXPECT_EQ(moved.tiles, layout.tiles) << c.name;
    }
    // The search keeps to the safe area: one that leaves the left pane no room beside the control before
    // the move has nothing to keep.
    const WorkspaceLayout clipped = workspaceLayoutMovingDivider(layout, divider, std::nullopt, WorkspaceRect{0, 0, 390, 600},
                                                                 control, 1000, 600, -0.1);
    EXPECT_NEAR(clipped.root.ratios[0], 0.4, 1e-9);
}

TEST(WorkspacePresetChoices, ThePresetsThatFitInOfferingOrder) {
    using P = WorkspacePreset;
    const std::vector<P> four{P::single, P::sideBySide, P::stacked, P::primaryPlusTwo, P::threeColumns, P::threeRows, P::grid2x2};
    EXPECT_EQ(workspacePresetsFitting(4), four);
    std::vector<P> five = four;
    five.push_back(P::primaryPlusFour);
    EXPECT_EQ(workspacePresetsFitting(5), five);
    EXPECT_EQ(workspacePresetsFitting(1), std::vector<P>{P::single});
    EXPECT_TRUE(workspacePresetsFitting(0).empty());
    EXPECT_EQ(workspacePresetsFitting(9).size(), 11u);
}

}  // namespace
}  // namespace velkora
