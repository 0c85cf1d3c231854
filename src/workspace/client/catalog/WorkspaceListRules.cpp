/*
 * Small rules without state that filter refusals by their reason, merge reported epochs into a map
 * the caller holds, and sort apps.
 */
#include "workspace/client/catalog/WorkspaceListRules.h"

#include <algorithm>

namespace velkora {

std::map<std::string, std::string> duplicateWindowRejections(const std::map<std::string, std::string>& rejected) {
    std::map<std::string, std::string> out;
    for (const auto& [tile, reason] : rejected)
        if (reason == "duplicateWindow") out.emplace(tile, reason);
    return out;
}

void mergeComposedViewEpochs(std::map<std::string, int64_t>& composed, const std::map<std::string, int64_t>& reported) {
    for (const auto& [tile, epoch] : reported) {
        // A tile not held yet takes the reported epoch as it is. Otherwise the larger wins: 7 held
        // and 5 reported stays 7. Tiles absent from the report are kept.
        auto [held, added] = composed.emplace(tile, epoch);
        if (!added) held->second = std::max(held->second, epoch);
    }
}

std::vector<SenderAppItem> inAppListOrder(std::vector<SenderAppItem> apps) {
    std::stable_sort(apps.begin(), apps.end(), &SenderAppItem::sortsBefore);
    return apps;
}

}  // namespace velkora
