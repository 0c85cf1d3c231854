#include "workspace/layout/WorkspaceZoomPreview.h"

namespace velkora {

std::optional<WorkspaceZoomPreview> WorkspaceZoomPreview::between(const std::string& tile, const WorkspaceRect& pane,
                                                                  const TileContentTransform& drawn,
                                                                  const TileContentTransform& wanted, WorkspaceSize canvas) {
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    const WorkspaceRect from = drawn.contentRect(), to = wanted.contentRect();
    if (!(from.width > 0) || !(from.height > 0) || !(to.width > 0) || !(to.height > 0)) return std::nullopt;
    // The turned picture's bounds take the same turn at either zoom: mapping one onto the other maps
    // every point of the picture.
    WorkspaceZoomPreview preview{.tile = tile, .pane = pane};
    preview.scaleX = to.width / from.width;
    preview.scaleY = to.height / from.height;
    preview.offsetX = (to.x - from.x * preview.scaleX) / canvas.width;
    preview.offsetY = (to.y - from.y * preview.scaleY) / canvas.height;
    return preview;
}

WorkspacePoint WorkspaceZoomPreview::map(WorkspacePoint p) const {
    return {scaleX * p.x + shearC * p.y + offsetX, shearB * p.x + scaleY * p.y + offsetY};
}

}  // namespace velkora
