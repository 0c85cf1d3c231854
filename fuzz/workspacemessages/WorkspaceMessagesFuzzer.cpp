// Any bytes as a workspace message of the sender: parsed as JSON and read as each of the twenty types.
// The decoder never throws, and no event holds more than its bounds: lists and maps cut to their counts,
// texts to their lengths in user-perceived characters, numbers in their ranges and pictures no larger
// than their text limits allow.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

#include "../ControlMessage.h"
#include "foundation/text/Graphemes.h"
#include "workspace/client/events/WorkspaceMessageDecoder.h"

using namespace velkora;

namespace {

using Event = WorkspaceEvent;

// The type is passed to the decoder beside the message, so these names decide how it is read, and
// the message's own "type" is left as it came.
constexpr std::string_view kTypes[] = {
    "workspaceExtendedDisplayState", "macLockState", "windowCatalog", "workspaceState", "windowThumbnail",
    "displayThumbnail", "appCatalog", "appLaunchResult", "windowCloseResult", "lockMacResult", "windowFrameResult",
    "displayArrangeState", "overviewCursor", "files", "clip", "menu", "menuResult", "workspaceView",
    "workspaceBackdrop", "appIcon",
};

// Decoded bytes of base64 text of at most `characters` characters.
constexpr size_t pictureBytes(size_t characters) { return characters / 4 * 3; }

// Calls abort itself because assert disappears in a build with NDEBUG, and the fuzzer would then
// run on past a broken bound.
void require(bool holds) {
    if (!holds) std::abort();
}
// The limit counts user-perceived characters, not bytes: an "e" followed by a combining acute
// accent is one character but three bytes of UTF-8, so a text within 32 characters can be well
// over 32 bytes long.
void within(const std::string& text, size_t characters) { require(graphemeCount(text) <= characters); }

void check(const WorkspaceCatalogMessage& catalog) {
    require(catalog.windows.size() <= 120 && catalog.apps.size() <= 60 && catalog.installed.size() <= 150 &&
            catalog.displays.size() <= 8);
    // Both flags may be false, but a catalog cannot be starting and unavailable at once.
    require(!(catalog.starting && catalog.unavailable));
    if (catalog.host) within(*catalog.host, 160);
    for (const auto& window : catalog.windows) {
        within(window.bundleID, 160);
        within(window.app, 80);
        within(window.title, 160);
        // Only the entries in the display list may carry a display UUID; a window that has one
        // fails.
        require(!window.displayUUID);
    }
    for (const auto& app : catalog.apps) {
        within(app.bundleID, 160);
        within(app.name, 80);
    }
    for (const auto& app : catalog.installed) {
        within(app.bundleID, 160);
        within(app.name, 80);
    }
    for (const auto& display : catalog.displays) {
        within(display.name, 80);
        // This is the length in bytes of a UUID written as text with its hyphens; the form of the
        // text is not checked.
        if (display.displayUUID) require(display.displayUUID->size() == 36);
    }
}

// No list at all passes, and so does an empty one; the bounds apply only to a list that is there.
void check(const std::optional<std::vector<SenderAppItem>>& apps) {
    if (!apps) return;
    require(apps->size() <= 900);
    for (const auto& app : *apps) {
        // Stricter than the catalog check above, which lets an app's bundle ID be empty.
        require(!app.bundleID.empty());
        within(app.bundleID, 160);
        within(app.name, 160);
    }
}

void check(const WorkspaceStateMessage& state) {
    require(state.tiles.size() <= 9 && state.rejected.size() <= 32 && state.gone.size() <= 128);
    for (const auto& tile : state.tiles) {
        within(tile.id, 32);
        within(tile.app, 80);
        within(tile.bundleID, 160);
        within(tile.title, 120);
        require(tile.attempt >= 0 && tile.attempt <= 99);
        // A tile with this window ID must not be followed, and it is the only kind that may have
        // an overview zoom. A tile for window 7, say, may be followed but fails as soon as a zoom
        // is set.
        if (tile.windowID == 0x8000'0000u) require(!tile.followed);
        else require(!tile.overviewZoom);
        // The epoch may be absent; when present it must fit a non-negative signed 32-bit integer.
        if (tile.overviewViewEpoch) require(*tile.overviewViewEpoch >= 0 && *tile.overviewViewEpoch <= 2'147'483'647);
    }
    for (const auto& [tile, reason] : state.rejected) {
        within(tile, 32);
        within(reason, 32);
    }
    if (state.active) within(*state.active, 32);
    if (state.stageManagerControl) within(*state.stageManagerControl, 16);
    if (state.stageAdd) within(state.stageAdd->result, 16);
}

// The overloads for catalogs, app lists and states have to stay above this one: they are in an
// unnamed namespace, where argument-dependent lookup from the generic lambda would not find them
// if they were declared later.
void check(const WorkspaceEvent& event) {
    // The visitor is instantiated for every alternative of the event, and one without a branch
    // here compiles and passes unchecked, so a new payload with bounds needs its own branch.
    std::visit(
        [](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, Event::Catalog>) check(payload.catalog);
            else if constexpr (std::is_same_v<Payload, Event::TrackpadCatalog>) check(payload.catalog);
            else if constexpr (std::is_same_v<Payload, Event::State>) check(payload.state);
            else if constexpr (std::is_same_v<Payload, Event::AppCatalog>) check(payload.apps);
            else if constexpr (std::is_same_v<Payload, Event::TrackpadApps>) check(payload.apps);
            else if constexpr (std::is_same_v<Payload, Event::Thumbnail>) require(!payload.jpeg || payload.jpeg->size() <= pictureBytes(262'144));
            else if constexpr (std::is_same_v<Payload, Event::Icon> || std::is_same_v<Payload, Event::TrackpadIcon>) {
                within(payload.bundleID, 160);
                // The limit on the text becomes a limit on bytes, as four base64 characters carry
                // three: 262,144 / 4 * 3 = 196,608.
                require(payload.png.size() <= pictureBytes(262'144));
            } else if constexpr (std::is_same_v<Payload, Event::DisplayThumbnail>) require(payload.jpeg.size() <= pictureBytes(262'144));
            else if constexpr (std::is_same_v<Payload, Event::DisplayDetail>) require(payload.jpeg.size() <= pictureBytes(700'000));
            else if constexpr (std::is_same_v<Payload, Event::Backdrop>) {
                within(payload.tile, 32);
                // The larger text limit gives 700,000 / 4 * 3 = 525,000 bytes.
                require(payload.jpeg.size() <= pictureBytes(700'000));
            } else if constexpr (std::is_same_v<Payload, Event::View>) {
                require(payload.epochs.size() <= 18);
                for (const auto& [tile, epoch] : payload.epochs) within(tile, 32);
            } else if constexpr (std::is_same_v<Payload, Event::Menu>) {
                require(payload.reply.path.size() <= 8 && payload.reply.items.size() <= 160);
                for (const auto& item : payload.reply.items) {
                    // The index is not a position in this list: it may reach 499 although at most
                    // 160 items are held.
                    require(item.index >= 0 && item.index <= 499);
                    within(item.title, 120);
                    if (item.shortcut) within(*item.shortcut, 12);
                }
            } else if constexpr (std::is_same_v<Payload, Event::MenuResult>) {
                if (payload.error) within(*payload.error, 32);
            } else if constexpr (std::is_same_v<Payload, Event::LaunchResult>) {
                within(payload.bundleID, 160);
            } else if constexpr (std::is_same_v<Payload, Event::ExtendedDisplay>) {
                require(payload.request.size() == 36);
                within(payload.status, 32);
                if (payload.uuid) require(payload.uuid->size() == 36);
            } else if constexpr (std::is_same_v<Payload, Event::CursorMoved>) {
                // The bound applies to both signs, so -1,000,000 still passes.
                require(std::abs(payload.cursor.x) <= 1'000'000 && std::abs(payload.cursor.y) <= 1'000'000);
            }
        },
        event.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    // An empty result means the decoder gave no event for that type, which is a valid answer; only
    // events it does give are checked.
    for (std::string_view type : kTypes)
        if (auto event = decodeWorkspaceMessage(type, message)) check(*event);
    return 0;
}
