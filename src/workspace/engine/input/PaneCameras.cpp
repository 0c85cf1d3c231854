#include "workspace/engine/input/PaneCameras.h"

namespace velkora {

namespace {
const WorkspacePaneZoom& askedZoom(const WorkspaceTileAssignment& tile) { return tile.requestedZoom ? *tile.requestedZoom : tile.zoom; }
}  // namespace

PaneCameras carryPaneCameras(std::vector<WorkspaceTileAssignment>& tiles, const PaneCameras& cameras) {
    PaneCameras kept;
    for (auto& tile : tiles) {
        const auto old = cameras.find(tile.tileID);
        const bool matches = old != cameras.end() && old->second.generation == tile.assignmentGeneration &&
                             old->second.rotation == tile.rotation && old->second.fit == tile.fit &&
                             old->second.requested == askedZoom(tile);
        if (matches) {
            kept.emplace(tile.tileID, old->second);
            tile.zoom = old->second.applied;
            tile.requestedZoom = old->second.requested;
        } else if (tile.requestedZoom) {
            tile.zoom = *tile.requestedZoom;
            tile.requestedZoom.reset();
        }
    }
    return kept;
}

void recordPaneCameras(PaneCameras& cameras, const std::map<std::string, WorkspaceInputTargeting::FollowedZoom>& panned,
                       const std::vector<WorkspaceTileAssignment>& tiles) {
    for (const auto& tile : tiles) {
        const auto moved = panned.find(tile.tileID);
        if (moved == panned.end()) continue;
        PaneCamera camera{tile.assignmentGeneration, moved->second.requested, tile.rotation, tile.fit, moved->second.applied};
        if (const auto old = cameras.find(tile.tileID); old != cameras.end() && old->second.generation == camera.generation &&
                                                        old->second.rotation == camera.rotation && old->second.fit == camera.fit)
            camera.requested = old->second.requested;
        cameras[tile.tileID] = camera;
    }
}

bool applyPaneCameras(std::vector<WorkspaceTileAssignment>& tiles, const PaneCameras& cameras) {
    bool changed = false;
    for (auto& tile : tiles) {
        const auto camera = cameras.find(tile.tileID);
        if (camera == cameras.end() || camera->second.generation != tile.assignmentGeneration) continue;
        if (camera->second.requested != askedZoom(tile) || camera->second.applied == tile.zoom) continue;
        tile.requestedZoom = camera->second.requested;
        tile.zoom = camera->second.applied;
        changed = true;
    }
    return changed;
}

}  // namespace velkora
