#pragma once
// The displays an overview tile shows, taken from this computer's monitor listing: each monitor's display
// ID and its bounds in the global display space (points, the primary monitor at the origin), in the
// listing's order. The overview layout drops those without an area.
#include <vector>

#include "platform/displays/MonitorListing.h"
#include "workspace/layout/OverviewPaneLayout.h"

namespace velkora {

std::vector<OverviewPaneLayout::Display> overviewPaneDisplays(const std::vector<MonitorDescription>& monitors);

}  // namespace velkora
