/*
 * Checks how a pane's panned zoom outlives new requests for the same tile. A camera, kept by tile
 * ID, holds the generation, the zoom asked for, the rotation, the fit and the zoom applied.
 * Recording fills the cameras, applying draws them into the tiles, and carrying decides which of
 * them a new request keeps.
 */
#include <gtest/gtest.h>

#include "workspace/engine/input/PaneCameras.h"

namespace velkora {
namespace {

WorkspaceTileAssignment pane(std::string id, uint64_t generation, WorkspacePaneZoom zoom,
                             std::optional<WorkspacePaneZoom> requested = std::nullopt, int64_t rotation = 0) {
    WorkspaceTileAssignment tile;
    tile.tileID = std::move(id);
    tile.assignmentGeneration = generation;
    tile.zoom = zoom;
    tile.requestedZoom = requested;
    tile.rotation = WorkspaceRotation{rotation};
    return tile;
}

const WorkspacePaneZoom kAsked{2, 0.5, 0.5};
const WorkspacePaneZoom kPanned{2, 0.7, 0.5};
const WorkspacePaneZoom kOther{3, 0.2, 0.2};

TEST(PaneCameras, ARequestKeepsThePannedZoomOnlyWhileItAsksForTheSameOfTheSameTile) {
    const PaneCameras cameras{{"w1", PaneCamera{4, kAsked, WorkspaceRotation{0}, WorkspaceFit::fit, kPanned}}};
    struct Case {
        const char* name;
        WorkspaceTileAssignment tile;
        WorkspacePaneZoom zoom;
        std::optional<WorkspacePaneZoom> requested;
        bool kept;
    };
    // A tile asks for its requested zoom if it has one, else for its zoom. A kept camera puts the
    // panned zoom into the tile and the asked one into requestedZoom. A dropped one leaves the
    // asked zoom and no request, as in the rotation case, where kOther with kAsked requested ends
    // as kAsked alone.
    const Case cases[] = {
        {"same zoom asked", pane("w1", 4, kAsked), kPanned, kAsked, true},
        {"same zoom asked, as a request", pane("w1", 4, kOther, kAsked), kPanned, kAsked, true},
        {"another zoom asked", pane("w1", 4, kOther, kOther), kOther, std::nullopt, false},
        {"the rotation changed", pane("w1", 4, kOther, kAsked, 90), kAsked, std::nullopt, false},
        {"a new generation, nothing requested", pane("w1", 5, kOther), kOther, std::nullopt, false},
        {"another tile", pane("w2", 4, kAsked), kAsked, std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::vector<WorkspaceTileAssignment> tiles{c.tile};
        const auto kept = carryPaneCameras(tiles, cameras);
        EXPECT_EQ(tiles[0].zoom, c.zoom) << c.name;
        EXPECT_EQ(tiles[0].requestedZoom, c.requested) << c.name;
        EXPECT_EQ(kept.contains(c.tile.tileID), c.kept) << c.name;
        EXPECT_LE(kept.size(), 1u) << c.name;
    }
}

TEST(PaneCameras, PannedZoomsAreRecordedAndDrawnIntoTheirTiles) {
    std::vector<WorkspaceTileAssignment> tiles{pane("w1", 4, kAsked), pane("w2", 1, kAsked)};
    PaneCameras cameras{{"w1", PaneCamera{4, kOther, WorkspaceRotation{0}, WorkspaceFit::fit, kOther}}};
    // Each pair is the zoom asked for, then the one applied. The camera of w1 has the tile's
    // generation, so only its applied zoom changes.
    recordPaneCameras(cameras, {{"w1", {kAsked, kPanned}}, {"gone", {kAsked, kPanned}}}, tiles);
    ASSERT_EQ(cameras.size(), 1u) << "a tile that went is not recorded";
    EXPECT_EQ(cameras.at("w1").requested, kOther) << "the same camera keeps what was asked";
    EXPECT_EQ(cameras.at("w1").applied, kPanned);

    // With no camera to start from, the first of the pair becomes the requested zoom.
    cameras = {};
    recordPaneCameras(cameras, {{"w1", {kAsked, kPanned}}}, tiles);
    EXPECT_TRUE(applyPaneCameras(tiles, cameras));
    EXPECT_EQ(tiles[0].zoom, kPanned);
    EXPECT_EQ(tiles[0].requestedZoom, kAsked);
    EXPECT_EQ(tiles[1].zoom, kAsked);
    EXPECT_FALSE(applyPaneCameras(tiles, cameras)) << "already drawn";
    tiles[0].assignmentGeneration = 5;
    // Put back so that the zoom differs from the camera's; otherwise the false below could also
    // mean that it was already drawn.
    tiles[0].zoom = kAsked;
    EXPECT_FALSE(applyPaneCameras(tiles, cameras)) << "another generation's camera";
}

}  // namespace
}  // namespace velkora
