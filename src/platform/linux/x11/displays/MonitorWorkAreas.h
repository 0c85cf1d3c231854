#pragma once
// The part of each monitor the window manager leaves windows. With one monitor it is the manager's work
// area on it; with several, the work area is one rectangle for the whole root window and would cut every
// monitor by a panel on any one of them, so each monitor is cut by the space the panels reserve on it
// instead (their partial struts).
#include <optional>
#include <vector>

#include "platform/displays/MonitorListing.h"

namespace velkora {

// What a panel keeps for itself along the root window's edges (_NET_WM_STRUT_PARTIAL): each thickness,
// and the span along that edge, first and last pixel included.
struct ReservedEdges {
    int left = 0, right = 0, top = 0, bottom = 0;
    int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
};

// One usable rectangle per monitor, in the monitors' order; a monitor without any is empty at its corner.
std::vector<PixelRect> monitorWorkAreas(const std::vector<PixelRect>& monitors, const std::optional<PixelRect>& workArea,
                                        const std::vector<ReservedEdges>& reserved, int rootWidth, int rootHeight);

}  // namespace velkora
