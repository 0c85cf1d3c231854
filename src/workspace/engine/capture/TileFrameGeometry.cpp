/*
 * Maps a sample's content rectangle into buffer pixels and into source points, falling back to the
 * whole buffer or to no size when the sample tells too little.
 */
#include "workspace/engine/capture/TileFrameGeometry.h"

namespace velkora {

WorkspaceRect frameContentRect(const WindowFrameInfo& info, const PixelBuffer& buffer) {
    const double W = buffer.width, H = buffer.height;
    const WorkspaceRect whole{0, 0, W, H};
    // Written as !(x > 0) so that a NaN side also selects the whole buffer.
    if (!info.contentRect || !(info.contentRect->width > 0) || !(info.contentRect->height > 0)) return whole;
    const auto& c = *info.contentRect;
    const double scale = info.scaleFactor.value_or(1.0);
    WorkspaceRect candidate{c.x * scale, c.y * scale, c.width * scale, c.height * scale};
    // In a 1600 pixel wide buffer at scale 2, a rectangle 800 wide becomes 1600 and fits; one
    // already 1600 wide would become 3200, so it is taken as pixels.
    if (candidate.maxX() > W + 2 || candidate.maxY() > H + 2) candidate = WorkspaceRect{c.x, c.y, c.width, c.height};
    const auto inside = WorkspaceRect::intersection(candidate, whole);
    if (inside && inside->width >= 1 && inside->height >= 1) return *inside;
    return whole;
}

std::optional<WorkspaceSize> frameSourcePoints(const WindowFrameInfo& info) {
    if (!info.contentRect || !info.contentScale || !(*info.contentScale > 0)) return std::nullopt;
    return WorkspaceSize{info.contentRect->width / *info.contentScale, info.contentRect->height / *info.contentScale};
}

}  // namespace velkora
