/*
 * Turns the sender's JSON reports into plain values that can be compared to notice a change.
 * Decoding is lenient: a field that is absent or of the wrong kind leaves a default, and an item
 * without its required keys is dropped while the rest of the message is kept. Lists go through one
 * template that bounds them first and then lets the item type decode each element. The cursor is
 * the exception, since it is refused whole when a coordinate is unusable.
 */
#include "workspace/client/messages/WorkspaceMessages.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"
#include "workspace/client/messages/WorkspaceMessageFields.h"
#include "workspace/client/text/LocalizedText.h"

namespace velkora {
namespace {

// A tile with this window ID takes its own branch in RemoteTileItem::decode.
constexpr uint32_t kOverviewPane = 0x8000'0000u;
constexpr size_t kHostCharacters = 160;
constexpr size_t kTileIDCharacters = 32;

template <class Item>
std::vector<Item> decodedList(const nlohmann::json& message, std::string_view key, size_t limit) {
    // The limit counts elements before decoding, so a refused one is not replaced: of 10 tiles
    // with a limit of 9, a first tile without an ID leaves 8.
    std::vector<Item> items;
    for (const nlohmann::json* element : objectElements(message, key, limit))
        if (auto item = Item::decode(*element)) items.push_back(std::move(*item));
    return items;
}

// Needs no kind check of its own, as find gives end() on a value that is no object. A key holding
// null still gives a pointer.
const nlohmann::json* keyValue(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<WorkspacePaneZoom> zoomField(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = keyValue(object, key);
    return value ? WorkspacePaneZoom::parse(*value) : std::nullopt;
}

}  // namespace

WorkspaceCatalogMessage WorkspaceCatalogMessage::decode(const nlohmann::json& message) {
    WorkspaceCatalogMessage catalog;
    catalog.windows = decodedList<CatalogWindowItem>(message, "windows", kMaxWindows);
    catalog.apps = decodedList<CatalogAppItem>(message, "apps", kMaxApps);
    catalog.installed = decodedList<InstalledAppItem>(message, "installed", kMaxInstalled);
    catalog.displays = decodedList<CatalogDisplayItem>(message, "displays", kMaxDisplays);
    catalog.host = boundedStringField(message, "host", kHostCharacters);
    catalog.sharedWindows = boolField(message, "shared");
    // The mere presence of the key counts, even with null in it. Without the key all three flags
    // stay false.
    if (const nlohmann::json* error = keyValue(message, "error")) {
        // Any error but "starting", of whatever kind, means the windows could not be listed.
        catalog.starting = error->is_string() && error->get_ref<const std::string&>() == "starting";
        catalog.unavailable = !catalog.starting;
        const nlohmann::json* reason = keyValue(message, "reason");
        // The reason matters only once the catalog is unavailable: error "starting" with reason
        // "needsX11Session" sets `starting` alone.
        catalog.needsX11Session =
            catalog.unavailable && reason && reason->is_string() && reason->get_ref<const std::string&>() == "needsX11Session";
    }
    return catalog;
}

// Written out because a defaulted comparison would tell apart two encodings of the same text, such
// as an accented letter as one code point or as two. A field added to the struct must be added
// here too, or a change in it goes unnoticed by this comparison and by that of the whole state
// message.
bool RemoteTileItem::operator==(const RemoteTileItem& other) const {
    return id == other.id && windowID == other.windowID && generation == other.generation && status == other.status &&
           canonicallyEqual(app, other.app) && canonicallyEqual(bundleID, other.bundleID) &&
           canonicallyEqual(title, other.title) && attempt == other.attempt && inStageStrip == other.inStageStrip &&
           isFloat == other.isFloat && restorable == other.restorable &&
           pointerUnreachable == other.pointerUnreachable && keysUnreachable == other.keysUnreachable &&
           noLongerShared == other.noLongerShared && overviewZoom == other.overviewZoom &&
           overviewViewEpoch == other.overviewViewEpoch && followed == other.followed;
}

std::optional<RemoteTileItem> RemoteTileItem::decode(const nlohmann::json& element) {
    auto id = boundedStringField(element, "id", kTileIDCharacters);
    if (!id) return std::nullopt;
    RemoteTileItem tile;
    tile.id = std::move(*id);
    // A window ID that is missing or out of range becomes 0, and so does a negative generation
    // below; neither drops the tile.
    tile.windowID = uint32Field(element, "window").value_or(0);
    tile.generation = uint64_t(nonNegativeIntField(element, "gen").value_or(0));
    // A state word this receiver does not know reads as waiting, the same as no state at all.
    if (auto state = boundedStringField(element, "state", 16))
        tile.status = enumFromRaw<RemoteTileStatus>(*state).value_or(RemoteTileStatus::waiting);
    tile.app = boundedStringField(element, "app", 80).value_or("");
    tile.bundleID = boundedStringField(element, "bundle", 160).value_or("");
    tile.title = boundedStringField(element, "title", 120).value_or("");
    // An attempt of 150 becomes 99 and one of -3 becomes 0.
    tile.attempt = std::clamp<int64_t>(integerField(element, "attempt").value_or(0), 0, 99);
    tile.inStageStrip = boolField(element, "strip");
    // An absent layer compares unequal to the word, so the tile is then no float.
    tile.isFloat = boundedStringField(element, "layer", 16) == "float";
    tile.restorable = boolField(element, "restore");
    tile.pointerUnreachable = boolField(element, "noPointer");
    tile.keysUnreachable = boolField(element, "noKeys");
    // Relies on the status decoded above; "unshared" on a tile in any other state is ignored.
    tile.noLongerShared = tile.status == RemoteTileStatus::closed && boolField(element, "unshared");
    const auto view = integerField(element, "view");
    if (view && *view >= 0 && *view <= 2'147'483'647) tile.overviewViewEpoch = view;
    // The overview pane has only an applied zoom, so it returns here and `followed` stays none.
    if (tile.windowID == kOverviewPane) {
        tile.overviewZoom = zoomField(element, "zoom");
        return tile;
    }
    auto zoom = zoomField(element, "zoom");
    auto asked = zoomField(element, "asked");
    // Both zooms are needed: with only one of them the tile has no followed view, and its rotation
    // and fit are not read.
    if (zoom && asked) {
        WorkspaceFollowedView followed;
        followed.zoom = *zoom;
        followed.asked = *asked;
        followed.rotation = integerField(element, "rotation").value_or(0);
        followed.fit = boundedStringField(element, "fit", 16).value_or("fit");
        followed.viewEpoch = view;
        tile.followed = std::move(followed);
    }
    return tile;
}

bool WorkspaceHeldWindow::matches(const std::vector<WorkspaceHeldWindow>& held, uint32_t window, uint64_t generation) {
    // Both numbers must match: window 42 held in generation 3 does not match window 42 in
    // generation 4.
    return std::any_of(held.begin(), held.end(),
                       [&](const WorkspaceHeldWindow& entry) { return entry.window == window && entry.generation == generation; });
}

// Only strings count as reasons for a rejected tile. Tile IDs are cut to the same length here as
// in the tiles and in `active`, so that they still match one another.
WorkspaceStateMessage WorkspaceStateMessage::decode(const nlohmann::json& message) {
    WorkspaceStateMessage state;
    state.tiles = decodedList<RemoteTileItem>(message, "tiles", kMaxTiles);
    // Tile IDs and reasons are short words; longer ones are cut like every text of the sender.
    for (const auto& [tile, reason] : mapEntries(message, "rejected", kMaxRejected))
        if (reason->is_string())
            state.rejected[firstGraphemes(tile, kTileIDCharacters)] = firstGraphemes(reason->get_ref<const std::string&>(), 32);
    state.host = boundedStringField(message, "host", kHostCharacters);
    state.active = boundedStringField(message, "active", kTileIDCharacters);
    // A missing or unknown word gives noActiveTile, for which isElsewhere is false.
    if (auto focus = boundedStringField(message, "hostFocus", 32))
        state.hostFocus = enumFromRaw<RemoteHostFocus>(*focus).value_or(RemoteHostFocus::noActiveTile);
    state.stageManager = boolField(message, "stageManager");
    // Any other word, or none, leaves the value unset, which keeps "not told" apart from "off".
    if (auto on = boundedStringField(message, "stageManagerState", 8); on == "on" || on == "off") state.stageManagerOn = *on == "on";
    state.stageManagerControl = boundedStringField(message, "stageManagerControl", 16);
    if (const nlohmann::json* add = keyValue(message, "stageAdd"); add && add->is_object()) {
        auto window = uint32Field(*add, "window");
        auto result = boundedStringField(*add, "result", 16);
        // A reply is kept only with both its window and its result, since half of one could not be
        // matched to a request.
        if (window && result) state.stageAdd = StageAddReply{*window, std::move(*result)};
    }
    state.stageAddAvailable = boolField(message, "stageAddAvailable");
    state.missionControlOpen = boundedStringField(message, "missionControl", 8) == "open";
    for (const nlohmann::json* element : objectElements(message, "gone", kMaxGone)) {
        auto window = uint32Field(*element, "window");
        auto generation = nonNegativeIntField(*element, "gen");
        // Unlike a tile, an entry here gets no 0 for a missing number: a made-up generation would
        // report a window closed that the sender never named.
        if (window && generation) state.gone.push_back({*window, uint64_t(*generation)});
    }
    return state;
}

std::optional<OverviewCursor> OverviewCursor::parse(const nlohmann::json& message) {
    auto x = numberField(message, "x");
    auto y = numberField(message, "y");
    // The bound is inclusive: 1,000,000 passes and 1,000,001 does not. One bad coordinate refuses
    // the cursor, while a bad "d" only leaves the display unset.
    auto usable = [](const std::optional<double>& v) { return v && std::isfinite(*v) && std::fabs(*v) <= 1'000'000; };
    if (!usable(x) || !usable(y)) return std::nullopt;
    return OverviewCursor{*x, *y, uint32Field(message, "d")};
}

}  // namespace velkora
