/*
 * Turns a workspace layout into a JSON record and back. Writing walks the split tree and the tiles
 * in visit order, and the text form is refused when a number is not finite. Reading, from text or
 * from parsed JSON, ends in one routine that takes tiles, floats and then the tree through a
 * shared reader. A value of the wrong JSON type marks that reader bad and the whole record is
 * rejected, whereas entries that are too long, too many or unusable are mostly just left out. The
 * layout is normalized last, once all parts are in, because that step reconciles the tree, the
 * floats and the tile table.
 */
#include "workspace/layout/WorkspaceLayoutRecord.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/DepthBoundedJSON.h"

namespace velkora {

namespace {

using Json = nlohmann::json;

// Entries past these counts are ignored on reading, without a type check and without making the
// record bad.
constexpr size_t kMaxTileRecords = 9;
constexpr size_t kMaxTabRecords = 8;
constexpr size_t kMaxFloatRecords = 9;
// The longest text a field keeps: a tile ID and every reference to one, a host's ID, a display's UUID
// and an app's ID. A longer one reads as absent (a source without its host or display as no source).
constexpr size_t kMaxTileIDLength = 64;
constexpr size_t kMaxHostIDLength = 128;
constexpr size_t kMaxDisplayUUIDLength = 128;
constexpr size_t kMaxBundleIDLength = 256;
constexpr int kNodeBudget = 32;

// Shared by tile and tab records. Fields without a value are left out, which the reader treats the
// same as null.
Json sourceFields(const WorkspaceSource& source) {
    Json out = Json::object();
    out["host"] = source.host;
    out["window"] = source.windowID;
    if (source.bundleID) out["bundle"] = *source.bundleID;
    out["follow"] = std::string(rawValue(source.follow));
    if (source.displayUUID) out["displayUUID"] = *source.displayUUID;
    return out;
}

// A pane becomes an object with its tile ID, an empty slot an empty object. Only a split carries
// an axis and children, and `readNode` tells the two apart by them.
Json nodeRecord(const WorkspaceNode& node) {
    Json out = Json::object();
    if (!node.isSplit) {
        if (node.tile) out["tile"] = *node.tile;
        return out;
    }
    out["axis"] = std::string(rawValue(node.axis));
    Json children = Json::array();
    for (const auto& child : node.children) children.push_back(nodeRecord(child));
    out["children"] = std::move(children);
    out["ratios"] = node.ratios;
    return out;
}

Json tileRecord(const WorkspaceTile& tile) {
    // The source's fields lie flat beside the tile's own, so `readTile` can hand the same record
    // to `readSource`.
    Json out = tile.source ? sourceFields(*tile.source) : Json::object();
    out["id"] = tile.id;
    if (!tile.source && tile.emptied) out["emptied"] = true;
    out["rotation"] = tile.rotation.rawValue;
    out["fit"] = std::string(rawValue(tile.fit));
    if (tile.zoom) out["zoom"] = tile.zoom->array();
    if (!tile.tabs.empty()) {
        Json tabs = Json::array();
        for (const auto& tab : tile.tabs) {
            Json record = sourceFields(tab);
            // A tab without a saved view gets none of the three view keys, and their absence is
            // how `readTile` knows there is no view to restore.
            if (auto view = tile.tabViews.find(tab.tabKey()); view != tile.tabViews.end()) {
                record["rotation"] = view->second.rotation.rawValue;
                record["fit"] = std::string(rawValue(view->second.fit));
                if (view->second.zoom) record["zoom"] = view->second.zoom->array();
            }
            tabs.push_back(std::move(record));
        }
        out["tabs"] = std::move(tabs);
    }
    return out;
}

// Walks arrays and object values down to the numbers. The JSON library writes NaN and infinity as
// null, which would read back as a missing value, so `encoded` checks here first.
bool allFinite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& item : value)
            if (!allFinite(item)) return false;
    return true;
}

// Reads the record's keys with their JSON types checked; a wrong type marks the whole record bad.
class Reader {
public:
    // Stays set once set: callers can read several fields in a row and test it once afterwards.
    bool bad = false;

