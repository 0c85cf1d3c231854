#pragma once
// The camera of each zoomed pane: the zoom the device asked for and the zoom drawn now, for one
// assignment generation, rotation and fit. When the pointer pans a pane along the engine records the zoom
// it moved to; a later request that still asks for the same zoom keeps what the pointer did, anything
// else about the tile starts over from the request.
#include <map>
#include <string>
#include <vector>

#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/WorkspaceEngineRecords.h"
#include "workspace/engine/input/WorkspaceInputTargeting.h"

namespace velkora {

using PaneCameras = std::map<std::string, PaneCamera>;  // by tile ID

// Settles the zoom of each of a request's new assignments against the cameras so far and answers the
// cameras that still hold: a matching camera's zooms become the tile's; without one a requested zoom
// applies at once.
PaneCameras carryPaneCameras(std::vector<WorkspaceTileAssignment>& tiles, const PaneCameras& cameras);

// Stores the zooms the pointer panned tiles to (tile ID to requested and applied zoom); a camera of the
// same generation, rotation and fit keeps its requested zoom.
void recordPaneCameras(PaneCameras& cameras, const std::map<std::string, WorkspaceInputTargeting::FollowedZoom>& panned,
                       const std::vector<WorkspaceTileAssignment>& tiles);

// Draws the cameras' zooms into the tiles they still belong to; true when a tile changed.
bool applyPaneCameras(std::vector<WorkspaceTileAssignment>& tiles, const PaneCameras& cameras);

}  // namespace velkora
