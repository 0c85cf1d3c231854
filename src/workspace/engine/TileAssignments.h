#pragma once
// What the device's "workspaceRequest" tiles become on this computer: one assignment per accepted tile
// (its rectangle in the canvas, the window, display or overview it shows, how it is shown, and the
// assignment generation that stays while the tile keeps its source) and a reason word for every refused
// tile. At most nine tiles are accepted, only windows the latest listing holds in the generation the
// device saw, only displays this computer has, and panes never overlap. Pure values.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "workspace/catalog/WindowCatalog.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceSource.h"
#include "workspace/layout/WorkspaceView.h"

namespace velkora {

struct WorkspaceTileAssignment {
    static constexpr uint32_t kPseudoWindowBit = 0x80000000u;  // overview and display tiles
    std::string tileID;
    WorkspaceRect rect;  // in the unit canvas, clamped
    uint32_t windowID = 0;  // the overview: kPseudoWindowBit; a display: kPseudoWindowBit | display
    uint64_t windowGeneration = 0;
    int32_t pid = 0;
    std::string bundleID;
    WorkspaceSource::Follow follow = WorkspaceSource::Follow::window;
    WorkspaceRotation rotation;
    WorkspaceFit fit = WorkspaceFit::fit;
    WorkspacePaneZoom zoom;
    std::optional<WorkspacePaneZoom> requestedZoom;
    int64_t viewEpoch = 0;
    uint64_t assignmentGeneration = 0;
    std::optional<uint32_t> displayID;
    bool isOverview = false;
    bool isFloat = false;
    int64_t z = 0;  // floats: 0...18
    bool isLifted = false;
    bool operator==(const WorkspaceTileAssignment&) const = default;

    bool isWindowTile() const { return !isOverview && !displayID; }
};

struct TileAssignmentResult {
    std::vector<WorkspaceTileAssignment> assignments;  // panes in request order, then floats by z
    std::map<std::string, std::string> rejected;       // tile ID to reason
};

struct TileAssignmentInputs {
    const std::map<uint32_t, WindowCatalogEntry>& catalog;
    const std::string& hostID;
    const std::map<std::string, WorkspaceTileAssignment>& previous;  // by tile ID
    double canvasWidth = 0, canvasHeight = 0;
    const std::map<uint32_t, WorkspaceRect>& displays;  // display ID to frame
    bool floatsAllowed = false;
};

inline constexpr size_t kMaxWorkspaceTiles = 9;

// `tiles` is the request's "tiles" value (anything else reads as no tiles); `nextGeneration` is read and
// advanced for every tile whose source is new.
TileAssignmentResult parseTileAssignments(const nlohmann::json& tiles, const TileAssignmentInputs& inputs,
                                          uint64_t& nextGeneration);

// 1 to 32 ASCII letters, digits, "-" or "_".
bool isValidTileID(const std::string& id);

// Panes first in their order, then floats by ascending z (equal z keep their order).
std::vector<WorkspaceTileAssignment> stackingOrder(std::vector<WorkspaceTileAssignment> assignments);

}  // namespace velkora
