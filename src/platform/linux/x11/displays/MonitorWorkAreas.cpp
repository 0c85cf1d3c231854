#include "platform/linux/x11/displays/MonitorWorkAreas.h"

#include <algorithm>

namespace velkora {
namespace {

struct Edges {
    int left, top, right, bottom;  // right and bottom exclusive
};

Edges edgesOf(const PixelRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

PixelRect rectOf(const Edges& e) {
    const int width = std::max(e.right - e.left, 0), height = std::max(e.bottom - e.top, 0);
    return {e.left, e.top, width, height};
}

bool overlaps(const PixelRect& a, const PixelRect& b) { return a.width > 0 && a.height > 0 && a.intersects(b); }

}  // namespace

std::vector<PixelRect> monitorWorkAreas(const std::vector<PixelRect>& monitors, const std::optional<PixelRect>& workArea,
                                        const std::vector<ReservedEdges>& reserved, int rootWidth, int rootHeight) {
    std::vector<PixelRect> areas;
    for (const auto& monitor : monitors) {
        Edges usable = edgesOf(monitor);
        if (monitors.size() == 1) {
            if (workArea) {
                const Edges area = edgesOf(*workArea);
                usable = {std::max(usable.left, area.left), std::max(usable.top, area.top), std::min(usable.right, area.right),
                          std::min(usable.bottom, area.bottom)};
            }
        } else {
            for (const auto& r : reserved) {
                const PixelRect top{r.topStartX, 0, r.topEndX - r.topStartX + 1, r.top};
                const PixelRect bottom{r.bottomStartX, rootHeight - r.bottom, r.bottomEndX - r.bottomStartX + 1, r.bottom};
                const PixelRect left{0, r.leftStartY, r.left, r.leftEndY - r.leftStartY + 1};
                const PixelRect right{rootWidth - r.right, r.rightStartY, r.right, r.rightEndY - r.rightStartY + 1};
                if (overlaps(top, monitor)) usable.top = std::max(usable.top, top.y + top.height);
                if (overlaps(bottom, monitor)) usable.bottom = std::min(usable.bottom, bottom.y);
                if (overlaps(left, monitor)) usable.left = std::max(usable.left, left.x + left.width);
                if (overlaps(right, monitor)) usable.right = std::min(usable.right, right.x);
            }
        }
        areas.push_back(rectOf(usable));
    }
    return areas;
}

}  // namespace velkora
