#pragma once
// The overview of a host's displays in one tile's pane: the displays that have an area, their union and
// the transform that maps the union into the pane with the tile's fit and zoom (rotation 0). Display
// bounds and points are in the host's display coordinates (points); the pane is in canvas units.
// Pure; each operation that moves the view returns a new layout.
#include <cstdint>
#include <optional>
#include <vector>

#include "workspace/layout/TileContentTransform.h"

namespace velkora {

struct OverviewPaneLayout {
    struct Display {
        uint32_t id = 0;
        WorkspaceRect bounds;
        bool operator==(const Display&) const = default;
    };

    std::vector<Display> displays;  // only those with a positive width and height, in the order given
    WorkspaceRect pane;
    std::optional<WorkspaceRect> unionRect;  // none without displays
    TileContentTransform transform;
    bool operator==(const OverviewPaneLayout&) const = default;

    // `zoom` is kept as passed: callers pass a clamped one.
    static OverviewPaneLayout make(const std::vector<Display>& displays, WorkspaceFit fit, const WorkspaceRect& pane,
                                   const WorkspacePaneZoom& zoom);

    bool containsPoint(WorkspacePoint p) const;
    // `p` pulled onto the nearest display (far edges 0.001 inside; the earlier display on a tie).
    std::optional<WorkspacePoint> nearestPoint(WorkspacePoint p) const;
    WorkspacePoint pointAtPaneCentre() const;
    // The same overview with its zoom centred on `p`.
    OverviewPaneLayout centred(WorkspacePoint p) const;
    // Panned so that `p` stays at least 12 % of the pane's smaller side inside the pane, without showing
    // more empty space than needed; the same layout when nothing needs to move.
    OverviewPaneLayout following(WorkspacePoint p) const;

private:
    WorkspacePoint canvasPosition(WorkspacePoint p) const;
};

}  // namespace velkora
