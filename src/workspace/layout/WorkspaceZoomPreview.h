#pragma once
// What a pane shows while it is zoomed from this computer before the sender has drawn the zoom: the part
// of the streamed picture inside the pane, moved by an affine map and kept within the pane. Coordinates are
// the canvas's unit ones (the streamed picture's, y downward): a picture point (x, y) is drawn at
// (scaleX x + shearC y + offsetX, shearB x + scaleY y + offsetY). The parts of the pane that floats
// above it cover are left as the picture shows them. Pure value.
#include <optional>
#include <string>
#include <vector>

#include "workspace/layout/TileContentTransform.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

struct WorkspaceZoomPreview {
    std::string tile;
    WorkspaceRect pane;
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0, shearB = 0, shearC = 0;
    std::vector<WorkspaceRect> covered;  // frames of the floats above the pane that overlap it
    bool operator==(const WorkspaceZoomPreview&) const = default;

    // The preview of `tile` in `pane` that moves the picture `drawn` placed (in the points of `canvas`) to
    // where `wanted` places it; none when either places nothing or the canvas is empty. The two differ
    // only in their zoom, so the map scales and shifts.
    static std::optional<WorkspaceZoomPreview> between(const std::string& tile, const WorkspaceRect& pane,
                                                       const TileContentTransform& drawn,
                                                       const TileContentTransform& wanted, WorkspaceSize canvas);
    // Where a picture point is drawn.
    WorkspacePoint map(WorkspacePoint p) const;
};

}  // namespace velkora
