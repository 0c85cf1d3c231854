/*
 * Turns the engine's facts into the JSON message for the device: one entry per tile, in assignment
 * order, then the fields for the whole workspace. The assignments, tile states, rejections,
 * recovery records and catalog are read without a null check and must be set; the other pointers
 * and the callbacks may be empty. Many keys are written only when they apply, so the receiver has
 * to read a missing key as not so. Within an entry, later steps overwrite earlier values, which
 * makes their order matter.
 */
#include "workspace/engine/WorkspaceStateMessage.h"

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

nlohmann::json tileEntry(const WorkspaceTileAssignment& tile, const WorkspaceStateFacts& facts) {
    const auto listed = facts.catalog->find(tile.windowID);
    // Null when the window is not listed; app and title are then empty strings until a later step
    // fills them.
    const WindowCatalogEntry* entry = listed == facts.catalog->end() ? nullptr : &listed->second;
    const auto state = facts.tileState->find(tile.tileID);
    nlohmann::json out{
        {"id", tile.tileID},
        {"window", tile.windowID},
        {"gen", int64_t(tile.windowGeneration)},
        {"state", state == facts.tileState->end() ? std::string("waiting") : state->second},
        {"app", entry ? entry->appName : std::string()},
        {"bundle", tile.bundleID},
        {"title", entry ? wire::prefixCharacters(entry->title, kStateTitleCharacters) : std::string()},
        {"follow", tile.follow == WorkspaceSource::Follow::app ? "app" : "window"},
        {"rotation", tile.rotation.rawValue},
        {"fit", std::string(rawValue(tile.fit))},
        {"zoom", {tile.zoom.scale, tile.zoom.centerX, tile.zoom.centerY}},
    };
    // A record without any attempt adds nothing, so the key first appears with the value 1 or
    // more.
    if (const auto record = facts.recovery->find(tile.tileID); record != facts.recovery->end() && record->second.attempts > 0)
        out["attempt"] = record->second.attempts;
    if (entry && entry->inStageStrip) out["strip"] = true;
    // The generations must agree: a listing of another generation under the same number must not
    // offer to restore this tile.
    if (entry && !tile.displayID && entry->generation == tile.windowGeneration && facts.restorable &&
        facts.restorable(tile.windowID, entry->pid))
        out["restore"] = true;
    if (tile.isFloat) {
        out["layer"] = "float";
        out["z"] = tile.z;
    }
    if (tile.isLifted) out["lift"] = true;
    // Window numbers carrying the pseudo bit are left out here, yet they do get the keys flag
    // below.
    if (!facts.windowsTakePointer && tile.isWindowTile() && !(tile.windowID & WorkspaceTileAssignment::kPseudoWindowBit))
        out["noPointer"] = true;
    if (!facts.windowsTakeKeys && tile.isWindowTile()) out["noKeys"] = true;
    // A window the owner stopped sharing: the tile names it, as it was shared.
    if (facts.noLongerShared && tile.isWindowTile() && !entry && out["state"] == "closed")
        if (const auto stopped = facts.noLongerShared->find(tile.windowID); stopped != facts.noLongerShared->end()) {
            out["unshared"] = true;
            out["title"] = wire::prefixCharacters(stopped->second, kStateTitleCharacters);
        }
    if (tile.isOverview) {
        out["overview"] = true;
        out["view"] = tile.viewEpoch;
    } else if (tile.requestedZoom && facts.paneCameras) {
        // A pane the pointer pans: the zoom asked for until a frame drew it, then the zoom drawn with
        // what was asked and the view, so that the device knows its zoom is on screen.
        const auto camera = facts.paneCameras->find(tile.tileID);
        // A camera from an earlier assignment of the same tile ID is ignored, and the tile's own
        // zoom written above stays.
        if (camera != facts.paneCameras->end() && camera->second.generation == tile.assignmentGeneration) {
            const auto& asked = *tile.requestedZoom;
            const DrawnPaneView* drawn = nullptr;
            if (facts.drawnPaneViews)
                if (const auto found = facts.drawnPaneViews->find(tile.tileID); found != facts.drawnPaneViews->end())
                    drawn = &found->second;
            // The drawn view counts only if it matches in assignment, view epoch and zoom asked
            // for. If the device asks for scale 2 while the last frame was drawn for a request of
            // 1.5, the entry carries zoom 2 without the asked and view keys; once a frame answers
            // that request, it carries the zoom drawn and both keys.
            if (drawn && drawn->generation == tile.assignmentGeneration && drawn->viewEpoch == tile.viewEpoch &&
                drawn->requested == asked) {
                out["zoom"] = {drawn->zoom.scale, drawn->zoom.centerX, drawn->zoom.centerY};
                out["asked"] = {asked.scale, asked.centerX, asked.centerY};
                out["view"] = tile.viewEpoch;
            } else {
                out["zoom"] = {asked.scale, asked.centerX, asked.centerY};
            }
        }
    }
    // Comes last because a display tile replaces the app and title set earlier. Without a name
    // callback the title is empty.
    if (tile.displayID) {
        out["display"] = *tile.displayID;
        out["app"] = "Desktop";
        out["title"] = wire::prefixCharacters(facts.displayName ? facts.displayName(*tile.displayID) : std::string(),
                                              kStateTitleCharacters);
    }
    return out;
}

}  // namespace