    // A missing key and a null are the same: no value, and no error. The pointer leads into the
    // record, which must outlive it.
    const Json* optional(const Json& object, const char* key) {
        auto found = object.find(key);
        if (found == object.end() || found->is_null()) return nullptr;
        return &*found;
    }
    // Also gives nothing for a proper object when an earlier field already marked the record bad.
    const Json* object(const Json& value) {
        if (!value.is_object()) bad = true;
        return bad ? nullptr : &value;
    }
    std::optional<std::string> string(const Json& object, const char* key) {
        const Json* value = optional(object, key);
        if (!value) return std::nullopt;
        if (!value->is_string()) return fail<std::string>();
        return value->get<std::string>();
    }
    // A text of at most `most` bytes; a longer one reads as absent.
    std::optional<std::string> boundedString(const Json& object, const char* key, size_t most) {
        auto text = string(object, key);
        if (text && text->size() > most) return std::nullopt;
        return text;
    }
    std::optional<int64_t> integer(const Json& object, const char* key) {
        const Json* value = optional(object, key);
        if (!value) return std::nullopt;
        if (value->is_number_integer()) {
            // A larger unsigned value would turn negative in the signed result.
            if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
                return fail<int64_t>();
            return value->get<int64_t>();
        }
        if (value->is_number_float()) {
            const double number = value->get<double>();
            // A whole number written as a float is accepted, 3.0 as 3, while 3.5 is bad. The bound
            // lies below 2^53, where a double still holds each whole number exactly.
            if (std::isfinite(number) && std::floor(number) == number && std::abs(number) < 9.0e15) return int64_t(number);
        }
        return fail<int64_t>();
    }
    std::optional<uint32_t> window(const Json& object, const char* key) {
        auto number = integer(object, key);
        if (!number) return std::nullopt;
        // Outside 0 to 4294967295 the record is bad; a plain cast would wrap around to another
        // window's ID.
        if (*number < 0 || *number > int64_t(std::numeric_limits<uint32_t>::max())) return fail<uint32_t>();
        return uint32_t(*number);
    }
    std::optional<double> number(const Json& object, const char* key) {
        const Json* value = optional(object, key);
        if (!value) return std::nullopt;
        if (!value->is_number()) return fail<double>();
        return value->get<double>();
    }
    std::optional<bool> boolean(const Json& object, const char* key) {
        const Json* value = optional(object, key);
        if (!value) return std::nullopt;
        if (!value->is_boolean()) return fail<bool>();
        return value->get<bool>();
    }
    const Json* array(const Json& object, const char* key) {
        const Json* value = optional(object, key);
        if (value && !value->is_array()) {
            bad = true;
            return nullptr;
        }
        return value;
    }
    // The zoom array: any JSON value is accepted here and judged by the pane zoom's own reader.
    std::optional<WorkspacePaneZoom> zoom(const Json& object) {
        const Json* value = optional(object, "zoom");
        if (!value) return std::nullopt;
        if (!value->is_array()) return fail<WorkspacePaneZoom>();
        for (const auto& item : *value)
            if (!item.is_number()) return fail<WorkspacePaneZoom>();
        // An array of numbers that `parse` turns down gives no zoom but does not spoil the record.
        // An identity zoom becomes none, the form the layout itself stores.
        auto zoom = WorkspacePaneZoom::parse(*value);
        if (zoom && zoom->isIdentity()) return std::nullopt;
        return zoom;
    }

private:
    template <class T>
    std::optional<T> fail() {
        bad = true;
        return std::nullopt;
    }
};

WorkspaceRotation rotationOf(std::optional<int64_t> degrees) {
    if (!degrees) return {};
    // The remainder keeps the sign of the degrees, hence the correction: -90 stays -90 and becomes
    // 270, while 450 becomes 90.
    int64_t value = *degrees % 360;
    if (value < 0) value += 360;
    return {value};
}

