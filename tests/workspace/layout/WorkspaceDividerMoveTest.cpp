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
