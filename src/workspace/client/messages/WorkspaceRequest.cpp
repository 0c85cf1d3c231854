/*
 * Builds the JSON requests for the sender as ordered objects, so keys appear on the wire in the
 * order they are added here. The workspace request first lists the tree's tiles and then the
 * floats, drops those that cannot be composed, and writes one entry for each that remains; focus,
 * watched windows and auto-pan follow. The smaller requests start from their fixed keys and gain
 * the optional ones only when there is something to say. Lists with a bound are cut to it without
 * an error.
 */
#include "workspace/client/messages/WorkspaceRequest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velkora {

namespace {

using Json = nlohmann::ordered_json;

// The request is rebuilt on every send, so its objects are filled in place: each key is appended once,
// in wire order, into room made for all of them.
Json objectWithRoom(size_t keys) {
    Json object(Json::value_t::object);
    // Reserving avoids moving the entries as they are added. The count is only a hint for
    // capacity, and more keys would still fit.
    object.get_ref<Json::object_t&>().reserve(keys);
    return object;
}

// Goes straight to the underlying vector and skips the search for an existing key. A key appended
// twice would therefore appear twice in the JSON. `object` must already be a JSON object.
void append(Json& object, const char* key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

}  // namespace

nlohmann::ordered_json makeWorkspaceRequest(const WorkspaceRequestInputs& in) {
    const WorkspaceLayout& layout = in.layout;
    std::vector<std::string> order = layout.root.tileIDs();
    std::map<std::string, int64_t> layers;  // float tile to its place among the floats sent
    // Floats are numbered from 0 in layout order, and one without a frame takes no number: of a, b
    // and c with no frame for b, a gets 0 and c gets 1.
    if (in.floatsAllowed)
        for (const auto& f : layout.floats) {
            if (!in.frames.count(f.tile)) continue;
            // The right side is evaluated before the left inserts the key, so the first float gets
            // 0 and not 1.
            layers[f.tile] = int64_t(layers.size());
            order.push_back(f.tile);
        }
    auto tiles = Json::array();
    tiles.get_ref<Json::array_t&>().reserve(order.size());
    for (const auto& id : order) {
        auto found = layout.tiles.find(id);
        if (found == layout.tiles.end() || !found->second.source) continue;
        const WorkspaceTile& tile = found->second;
        const WorkspaceSource& source = *tile.source;
        auto frame = in.frames.find(id);
        // A tile is sent only if its source is on this host and it has an area. Negating "greater
        // than 0" also refuses a NaN size, which a test for "0 or less" would let through.
        if (source.host != in.host || source.windowID == WorkspaceSource::kTrackpadID || frame == in.frames.end() ||
            !(frame->second.width > 0) || !(frame->second.height > 0))
            continue;
        std::optional<CatalogDisplayItem> display;
        // Looked up before the entry is built, since a display tile without a known display is
        // left out whole. The switch below relies on it when it reads display->id.
        if (WorkspaceSource::kindOf(source.windowID) == WorkspaceSource::Kind::display) {
            display = in.catalogDisplay ? in.catalogDisplay(source) : std::nullopt;
            if (!display) continue;
        }
        // The most keys an entry can have: 9 common ones, "window" and "gen", "zoom", "view", and
        // "layer", "z" and "lift" for a float make 16.
        Json entry = objectWithRoom(16);
        append(entry, "id", id);
        append(entry, "host", in.host);
        append(entry, "x", frame->second.x);
        append(entry, "y", frame->second.y);
        append(entry, "w", frame->second.width);
        append(entry, "h", frame->second.height);
        append(entry, "follow", source.follow == WorkspaceSource::Follow::app ? "app" : "window");
        append(entry, "rotation", tile.rotation.rawValue);
        append(entry, "fit", std::string(rawValue(tile.fit)));
        switch (WorkspaceSource::kindOf(source.windowID)) {
            case WorkspaceSource::Kind::overview: append(entry, "overview", true); break;
            case WorkspaceSource::Kind::display: append(entry, "display", display->id); break;
            case WorkspaceSource::Kind::window:
                append(entry, "window", source.windowID);
                // The lookups may be unset, and calling an empty std::function throws, so each is
                // tested first. An unset one counts as no answer and the key is left out.
                if (auto generation = in.windowGeneration ? in.windowGeneration(source) : std::nullopt)
                    append(entry, "gen", *generation);
                break;
            // This continues the loop over the tiles, so the entry begun above is discarded.
            case WorkspaceSource::Kind::trackpad: continue;
        }
        if (tile.zoom) append(entry, "zoom", Json::array({tile.zoom->scale, tile.zoom->centerX, tile.zoom->centerY}));
        if (auto epoch = in.viewEpoch ? in.viewEpoch(id) : std::nullopt) append(entry, "view", *epoch);
        // Only floats are in `layers`, so a tile of the tree gets none of these keys, even when
        // its ID is among the lifted.
        if (auto layer = layers.find(id); layer != layers.end()) {
            append(entry, "layer", "float");
            append(entry, "z", layer->second);
            if (in.lifted.count(id)) append(entry, "lift", true);
        }
        tiles.push_back(std::move(entry));
    }
    // Room for "type", "tiles", "focus", "watch" and "autoPan".
    Json request = objectWithRoom(5);
    append(request, "type", "workspaceRequest");
    append(request, "tiles", std::move(tiles));
    if (in.focus) {
        auto focused = layout.tiles.find(*in.focus);
        // A trackpad pane is known only to this receiver, so a focus on it is left out of the
        // request. Any other ID goes as given, whether or not its tile has an entry above.
        const bool trackpad = focused != layout.tiles.end() && focused->second.source &&
                              focused->second.source->windowID == WorkspaceSource::kTrackpadID;
        if (!trackpad) request["focus"] = *in.focus;
    }
    if (!in.watch.empty()) {
        // With 200 watched windows the first 128 are sent, so the order of `watch` decides which
        // ones are reported on.
        const size_t count = std::min(in.watch.size(), WorkspaceRequestInputs::kMaxWatched);
        auto watch = Json::array();
        watch.get_ref<Json::array_t&>().reserve(count);
        for (size_t i = 0; i < count; ++i) {
            Json watched = objectWithRoom(2);
            append(watched, "window", in.watch[i].first);
            append(watched, "gen", in.watch[i].second);
            watch.push_back(std::move(watched));
        }
        request["watch"] = std::move(watch);
    }
    if (in.autoPan) request["autoPan"] = in.autoPan->json();
    return request;
}

namespace {

template <typename T>
std::vector<T> firstOf(const std::vector<T>& items, size_t most) {
    // The smaller of the two counts keeps the end iterator inside the vector: 3 items with a bound
    // of 24 give all 3.
    return {items.begin(), items.begin() + std::ptrdiff_t(std::min(items.size(), most))};
}

}  // namespace

nlohmann::ordered_json makeWindowThumbnailRequest(const WindowThumbnailAsk& ask) {
    // "ids" is sent even when empty, whereas empty icons and displays leave their keys out.
    nlohmann::ordered_json request{{"type", "windowThumbnailRequest"},
                                   {"ids", firstOf(ask.ids, WindowThumbnailAsk::kMaxIds)},
                                   {"max", ask.max}};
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
    // Raising is the default, so the key is written only to turn it off.
    if (!raise) request["raise"] = false;
    return request;
}

}  // namespace velkora
