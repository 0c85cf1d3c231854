/*
 * Narrows a catalog's displays to the one a mirror choice means, or to those that get a tile,
 * working on copies and keeping no state. The tile list rests on the overview's map: the listed
 * displays become descriptions, OverviewDisplayLayout arranges them, and each resulting root is
 * looked up again by ID in the list that was passed in.
 */
#include "workspace/client/catalog/CatalogDisplays.h"

#include <algorithm>

#include "foundation/WireJSON.h"

namespace velkora {


std::optional<CatalogDisplayItem> mirroredCatalogDisplay(const std::vector<CatalogDisplayItem>& displays,
                                                         const std::optional<MirrorDisplayEntry>& choice) {
    if (!choice) return std::nullopt;
    if (choice->displayID) {
        // An ID in the choice is decisive: when no listed display has it the answer is none,
        // without falling back to name and size.
        auto found = std::find_if(displays.begin(), displays.end(),
                                  [&](const CatalogDisplayItem& d) { return d.id == *choice->displayID; });
        if (found == displays.end()) return std::nullopt;
        return *found;
    }
    std::vector<CatalogDisplayItem> candidates;
    for (const auto& display : displays)
        if (display.name == choice->name && display.width == choice->logicalWidth && display.height == choice->logicalHeight)
            candidates.push_back(display);
    if (candidates.size() == 1) return candidates.front();
    std::optional<CatalogDisplayItem> main;
    for (const auto& candidate : candidates) {
        if (candidate.isMain != choice->isMain) continue;
        // A second candidate with the wanted main flag leaves the choice ambiguous. One main and
        // one other twin can be told apart; two twins that are both not main cannot.
        if (main) return std::nullopt;
        main = candidate;
    }
    return main;
}

OverviewDisplayLayout overviewLayout(const std::vector<CatalogDisplayItem>& displays) {
    std::vector<OverviewDisplay> described;
    for (const auto& display : displays) {
        if (display.overview) {
            described.push_back(*display.overview);
            continue;
        }
        if (display.width <= 0 || display.height <= 0) continue;
        OverviewDisplay plain;
        plain.id = display.id;
        plain.name = wire::prefixCharacters(display.name, OverviewDisplay::kMaxNameCharacters);
        plain.frame = {0, 0, double(display.width), double(display.height)};
        plain.isMain = display.isMain;
        plain.isVirtual = display.isVirtual;
        described.push_back(std::move(plain));
    }
    return OverviewDisplayLayout::make(described);
}

std::vector<CatalogDisplayItem> displaysForTiles(const std::vector<CatalogDisplayItem>& displays) {
    std::vector<CatalogDisplayItem> out;
    for (const auto& root : overviewLayout(displays).roots) {
        if (root.isDrox || root.isOwn) continue;
        // The map carries descriptions, so the catalog item is fetched by ID; a root without one
        // is skipped.
        auto item = std::find_if(displays.begin(), displays.end(), [&](const CatalogDisplayItem& d) { return d.id == root.id; });
        if (item != displays.end()) out.push_back(*item);
    }
    return out;
}

}  // namespace velkora