// Unknown or missing text falls back to `fit` without marking the record bad.
WorkspaceFit fitOf(const std::optional<std::string>& text) {
    if (text == "fill") return WorkspaceFit::fill;
    if (text == "auto") return WorkspaceFit::automatic;
    return WorkspaceFit::fit;
}

// A source when "host" is present and not empty and "window" is present.
std::optional<WorkspaceSource> readSource(Reader& reader, const Json& record) {
    // All five fields are read before the first return, so a wrong type in any of them is noticed
    // even when the host is missing. An overlong bundle ID only leaves the source without one.
    auto host = reader.boundedString(record, "host", kMaxHostIDLength);
    auto window = reader.window(record, "window");
    auto bundle = reader.boundedString(record, "bundle", kMaxBundleIDLength);
    auto follow = reader.string(record, "follow");
    auto display = reader.string(record, "displayUUID");
    if (!host || host->empty() || !window) return std::nullopt;
    // A display's source without its display would name another one.
    if (display && display->size() > kMaxDisplayUUIDLength) return std::nullopt;
    WorkspaceSource source;
    source.host = *host;
    source.windowID = *window;
    source.bundleID = bundle;
    source.follow = follow == "app" ? WorkspaceSource::Follow::app : WorkspaceSource::Follow::window;
    source.displayUUID = display;
    return source;
}

std::optional<WorkspaceTile> readTile(Reader& reader, const Json& record) {
    if (!reader.object(record)) return std::nullopt;
    const Json* idValue = reader.optional(record, "id");
    // The ID is the one field of a tile whose absence is an error. An empty or overlong ID passes
    // here and is skipped by `readRecord`.
    if (!idValue || !idValue->is_string()) {
        reader.bad = true;
        return std::nullopt;
    }
    WorkspaceTile tile;
    tile.id = idValue->get<std::string>();
    tile.source = readSource(reader, record);
    tile.rotation = rotationOf(reader.integer(record, "rotation"));
    tile.fit = fitOf(reader.string(record, "fit"));
    auto zoom = reader.zoom(record);
    // The zoom is read either way for its type check but kept only with a source; `emptied` is the
    // reverse and holds only without one.
    if (tile.source) tile.zoom = zoom;
    auto emptied = reader.boolean(record, "emptied");
    tile.emptied = !tile.source && emptied.value_or(false);
    const Json* tabs = reader.array(record, "tabs");
    if (!tabs) return tile;
    std::vector<const Json*> entries;
    for (size_t i = 0; i < tabs->size() && i < kMaxTabRecords; ++i) {
        const Json& entry = (*tabs)[i];
        if (!reader.object(entry)) return std::nullopt;
        // A tab record needs its host and window.
        if (!reader.optional(entry, "host") || !reader.optional(entry, "window")) {
            reader.bad = true;
            return std::nullopt;
        }
        entries.push_back(&entry);
    }
    std::vector<WorkspaceSource> list;
    // An entry with an empty or overlong host yields no source and is passed over; the order of
    // the others is kept.
    for (const Json* entry : entries)
        if (auto source = readSource(reader, *entry)) list.push_back(std::move(*source));
    std::vector<std::pair<std::string, WorkspaceTabView>> views;
    for (const Json* entry : entries) {
        auto rotation = reader.integer(*entry, "rotation");
        auto fit = reader.string(*entry, "fit");
        auto tabZoom = reader.zoom(*entry);
        // Tested after the three reads, so the types are checked, and on the keys themselves,
        // since an unusable zoom also reads as none.
        if (!reader.optional(*entry, "rotation") && !reader.optional(*entry, "fit") && !reader.optional(*entry, "zoom"))
            continue;
        auto host = reader.boundedString(*entry, "host", kMaxHostIDLength);
        auto window = reader.window(*entry, "window");
        auto display = reader.string(*entry, "displayUUID");
        if (!host || !window || (display && display->size() > kMaxDisplayUUIDLength)) continue;
        // Spelled to match `tabKey`, with which it is compared below: host h with window 7 gives
        // h#7, and with display D it gives h#D.
        views.emplace_back(*host + "#" + (display ? *display : std::to_string(*window)),
                           WorkspaceTabView{rotationOf(rotation), fitOf(fit), tabZoom});
    }
    if (reader.bad) return std::nullopt;
    // Tabs are kept only when at least two are usable and one equals the shown source in full.
    // Otherwise the tile falls back to its plain source, which keeps the shown content among the
    // tabs.
    const bool keepTabs = list.size() > 1 && tile.source &&
                          std::find(list.begin(), list.end(), *tile.source) != list.end();
    if (!keepTabs) return tile;
    tile.tabs = list;
    const std::string shownKey = tile.source->tabKey();
    for (const auto& entry : views) {
        const std::string& key = entry.first;
        // The shown tab's view is the tile's own rotation, fit and zoom, so a second copy is not
        // stored; a default view says no more than a missing one.
        if (key == shownKey || entry.second.isDefault()) continue;
        if (std::none_of(list.begin(), list.end(), [&key](const WorkspaceSource& tab) { return tab.tabKey() == key; }))
            continue;
        tile.tabViews[key] = entry.second;
    }
    return tile;
}

