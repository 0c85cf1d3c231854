#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/engine/capture/TilePacing.h"

namespace velkora {
namespace {

WorkspaceTileAssignment pane(const std::string& id, WorkspaceRect rect = {0, 0, 0.5, 0.5}) {
    WorkspaceTileAssignment tile;
    tile.tileID = id;
    tile.rect = rect;
    return tile;
}

TEST(TilePacing, EachTilesRateFromItsRoleTheTileCountAndWhatCoversIt) {
    WorkspaceTileAssignment floating = pane("f");
    floating.isFloat = true;
    struct Case {
        const char* name;
        WorkspaceTileAssignment tile;
        std::optional<std::string> active;
        std::map<std::string, double> coverage;
        bool visible;
        int64_t fps;
        size_t tiles;
        int64_t expected;
    };
    const std::vector<Case> cases{
        {"three panes at 60", pane("a"), std::nullopt, {}, true, 60, 3, 30},
        {"four panes at 60", pane("a"), std::nullopt, {}, true, 60, 4, 15},
        {"seven panes at 60", pane("a"), std::nullopt, {}, true, 60, 7, 10},
        {"two tiles at 24", pane("a"), std::nullopt, {}, true, 24, 2, 24},
        {"a float among eight", floating, std::nullopt, {}, true, 60, 8, 15},
        {"a float at 12 frames", floating, std::nullopt, {}, true, 12, 8, 12},
        {"the active tile among eight", pane("a"), "a", {}, true, 60, 8, 60},
        {"a pane 95% under floats", pane("a"), std::nullopt, {{"a", 0.95}}, true, 60, 3, 2},
        {"the same pane while active", pane("a"), "a", {{"a", 0.95}}, true, 60, 3, 60},
        {"a pane 89% under floats", pane("a"), std::nullopt, {{"a", 0.89}}, true, 60, 3, 30},
        {"a lone tile", pane("a"), std::nullopt, {}, true, 60, 1, 60},
        {"a lone tile offscreen", pane("a"), std::nullopt, {}, false, 60, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tileFrameRate(c.tile, c.active, c.coverage, c.visible, c.fps, c.tiles), c.expected) << c.name;
}

TEST(TilePacing, TheWorkspaceBeatIsItsFastestDrawnTile) {
    auto lifted = pane("l");
    lifted.isLifted = true;
    const std::vector<WorkspaceTileAssignment> four{pane("a"), pane("b"), pane("c"), pane("d")};
    struct Case {
        const char* name;
        std::vector<WorkspaceTileAssignment> tiles;
        std::optional<std::string> active;
        std::map<std::string, std::string> states;
        int64_t fps, expected;
    };
    const std::vector<Case> cases{
        {"four panes at 60", four, std::nullopt, {}, 60, 15},
        {"one of them with the keyboard", four, "c", {}, 60, 60},
        {"the keyboard's tile offscreen", four, "c", {{"c", "offscreen"}}, 60, 15},
        {"every tile offscreen", {pane("a"), pane("b")}, std::nullopt, {{"a", "offscreen"}, {"b", "offscreen"}}, 60, 60},
        {"no tiles", {}, std::nullopt, {}, 30, 30},
        {"a lifted tile with the keyboard", {pane("a"), pane("b"), pane("c"), pane("d"), lifted}, "l", {}, 60, 15},
        {"a slow stream", four, std::nullopt, {}, 10, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaceBeatRate(c.tiles, c.active, c.states, c.fps), c.expected) << c.name;
}

TEST(TilePacing, FloatCoverageOfThePanes) {
    auto over = pane("f", {0.5, 0, 0.5, 1});
    over.isFloat = true;
    auto lifted = pane("l", {0, 0, 0.5, 1});
    lifted.isFloat = true;
    lifted.isLifted = true;
    const auto coverage = floatCoverage({pane("left", {0, 0, 0.5, 1}), pane("whole", {0, 0, 1, 1}), over, lifted});
    EXPECT_EQ(coverage, (std::map<std::string, double>{{"left", 0}, {"whole", 0.5}})) << "lifted floats hide nothing";
    EXPECT_TRUE(floatCoverage({pane("a")}).empty());
}

}  // namespace
}  // namespace velkora
