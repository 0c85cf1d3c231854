#pragma once
// Choosing among the sender's displays as its catalog lists them: the one a mirror choice names, and the
// ones the overview gives a place of their own. Pure values.
#include <optional>
#include <vector>

#include "wire/StreamStateMessages.h"
#include "workspace/client/catalog/CatalogItems.h"

namespace velkora {

// The display `choice` mirrors: by its display ID when it carries one; else the one display of its name
// and logical size, several such told apart by the main flag. None when that leaves no single display.
std::optional<CatalogDisplayItem> mirroredCatalogDisplay(const std::vector<CatalogDisplayItem>& displays,
                                                         const std::optional<MirrorDisplayEntry>& choice);

// The overview's map of the listed displays: each by the sender's description of it; one listed without
// a description but with a size stands at the origin with that size (its ID, name, main and virtual
// flags, nothing else), for the map to place. A display with neither is left out.
OverviewDisplayLayout overviewLayout(const std::vector<CatalogDisplayItem>& displays);

// The displays the overview shows side by side: the first of each mirror group and every display that
// mirrors none, by their top edge, then their left edge, then ID; never this program's own virtual
// displays.
std::vector<CatalogDisplayItem> displaysForTiles(const std::vector<CatalogDisplayItem>& displays);

}  // namespace velkora