const char* keyboardDecisionName(KeyboardDecision decision) {
    // There is no default label, so a compiler can point out an enumerator added later; the return
    // after the switch serves values outside the enum.
    switch (decision) {
    case KeyboardDecision::deliver: return "deliver";
    case KeyboardDecision::noActiveTile: return "noActiveTile";
    case KeyboardDecision::hostFocusElsewhere: return "hostFocusElsewhere";
    case KeyboardDecision::otherWindowFocused: return "otherWindowFocused";
    }
    return "noActiveTile";
}

nlohmann::json workspaceStateMessage(const WorkspaceStateFacts& facts) {
    nlohmann::json tiles = nlohmann::json::array();
    for (const auto& tile : *facts.assignments) tiles.push_back(tileEntry(tile, facts));
    // In this library a braced list becomes an object only if each element is a pair starting with
    // a string, so the canvas size stays an array of two numbers. Its sides are cut to whole
    // numbers, 1920.7 to 1920. For the control state, failed outranks ready, and setup is what
    // remains.
    nlohmann::json message{
        {"type", "workspaceState"},
        {"host", facts.hostID},
        {"tiles", std::move(tiles)},
        {"hostFocus", keyboardDecisionName(facts.hostFocus)},
        {"canvas", {int64_t(facts.canvasWidth), int64_t(facts.canvasHeight)}},
        {"limit", kMaxWorkspaceTiles},
        {"stageManagerState", facts.stageManagerOn ? "on" : "off"},
        {"stageManagerControl", facts.stageManagerFailed ? "failed" : facts.stageManagerReady ? "ready" : "setup"},
    };
    // Sent beside the on or off state above, and only when on.
    if (facts.stageManagerOn) message["stageManager"] = true;
    if (facts.missionControlOpen) message["missionControl"] = "open";
    if (facts.activeTile) message["active"] = *facts.activeTile;
    if (!facts.rejected->empty()) message["rejected"] = *facts.rejected;
    if (!facts.gone.empty()) {
        nlohmann::json gone = nlohmann::json::array();
        // Keeps the order of the facts; sorting here would change the text for the same closings.
        for (const auto& [window, generation] : facts.gone) gone.push_back({{"window", window}, {"gen", int64_t(generation)}});
        message["gone"] = std::move(gone);
    }
    return message;
}

std::string workspaceStateText(const nlohmann::json& message) {
    // An indent of -1 puts everything on one line, and non-ASCII characters stay unescaped. The
    // replace handler puts U+FFFD where the default one would throw, which matters as window
    // titles may hold broken UTF-8. Keys come out sorted because this JSON type keeps its objects
    // in an ordered map.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velkora
