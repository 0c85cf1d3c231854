#pragma once
// How a source picture (a window, a display, the overview of the displays) is placed into a tile of the
// canvas: the tile's rectangle, the picture's size before rotation, a rotation in whole degrees, a fit and
// a pane zoom. Drawing and input mapping both compute from these five fields with the functions below,
// so a canvas point on the drawn picture maps back to the source point drawn there. Pure; no state.
//
// k is the scale from source units to canvas units (base scale times zoom scale); the canvas position of
// a source point p is contentRect's origin + k × rotatedPoint(p).
#include <optional>

#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceView.h"

namespace velkora {

struct TileContentTransform {
    WorkspaceRect tile;
    WorkspaceSize source;
    WorkspaceRotation rotation;
    WorkspaceFit fit = WorkspaceFit::fit;
    WorkspacePaneZoom zoom;
    bool operator==(const TileContentTransform&) const = default;

    // The source's bounding size once rotated.
    WorkspaceSize rotatedSize() const;
    // The scale at which the rotated source fits (`fit`, `auto`) or fills (`fill`) the tile; 0 when the
    // rotated source or the tile has no positive size.
    double baseScale() const;
    double scale() const { return baseScale() * zoom.scale; }
    // Where the rotated, scaled and zoomed picture lies: the zoom centre (clamped to 0...1 here) is the
    // fraction of the picture that sits at the tile's centre.
    WorkspaceRect contentRect() const;

    WorkspacePoint rotatedPoint(WorkspacePoint p) const;    // source to the rotated, unscaled picture
    WorkspacePoint unrotatedPoint(WorkspacePoint p) const;  // its inverse
    // The canvas position of a source point.
    WorkspacePoint canvasPoint(WorkspacePoint p) const;

    // The source point under a canvas point on the visible part of the picture (the content rectangle
    // within the tile, maximum edges excluded); none elsewhere.
    std::optional<WorkspacePoint> visibleSourcePoint(WorkspacePoint p) const;
    // The source point under a canvas point first pulled into the visible part; none only when nothing is
    // visible.
    std::optional<WorkspacePoint> sourcePoint(WorkspacePoint p) const;
    // A canvas displacement in source units (scaled back and turned back, no translation).
    WorkspacePoint sourceDelta(double dx, double dy) const;

    // The pane zoom `factor` times the present one (clamped), keeping the picture point under the canvas
    // point `p` where it is; none when nothing is drawn.
    std::optional<WorkspacePaneZoom> zoomedAbout(WorkspacePoint p, double factor) const;

    // The pane zoom that pans the picture along when the pointer `p` (canvas) is in the tile's edge band
    // and more of the picture lies beyond that edge; none when nothing would move.
    std::optional<WorkspacePaneZoom> autoPannedZoom(WorkspacePoint p) const;

private:
    struct Turn {
        double s, c;
    };
    Turn turn() const;
    std::optional<WorkspaceRect> visibleRect() const;
    std::optional<WorkspacePoint> unscaledSourcePoint(WorkspacePoint p, double k) const;
};

}  // namespace velkora
