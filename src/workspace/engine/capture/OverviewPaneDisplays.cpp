/*
 * Each monitor in the listing becomes one display of the overview layout, with its bounds
 * converted to doubles; an empty listing gives an empty list.
 */
#include "workspace/engine/capture/OverviewPaneDisplays.h"

namespace velkora {

std::vector<OverviewPaneLayout::Display> overviewPaneDisplays(const std::vector<MonitorDescription>& monitors) {
    std::vector<OverviewPaneLayout::Display> displays;
    displays.reserve(monitors.size());
    for (const auto& monitor : monitors) {
        const auto& b = monitor.bounds;
        displays.push_back({monitor.displayID, {double(b.x), double(b.y), double(b.width), double(b.height)}});
    }
    return displays;
}

}  // namespace velkora
