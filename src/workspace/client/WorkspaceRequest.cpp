/*
 * Builds JSON messages for the sender: the tiles wanted with their frames, window thumbnails, the
 * app catalog and the focused tile. The functions keep no state and send nothing; they turn their
 * inputs into a message and return it. The tile request first fixes an order, the tiles of the
 * root and then the floats, and then drops entries that have no usable source or frame. Optional
 * values are left out of a message rather than written as null, and the id and watch lists are cut
 * to their limits.
 */
#include "workspace/client/WorkspaceRequest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velkora {

nlohmann::ordered_json makeWorkspaceRequest(const WorkspaceRequestInputs& in) {
    const WorkspaceLayout& layout = in.layout;
    std::vector<std::string> order = layout.root.tileIDs();
    std::map<std::string, int64_t> layers;  // float tile to its place among the floats sent
    if (in.floatsAllowed)
        for (const auto& f : layout.floats) {
            // A float without a frame takes no layer number, as it could not be sent anyway.
            if (!in.frames.count(f.tile)) continue;
            // The right side is evaluated before the new key is inserted, so the first float gets
            // 0 and the next 1. Taking the size after the insertion would start at 1.
            layers[f.tile] = int64_t(layers.size());
            order.push_back(f.tile);
        }
    auto tiles = nlohmann::ordered_json::array();
    for (const auto& id : order) {
        auto found = layout.tiles.find(id);
        if (found == layout.tiles.end() || !found->second.source) continue;
        const WorkspaceTile& tile = found->second;
        const WorkspaceSource& source = *tile.source;
        auto frame = in.frames.find(id);
        // Written as a negated comparison so that a NaN width or height is dropped together with
        // zero and negative ones.
        if (source.host != in.host || source.windowID == WorkspaceSource::kTrackpadID || frame == in.frames.end() ||
            !(frame->second.width > 0) || !(frame->second.height > 0))
            continue;
        nlohmann::ordered_json entry{{"id", id},
                                     {"host", in.host},
                                     {"x", frame->second.x},
                                     {"y", frame->second.y},
                                     {"w", frame->second.width},
                                     {"h", frame->second.height},
                                     {"follow", source.follow == WorkspaceSource::Follow::app ? "app" : "window"},
                                     {"rotation", tile.rotation.rawValue},
                                     {"fit", std::string(rawValue(tile.fit))}};
        switch (WorkspaceSource::kindOf(source.windowID)) {
            case WorkspaceSource::Kind::overview: entry["overview"] = true; break;
            case WorkspaceSource::Kind::display: {
                auto display = in.catalogDisplay ? in.catalogDisplay(source) : std::nullopt;
                // This continue belongs to the loop, not the switch: a display the catalog can't
                // name drops the whole tile, since the entry would not say what to show.
                if (!display) continue;
                entry["display"] = display->id;
                break;
            }
            case WorkspaceSource::Kind::window:
                entry["window"] = source.windowID;
                // Unlike a display, a window whose generation is unknown is still requested, only
                // without "gen". The callback itself may be unset, hence the check before the
                // call.
                if (auto generation = in.windowGeneration ? in.windowGeneration(source) : std::nullopt)
                    entry["gen"] = *generation;
                break;
            case WorkspaceSource::Kind::trackpad: continue;
        }
        if (tile.zoom) entry["zoom"] = nlohmann::ordered_json::array({tile.zoom->scale, tile.zoom->centerX, tile.zoom->centerY});
        if (auto epoch = in.viewEpoch ? in.viewEpoch(id) : std::nullopt) entry["view"] = *epoch;
        if (auto layer = layers.find(id); layer != layers.end()) {
            entry["layer"] = "float";
            entry["z"] = layer->second;
            if (in.lifted.count(id)) entry["lift"] = true;
        }
        tiles.push_back(std::move(entry));
    }
    nlohmann::ordered_json request{{"type", "workspaceRequest"}, {"tiles", std::move(tiles)}};
    if (in.focus) {
        auto focused = layout.tiles.find(*in.focus);
        const bool trackpad = focused != layout.tiles.end() && focused->second.source &&
                              focused->second.source->windowID == WorkspaceSource::kTrackpadID;
        // The trackpad tile is never among the tiles sent, so naming it as the focus would point
        // at nothing in the request. A focus on an id the layout doesn't hold is still passed on.
        if (!trackpad) request["focus"] = *in.focus;
    }
    if (!in.watch.empty()) {
        auto watch = nlohmann::ordered_json::array();
        // Entries past kMaxWatched are dropped from the end, so the order of in.watch decides
        // which windows stay watched.
        for (size_t i = 0; i < in.watch.size() && i < WorkspaceRequestInputs::kMaxWatched; ++i)
            watch.push_back({{"window", in.watch[i].first}, {"gen", in.watch[i].second}});
        request["watch"] = std::move(watch);
    }
    if (in.autoPan) request["autoPan"] = in.autoPan->json();
    return request;
}

namespace {

template <typename T>
std::vector<T> firstOf(const std::vector<T>& items, size_t most) {
    // The min keeps the end iterator inside the list: with 3 items and a limit of 8 it copies 3,
    // with 10 items it copies the first 8.
    return {items.begin(), items.begin() + std::ptrdiff_t(std::min(items.size(), most))};
}

}  // namespace

nlohmann::ordered_json makeWindowThumbnailRequest(const WindowThumbnailAsk& ask) {
    nlohmann::ordered_json request{{"type", "windowThumbnailRequest"},
                                   {"ids", firstOf(ask.ids, WindowThumbnailAsk::kMaxIds)},
                                   {"max", ask.max}};
    // "ids" is present even when empty, while icons and displays appear only when something is
    // asked for.
    if (!ask.icons.empty()) request["icons"] = firstOf(ask.icons, WindowThumbnailAsk::kMaxIcons);
    if (!ask.displays.empty()) request["displays"] = firstOf(ask.displays, WindowThumbnailAsk::kMaxDisplays);
    if (ask.detail) request["detail"] = ask.detail->encode();
    return request;
}

nlohmann::ordered_json makeAppCatalogRequest(std::optional<int64_t> revision) {
    nlohmann::ordered_json request{{"type", "appCatalogRequest"}};
    if (revision) request["rev"] = *revision;
    return request;
}

nlohmann::ordered_json makeWorkspaceFocus(const std::optional<std::string>& tile, bool raise) {
    nlohmann::ordered_json request{{"type", "workspaceFocus"}};
    if (tile) request["tile"] = *tile;
    // Only false is written, so a message without "raise" stands for raising.
    if (!raise) request["raise"] = false;
    return request;
}

}  // namespace velkora
