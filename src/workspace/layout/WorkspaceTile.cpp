/*
 * Holds the view handling of a tile: reading and writing it, and swapping it when the tile changes
 * source. The tile's own rotation, fit and zoom belong to the source on show, while tabViews keeps
 * the views of other tabs under their tab keys. Reading is all or nothing, so one unreadable tab
 * or saved view rejects the whole tile.
 */
#include "workspace/layout/WorkspaceTile.h"

#include <set>

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {

// The view fields every tile and tab view share; none when the rotation key is missing or the fit or a
// present zoom is unreadable.
std::optional<WorkspaceTabView> readView(const nlohmann::json& value) {
    const auto* rotation = wire::member(value, "rotation");
    auto fit = wire::readEnum<WorkspaceFit>(value, "fit");
    if (!rotation || !fit) return std::nullopt;
    WorkspaceTabView view{WorkspaceRotation::read(*rotation), *fit, std::nullopt};
    // A null zoom reads like an absent one.
    if (const auto* zoom = wire::member(value, "zoom"); zoom && !zoom->is_null()) {
        view.zoom = WorkspacePaneZoom::read(*zoom);
        if (!view.zoom) return std::nullopt;
    }
    return view;
}

void writeView(nlohmann::ordered_json& out, const WorkspaceTabView& view) {
    out["rotation"] = view.rotation.rawValue;
    out["fit"] = std::string(rawValue(view.fit));
    if (view.zoom) out["zoom"] = view.zoom->json();
}

}  // namespace

// An identity zoom counts as no zoom, so setSource does not store a view for it.
bool WorkspaceTabView::isDefault() const {
    return rotation.rawValue == 0 && fit == WorkspaceFit::fit && (!zoom || zoom->isIdentity());
}

std::optional<WorkspaceTabView> WorkspaceTabView::read(const nlohmann::json& value) { return readView(value); }

nlohmann::ordered_json WorkspaceTabView::json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    writeView(out, *this);
    return out;
}

// Moving from tab A to tab B stores A's live view under A's key if keepView is set, then shows B's
// saved view or a default one. With the same tab key, or no source before, the live view stays.
// The tabs list must be up to date before the call, because the last step drops saved views of
// tabs not in it.
void WorkspaceTile::setSource(const WorkspaceSource& next, bool keepView) {
    if (source) {
        const std::string oldKey = source->tabKey(), newKey = next.tabKey();
        if (oldKey != newKey) {
            if (keepView) {
                // This must come before rotation, fit and zoom are overwritten below. A default
                // view is erased instead of stored, so an older entry cannot come back later.
                if (auto live = liveView(); live.isDefault()) tabViews.erase(oldKey);
                else tabViews[oldKey] = live;
            }
            WorkspaceTabView shown;
            if (auto saved = tabViews.find(newKey); saved != tabViews.end()) {
                shown = saved->second;
                // The entry is taken out because the view is now live on the tile, which would
                // make the stored copy stale.
                tabViews.erase(saved);
            }
            rotation = shown.rotation;
            fit = shown.fit;
            zoom = shown.zoom;
        }
    }
    source = next;
    std::set<std::string> keys;
    for (const auto& tab : tabs) keys.insert(tab.tabKey());
    std::erase_if(tabViews, [&](const auto& entry) { return !keys.contains(entry.first); });
}

std::optional<WorkspaceTile> WorkspaceTile::read(const nlohmann::json& value) {
    auto id = wire::readString(value, "id");
    auto view = readView(value);
    const auto* tabs = wire::member(value, "tabs");
    const auto* tabViews = wire::member(value, "tabViews");
    auto emptied = wire::member(value, "emptied");
    if (!id || !view || !tabs || !tabs->is_array() || !tabViews || !tabViews->is_object() || !emptied ||
        !emptied->is_boolean())
        return std::nullopt;
    WorkspaceTile tile{*id, std::nullopt, view->rotation, view->fit, view->zoom, {}, {}, emptied->get<bool>()};
    // A tile may have no source, but a source that is present must be readable.
    if (const auto* source = wire::member(value, "source"); source && !source->is_null()) {
        tile.source = WorkspaceSource::read(*source);
        if (!tile.source) return std::nullopt;
    }
    for (const auto& entry : *tabs) {
        auto tab = WorkspaceSource::read(entry);
        if (!tab) return std::nullopt;
        tile.tabs.push_back(std::move(*tab));
    }
    // Keys are not checked against the tabs here; setSource drops those without a tab.
    for (const auto& [key, entry] : tabViews->items()) {
        auto saved = WorkspaceTabView::read(entry);
        if (!saved) return std::nullopt;
        tile.tabViews.emplace(key, std::move(*saved));
    }
    return tile;
}

// tabs, tabViews and emptied are written even when empty or false, because read refuses a tile
// without them.
nlohmann::ordered_json WorkspaceTile::json() const {
    nlohmann::ordered_json out{{"id", id}};
    if (source) out["source"] = source->json();
    writeView(out, liveView());
    auto tabList = nlohmann::ordered_json::array();
    for (const auto& tab : tabs) tabList.push_back(tab.json());
    out["tabs"] = std::move(tabList);
    auto saved = nlohmann::ordered_json::object();
    for (const auto& [key, view] : tabViews) saved[key] = view.json();
    out["tabViews"] = std::move(saved);
    out["emptied"] = emptied;
    return out;
}

// Counts the other tabs whose centre lies left of x, which is the index the moved tab has once it
// is taken out and put back. With centres 50, 150, 250, moving tab 0 to x 160 passes only 150 and
// gives 1. A centre equal to x does not count as passed, and a position out of range comes back
// unchanged.
int tabReorderIndex(int position, const std::vector<double>& centres, double x) {
    if (position < 0 || static_cast<size_t>(position) >= centres.size()) return position;
    int before = 0;
    for (size_t i = 0; i < centres.size(); ++i)
        if (static_cast<int>(i) != position && centres[i] < x) ++before;
    return before;
}

}  // namespace velkora
