#pragma once
// A 1920 x 1080 monitor as the sender's window catalog lists it, with the description the overview places
// it by: at `x` on the sender's desktop, arranged, of no mirror group.
#include <string>

#include "workspace/client/catalog/CatalogItems.h"

namespace velkora::testing {

inline CatalogDisplayItem catalogMonitor(uint32_t id, const std::string& name, double x, bool main = false,
                                         bool isVirtual = false) {
    CatalogDisplayItem display;
    display.id = id;
    display.name = name;
    display.width = 1920;
    display.height = 1080;
    display.isMain = main;
    display.isVirtual = isVirtual;
    OverviewDisplay overview;
    overview.id = id;
    overview.name = name;
    overview.frame = {x, 0, 1920, 1080};
    overview.isMain = main;
    overview.isVirtual = isVirtual;
    overview.hasArrangement = true;
    display.overview = overview;
    return display;
}

}  // namespace velkora::testing
