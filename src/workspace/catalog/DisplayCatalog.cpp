#include "workspace/catalog/DisplayCatalog.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/Graphemes.h"

namespace velkora {

std::vector<DisplayCatalogEntry> makeDisplayEntries(const ShareableContentSnapshot& content, const std::set<uint32_t>& programIDs,
                                                    const std::set<uint32_t>& ownIDs) {
    std::vector<DisplayCatalogEntry> entries;
    std::set<uint32_t> seen;
    for (size_t i = 0; i < content.displays.size(); ++i) {
        const MonitorDescription& monitor = content.displays[i];
        if (!seen.insert(monitor.displayID).second) continue;
        DisplayCatalogEntry entry;
        entry.displayID = monitor.displayID;
        auto details = content.displayDetails.find(monitor.displayID);
        const bool named = details != content.displayDetails.end() && !details->second.productName.empty();
        entry.name = named ? details->second.productName : monitor.name;
        if (entry.name.empty()) entry.name = "Display " + std::to_string(monitor.displayID);
        entry.frame = DisplayRect{double(monitor.bounds.x), double(monitor.bounds.y), double(monitor.bounds.width),
                                  double(monitor.bounds.height)};
        entry.isMain = monitor.primary;
        entry.isOwn = ownIDs.count(monitor.displayID) > 0;
        entry.isDrox = entry.isOwn || programIDs.count(monitor.displayID) > 0;
        entry.isVirtual = entry.isDrox;
        // X gives every monitor the same pixels per point.
        entry.scale = 1.0;
        if (details != content.displayDetails.end() && std::isfinite(details->second.refreshHz) && details->second.refreshHz > 0)
            entry.refreshHz = int(std::lround(details->second.refreshHz));
        for (size_t k = 0; k < i; ++k)
            if (content.displays[k].pixels == monitor.pixels && content.displays[k].displayID != monitor.displayID) {
                entry.mirrorOf = content.displays[k].displayID;
                break;
            }
        if (!(entry.isVirtual || entry.isDrox) || entry.isOwn) entry.displayUUID = monitor.persistentID;
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const DisplayCatalogEntry& a, const DisplayCatalogEntry& b) {
        if (a.isMain != b.isMain) return a.isMain;
        return a.displayID < b.displayID;
    });
    return entries;
}

nlohmann::ordered_json displayWireObject(const DisplayCatalogEntry& entry) {
    nlohmann::ordered_json object{{"id", entry.displayID},
                                  {"name", firstGraphemes(entry.name, 80)},
                                  {"w", int64_t(std::round(entry.frame.width))},
                                  {"h", int64_t(std::round(entry.frame.height))},
                                  {"main", entry.isMain},
                                  {"virtual", entry.isVirtual},
                                  {"x", int64_t(std::round(entry.frame.x))},
                                  {"y", int64_t(std::round(entry.frame.y))},
                                  {"drox", entry.isDrox},
                                  {"own", entry.isOwn}};
    if (entry.scale) object["scale"] = *entry.scale;
    if (entry.refreshHz > 0) object["hz"] = entry.refreshHz;
    if (entry.mirrorOf) object["mirrorOf"] = *entry.mirrorOf;
    if (entry.displayUUID) object["uuid"] = *entry.displayUUID;
    return object;
}

}  // namespace velkora
