#pragma once
// The sender's reports on its windows and on the workspace it composes, as the receiver reads them: the
// window catalog, the workspace state with one item per tile, and the overview's cursor. Plain values,
// equal field by field.
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/WireEnum.h"
#include "wire/WireEnumerations.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/layout/WorkspaceView.h"

namespace velkora {

// "windowCatalog".
struct WorkspaceCatalogMessage {
    static constexpr size_t kMaxWindows = 120, kMaxApps = 60, kMaxInstalled = 150, kMaxDisplays = 8;

    std::optional<std::string> host;  // the sender's host identifier, at most 160 characters
    std::vector<CatalogWindowItem> windows;  // in the sender's order
    std::vector<CatalogAppItem> apps;
    std::vector<InstalledAppItem> installed;
    bool unavailable = false;  // the sender could not list its windows
    bool needsX11Session = false;  // nor ever can on its desktop: Window mode needs an X11 session there
    bool sharedWindows = false;    // the windows listed are those its owner shares, who may share more
    bool starting = false;     // its listing is still starting
    std::vector<CatalogDisplayItem> displays;
    bool operator==(const WorkspaceCatalogMessage&) const = default;

    static WorkspaceCatalogMessage decode(const nlohmann::json& message);
};

enum class RemoteTileStatus { live, waiting, offscreen, closed, failed, limit, paused, retrying };
template <>
struct WireEnumTraits<RemoteTileStatus> {
    static constexpr std::array<std::string_view, 8> raw{"live",   "waiting", "offscreen", "closed",
                                                         "failed", "limit",   "paused",    "retrying"};
};

// Whether keyboard input reaches the active tile.
enum class RemoteHostFocus { deliver, noActiveTile, hostFocusElsewhere, otherWindowFocused };
template <>
struct WireEnumTraits<RemoteHostFocus> {
    static constexpr std::array<std::string_view, 4> raw{"deliver", "noActiveTile", "hostFocusElsewhere",
                                                         "otherWindowFocused"};
};
// The sender's keyboard focus is not on the active tile's window.
constexpr bool isElsewhere(RemoteHostFocus focus) {
    return focus == RemoteHostFocus::hostFocusElsewhere || focus == RemoteHostFocus::otherWindowFocused;
}

// The view the sender follows for a window tile.
struct WorkspaceFollowedView {
    WorkspacePaneZoom zoom;   // applied
    WorkspacePaneZoom asked;  // asked for by this receiver
    int64_t rotation = 0;
    std::string fit = "fit";
    std::optional<int64_t> viewEpoch;
    bool operator==(const WorkspaceFollowedView&) const = default;
};

// The sender's state of one tile.
struct RemoteTileItem {
    std::string id;  // at most 32 characters
    uint32_t windowID = 0;  // 0x80000000: the overview pane
    uint64_t generation = 0;
    RemoteTileStatus status = RemoteTileStatus::waiting;
    std::string app, bundleID, title;
    int64_t attempt = 0;  // 0 to 99
    bool inStageStrip = false;
    bool isFloat = false;
    bool restorable = false;
    bool pointerUnreachable = false;  // the device's pointer cannot reach the window on the other computer
    bool keysUnreachable = false;     // nor can its keys: nothing there tells which window has the keyboard
    bool noLongerShared = false;      // the other computer's owner stopped sharing the window (state closed)
    std::optional<WorkspacePaneZoom> overviewZoom;
    std::optional<int64_t> overviewViewEpoch;  // 0 to 2,147,483,647
    std::optional<WorkspaceFollowedView> followed;
    // Texts compare by canonical equivalence, the rest field by field.
    bool operator==(const RemoteTileItem& other) const;

    // Needs a string "id".
    static std::optional<RemoteTileItem> decode(const nlohmann::json& element);
};

struct StageAddReply {
    uint32_t window = 0;
    std::string result;  // at most 16 characters
    bool operator==(const StageAddReply&) const = default;
};

// A window the sender reports closed.
struct WorkspaceHeldWindow {
    uint32_t window = 0;
    uint64_t generation = 0;
    bool operator==(const WorkspaceHeldWindow&) const = default;

    // Whether one of `held` is that window in that generation.
    static bool matches(const std::vector<WorkspaceHeldWindow>& held, uint32_t window, uint64_t generation);
};

// "workspaceState".
struct WorkspaceStateMessage {
    static constexpr size_t kMaxTiles = 9, kMaxRejected = 32, kMaxGone = 128;

    std::optional<std::string> host;
    std::vector<RemoteTileItem> tiles;
    std::optional<std::string> active;  // the tile with the sender's input focus
    RemoteHostFocus hostFocus = RemoteHostFocus::noActiveTile;
    std::map<std::string, std::string> rejected;  // tile ID -> reason
    bool stageManager = false;
    std::optional<bool> stageManagerOn;
    std::optional<std::string> stageManagerControl;
    std::optional<StageAddReply> stageAdd;
    bool stageAddAvailable = false;
    bool missionControlOpen = false;
    std::vector<WorkspaceHeldWindow> gone;
    bool operator==(const WorkspaceStateMessage&) const = default;

    static WorkspaceStateMessage decode(const nlohmann::json& message);
};

// "overviewCursor": where the sender's pointer is, for the display overview.
struct OverviewCursor {
    double x = 0;
    double y = 0;
    std::optional<uint32_t> display;
    bool operator==(const OverviewCursor&) const = default;

    // "x" and "y" finite and at most 1,000,000 in magnitude; "d" an integer display ID.
    static std::optional<OverviewCursor> parse(const nlohmann::json& message);
};

}  // namespace velkora