WorkspaceNode readNode(Reader& reader, const Json& record, int& budget) {
    // One budget is shared by the whole tree. Starting at 32, it lets 31 nodes be read and turns
    // each later one into an empty slot without an error. Nine panes in two-way splits need 9 + 8
    // = 17 nodes.
    if (--budget <= 0) return WorkspaceNode::slot();
    if (!reader.object(record)) return WorkspaceNode::slot();
    auto tile = reader.boundedString(record, "tile", kMaxTileIDLength);
    auto axisText = reader.string(record, "axis");
    std::optional<WorkspaceAxis> axis;
    if (axisText) {
        axis = enumFromRaw<WorkspaceAxis>(*axisText);
        if (!axis) reader.bad = true;
    }
    const Json* children = reader.array(record, "children");
    const Json* ratios = reader.array(record, "ratios");
    std::vector<double> ratioValues;
    if (ratios)
        for (const auto& ratio : *ratios) {
            if (!ratio.is_number()) reader.bad = true;
            else ratioValues.push_back(ratio.get<double>());
        }
    // Without an axis or with no children the node is a slot.
    if (children && !children->empty() && axis) {
        std::vector<WorkspaceNode> nodes;
        for (size_t i = 0; i < children->size() && i < WorkspaceLayout::kMaxTiles; ++i)
            nodes.push_back(readNode(reader, (*children)[i], budget));
        // Ratios count only when there is one for each child read. Ten children with ten ratios
        // give nine nodes, so the ratios are dropped and `split` gets an empty list.
        if (ratioValues.size() != nodes.size()) ratioValues.clear();
        return WorkspaceNode::split(*axis, std::move(nodes), std::move(ratioValues));
    }
    // Children past the budget are not looked at, but children that are read must still be records.
    if (children)
        for (const auto& child : *children)
            if (!child.is_object()) reader.bad = true;
    return WorkspaceNode::slot(tile);
}

