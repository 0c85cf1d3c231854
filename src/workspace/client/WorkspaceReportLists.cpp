// What the model keeps of the sender's app list and of the tiles the sender refused.
#include <nlohmann/json.hpp>

#include "workspace/client/WorkspaceListRules.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

// The inventory counts this as an answer even when no apps come with it: the revision moves on and
// the list held so far stays.
void WorkspaceModel::applyAppCatalog(int64_t revision, const std::optional<std::vector<SenderAppItem>>& apps) {
    inventory_.answered(now());
    appRevision_ = revision;
    if (apps) apps_ = inAppListOrder(*apps);
}

// Acts once on each refusal: ids already in duplicateRefusals_ are passed over, so a tile given
// another source while the same refusal is repeated is not emptied a second time.
void WorkspaceModel::emptyDuplicateWindowTiles(const std::map<std::string, std::string>& rejected) {
    auto duplicates = duplicateWindowRejections(rejected);
    std::vector<std::string> refused;
    for (const auto& [id, reason] : duplicates)
        if (auto tile = arranged_.tiles.find(id);
            !duplicateRefusals_.contains(id) && tile != arranged_.tiles.end() && tile->second.source)
            refused.push_back(id);
    // Replaced even when no tile needs emptying, so an id that drops out of the refusals counts as
    // new if it is refused again later.
    duplicateRefusals_ = std::move(duplicates);
    if (refused.empty()) return;
    editLayout([&refused](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        for (const auto& id : refused) {
            auto tile = out.tiles.find(id);
            if (tile == out.tiles.end() || !tile->second.source) continue;
            if (isFloatingTile(id, out.floats)) {
                out = out.removing(id);
                continue;
            }
            // The window another tile shows leaves this one; a pane with other tabs shows the next of them.
            WorkspaceTile& kept = tile->second;
            const WorkspaceSource shown = *kept.source;
            std::erase(kept.tabs, shown);
            kept.tabViews.erase(shown.tabKey());
            if (!kept.tabs.empty()) {
                kept.setSource(kept.tabs.front(), false);
            } else {
                kept.source.reset();
                kept.zoom.reset();
                kept.emptied = true;
            }
            // One remaining tab is not kept as a list: {A, B} showing A becomes a pane with no
            // tabs showing B, while {A, B, C} keeps {B, C} and shows B.
            if (kept.tabs.size() < 2) {
                kept.tabs.clear();
                kept.tabViews.clear();
            }
        }
        return out;
    });
}

}  // namespace velkora
