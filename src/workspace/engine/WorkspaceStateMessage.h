#pragma once
// The "workspaceState" message that tells the device what its workspace is on this computer: each tile's
// window or display and how far its capture got, where the keyboard focus stands, the desktop modes and
// the tiles refused by the last request. Built from the engine's state by a pure function; the text is
// its sorted-key JSON, so that equal states give equal texts and the engine can leave out repeats.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/WorkspaceEngineRecords.h"

namespace velkora {

struct WorkspaceStateFacts {
    std::string hostID;
    const std::vector<WorkspaceTileAssignment>* assignments = nullptr;
    const std::map<std::string, std::string>* tileState = nullptr;
    const std::map<std::string, std::string>* rejected = nullptr;
    const std::map<std::string, TileCaptureRecovery>* recovery = nullptr;
    const std::map<uint32_t, WindowCatalogEntry>* catalog = nullptr;
    // The windows the owner stopped sharing with the device, by number, with the titles they were shared
    // by; none: every window is this computer's to list.
    const std::map<uint32_t, std::string>* noLongerShared = nullptr;
    // The name of a display of this computer; empty when it is not known.
    std::function<std::string(uint32_t display)> displayName;
    // Whether a fill of the window of this owner can be undone; empty: none can.
    std::function<bool(uint32_t window, int32_t pid)> restorable;
    KeyboardDecision hostFocus = KeyboardDecision::noActiveTile;
    double canvasWidth = 0, canvasHeight = 0;
    bool stageManagerOn = false;
    bool stageManagerReady = false;
    bool stageManagerFailed = false;  // a switch the device asked for failed a moment ago
    bool missionControlOpen = false;
    std::optional<std::string> activeTile;  // only a tile that is placed
    // Whether the device's pointer can reach the windows of tiles: not where nothing tells which window is
    // in front here, and every window tile says so.
    bool windowsTakePointer = true;
    // Whether keys typed in a window tile can reach its window: not where nothing tells which window has
    // the keyboard here, and every window tile says so.
    bool windowsTakeKeys = true;
    std::vector<std::pair<uint32_t, uint64_t>> gone;  // watched windows closed: (number, generation), in order
    // The camera of each pane the pointer panned, and the pane view each tile's last frame drew.
    const std::map<std::string, PaneCamera>* paneCameras = nullptr;
    const std::map<std::string, DrawnPaneView>* drawnPaneViews = nullptr;
};

inline constexpr size_t kStateTitleCharacters = 120;

nlohmann::json workspaceStateMessage(const WorkspaceStateFacts& facts);
// The message's sorted-key text, invalid UTF-8 repaired.
std::string workspaceStateText(const nlohmann::json& message);

const char* keyboardDecisionName(KeyboardDecision decision);

}  // namespace velkora