std::optional<WorkspaceLayout> readRecord(const Json& record, bool checkSchema) {
    Reader reader;
    if (!record.is_object()) return std::nullopt;
    // The schema must be a whole number for both callers; only stored text also has its value
    // checked.
    auto schema = reader.integer(record, "schema");
    const Json* root = reader.optional(record, "root");
    const Json* tiles = reader.array(record, "tiles");
    if (reader.bad || !schema || !root || !tiles) return std::nullopt;
    if (checkSchema && *schema < 1) return std::nullopt;
    WorkspaceLayout layout;
    for (size_t i = 0; i < tiles->size() && i < kMaxTileRecords; ++i) {
        auto tile = readTile(reader, (*tiles)[i]);
        if (reader.bad) return std::nullopt;
        if (!tile || tile->id.empty() || tile->id.size() > kMaxTileIDLength) continue;
        // When two records share an ID, the later one replaces the earlier.
        layout.tiles[tile->id] = std::move(*tile);
    }
    if (const Json* floats = reader.array(record, "floats")) {
        for (size_t i = 0; i < floats->size() && i < kMaxFloatRecords; ++i) {
            const Json& entry = (*floats)[i];
            if (!reader.object(entry)) return std::nullopt;
            auto tile = reader.string(entry, "tile");
            // Only noted here: an entry with a wrong type or a missing coordinate must still
            // reject the record before an overlong ID merely skips the float.
            const bool tileTooLong = tile && tile->size() > kMaxTileIDLength;
            auto x = reader.number(entry, "x"), y = reader.number(entry, "y");
            auto w = reader.number(entry, "w"), h = reader.number(entry, "h");
            auto tuck = reader.string(entry, "tuck");
            auto offset = reader.number(entry, "offset");
            if (reader.bad || !tile || !x || !y || !w || !h) return std::nullopt;
            // These values have the right type but no usable frame, so the float is left out and
            // the rest of the layout survives.
            if (tileTooLong || !std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*w) || !std::isfinite(*h) ||
                *w <= 0 || *h <= 0)
                continue;
            WorkspaceFloat f{*tile, {*x, *y, *w, *h}, std::nullopt};
            // An unknown edge name leaves the float untucked; a tuck without an offset gets 0.5.
            if (tuck)
                if (auto edge = enumFromRaw<WorkspaceEdge>(*tuck)) f.tuck = WorkspaceFloatTuck{*edge, offset.value_or(0.5)};
            layout.floats.push_back(std::move(f));
        }
    }
    int budget = kNodeBudget;
    layout.root = readNode(reader, *root, budget);
    layout.maximized = reader.boundedString(record, "maximized", kMaxTileIDLength);
    // Catches what the floats, the tree and `maximized` may have marked since the tiles were
    // checked.
    if (reader.bad) return std::nullopt;
    layout.normalize();
    return layout;
}

}  // namespace

nlohmann::json WorkspaceLayoutRecord::make(const WorkspaceLayout& layout) {
    Json record = Json::object();
    // The higher number is written only when there are floats, so a layout without them keeps the
    // record form of schema 3.
    record["schema"] = layout.floats.empty() ? 3 : 4;
    record["root"] = nodeRecord(layout.root);
    Json tiles = Json::array();
    // `visitOrder` skips IDs without a tile, so `at` finds each one. A tile held by neither the
    // tree nor a float is not written.
    for (const auto& id : layout.visitOrder()) tiles.push_back(tileRecord(layout.tiles.at(id)));
    record["tiles"] = std::move(tiles);
    if (layout.maximized) record["maximized"] = *layout.maximized;
    if (!layout.floats.empty()) {
        Json floats = Json::array();
        for (const auto& f : layout.floats) {
            Json entry{{"tile", f.tile}, {"x", f.frame.x}, {"y", f.frame.y}, {"w", f.frame.width}, {"h", f.frame.height}};
            if (f.tuck) {
                entry["tuck"] = std::string(rawValue(f.tuck->edge));
                entry["offset"] = f.tuck->offset;
            }
            floats.push_back(std::move(entry));
        }
        record["floats"] = std::move(floats);
    }
    return record;
}

std::optional<std::string> WorkspaceLayoutRecord::encoded(const WorkspaceLayout& layout) {
    // Objects of nlohmann::json keep their keys sorted, so the text is the same for the same layout.
    const Json record = make(layout);
    if (!allFinite(record)) return std::nullopt;
    return record.dump();
}

std::optional<WorkspaceLayout> WorkspaceLayoutRecord::decodeLayout(std::string_view text) {
    // The depth bound applies during parsing, before the recursive reading of the tree begins.
    const auto record = parseDepthBoundedJSON(text, kMaxStoredDepth);
    if (!record) return std::nullopt;
    return readRecord(*record, true);
}

// For a record that is already parsed: no depth bound is applied here, and a schema below 1 is
// accepted.
std::optional<WorkspaceLayout> WorkspaceLayoutRecord::read(const nlohmann::json& record) {
    return readRecord(record, false);
}

}  // namespace velkora
