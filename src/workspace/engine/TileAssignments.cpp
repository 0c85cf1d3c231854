/*
 * Turns the tiles of a layout request into accepted assignments, with a reason recorded for tiles
 * it turns down. Tiles are taken in request order and checked against those accepted before them,
 * so the earlier tile wins a contested window or area. A tile that still shows what it showed
 * before keeps its assignment generation, and another takes the next number from the caller's
 * counter. The accepted tiles are put in stacking order at the end.
 */
#include "workspace/engine/TileAssignments.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {
namespace {

using wire::readBoolean;
using wire::readDouble;
using wire::readInteger;
using wire::readString;

// Entries after the first 18 are not looked at and get no reason either.
constexpr size_t kExaminedTiles = 18;
constexpr double kEdgeSlack = 0.000001;
constexpr double kOverlapArea = 0.000001;
constexpr double kMinimumWidth = 64, kMinimumHeight = 48;
constexpr int64_t kMaxZ = 18;
// Also the ceiling for a tile's view number.
constexpr int64_t kMaxWindowID = 2147483647;

// The normalised rectangle of a tile object, clamped into the canvas; none when it is missing, not
// finite or reaches outside the canvas by more than the slack.
std::optional<WorkspaceRect> tileRect(const nlohmann::json& tile) {
    auto x = readDouble(tile, "x"), y = readDouble(tile, "y"), w = readDouble(tile, "w"), h = readDouble(tile, "h");
    if (!x || !y || !w || !h) return std::nullopt;
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*w) || !std::isfinite(*h)) return std::nullopt;
    // Written as `!(*w > 0)`, so zero and negative sizes both fail. The slack forgives rounding: x
    // 0.7 with w 0.3000005 ends at 1.0000005 and passes.
    if (*x < -kEdgeSlack || *y < -kEdgeSlack || !(*w > 0) || !(*h > 0) || *x + *w > 1 + kEdgeSlack ||
        *y + *h > 1 + kEdgeSlack)
        return std::nullopt;
    WorkspaceRect rect;
    rect.x = std::max(*x, 0.0);
    rect.y = std::max(*y, 0.0);
    // Cuts off what the slack let through, so the tile ends at the canvas edge: x 0.7 with w
    // 0.3000005 gets width 0.3. With x at or below 0 the width may be the full 1.
    rect.width = *x > 0 ? std::min(*w, 1 - *x) : std::min(*w, 1.0);
    rect.height = *y > 0 ? std::min(*h, 1 - *y) : std::min(*h, 1.0);
    return rect;
}

bool overlaps(const WorkspaceRect& a, const WorkspaceRect& b) {
    const double across = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double down = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    // Both sides must be positive, as two negative ones would multiply to a positive area. Panes
    // that share an edge, or overlap by a sliver such as 0.0000005 by 1, do not count as
    // overlapping.
    return across > 0 && down > 0 && across * down > kOverlapArea;
}

bool holdsWindow(const std::vector<WorkspaceTileAssignment>& accepted, uint32_t windowID) {
    return std::any_of(accepted.begin(), accepted.end(), [&](const auto& a) { return a.windowID == windowID; });
}

}  // namespace

bool isValidTileID(const std::string& id) {
    // The length is in bytes, which equals characters here because only ASCII letters, digits, "-"
    // and "_" pass.
    if (id.empty() || id.size() > 32) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::vector<WorkspaceTileAssignment> stackingOrder(std::vector<WorkspaceTileAssignment> assignments) {
    // Panes come first in request order, then floats by rising z, equal ones in request order:
    // pane A, float z 5, pane B, float z 2 becomes A, B, z 2, z 5.
    std::stable_partition(assignments.begin(), assignments.end(), [](const auto& a) { return !a.isFloat; });
    auto floats = std::find_if(assignments.begin(), assignments.end(), [](const auto& a) { return a.isFloat; });
    std::stable_sort(floats, assignments.end(), [](const auto& a, const auto& b) { return a.z < b.z; });
    return assignments;
}

TileAssignmentResult parseTileAssignments(const nlohmann::json& tiles, const TileAssignmentInputs& inputs,
                                          uint64_t& nextGeneration) {
    TileAssignmentResult result;
    if (!tiles.is_array()) return result;
    std::vector<std::string> seen;
    const size_t examined = std::min(tiles.size(), kExaminedTiles);
    for (size_t index = 0; index < examined; ++index) {
        const nlohmann::json& tile = tiles[index];
        auto id = readString(tile, "id");
        // A missing or malformed ID is skipped without a reason, since reasons are filed under
        // valid IDs.
        if (!id || !isValidTileID(*id)) continue;
        if (std::find(seen.begin(), seen.end(), *id) != seen.end()) {
            result.rejected[*id] = "duplicate";
            continue;
        }
        // Recorded before the other checks, so a tile rejected below still uses up its ID and a
        // later tile cannot take it over.
        seen.push_back(*id);
        // A tile of another computer uses up its ID but is no concern of this one.
        if (auto host = readString(tile, "host"); host && *host != inputs.hostID) continue;
        auto reject = [&](const char* reason) { result.rejected[*id] = reason; };
        // Only accepted tiles count towards the limit; rejected ones take no place.
        if (result.assignments.size() >= kMaxWorkspaceTiles) {
            reject("limit");
            continue;
        }
        auto rect = tileRect(tile);
        if (!rect) {
            reject("geometry");
            continue;
        }
        // The minimum is in canvas units, not fractions: on a canvas 1280 wide, 0.05 gives 64 and
        // passes, while 0.04 gives 51.2 and is too small.
        if (inputs.canvasWidth * rect->width < kMinimumWidth || inputs.canvasHeight * rect->height < kMinimumHeight) {
            reject("tooSmall");
            continue;
        }

        WorkspaceTileAssignment made;
        made.tileID = *id;
        made.rect = *rect;
        // When floats are not allowed, a tile asking for the float layer is treated as a pane and
        // must pass the overlap check.
        if (inputs.floatsAllowed && readString(tile, "layer") == "float") {
            made.isFloat = true;
            made.z = std::clamp<int64_t>(readInteger(tile, "z").value_or(0), 0, kMaxZ);
            made.isLifted = readBoolean(tile, "lift").value_or(false);
        } else {
            // Only panes are compared with each other; floats may lie over panes and over one
            // another.
            const bool covered = std::any_of(result.assignments.begin(), result.assignments.end(), [&](const auto& pane) {
                return !pane.isFloat && overlaps(pane.rect, *rect);
            });
            if (covered) {
                reject("overlap");
                continue;
            }
        }
        // The remainder keeps the sign in C++, so negative turns are lifted into 0 to 359: -90
        // becomes 270, and 450 becomes 90.
        const int64_t degrees = readInteger(tile, "rotation").value_or(0) % 360;
        made.rotation = WorkspaceRotation{degrees < 0 ? degrees + 360 : degrees};
        made.fit = wire::readEnum<WorkspaceFit>(tile, "fit").value_or(WorkspaceFit::fit);
        // A zoom that does not parse falls back to the default zoom; it does not cost the tile its
        // place.
        if (const auto zoom = tile.find("zoom"); zoom != tile.end())
            made.zoom = WorkspacePaneZoom::parse(*zoom).value_or(WorkspacePaneZoom{});
        made.viewEpoch = std::clamp<int64_t>(readInteger(tile, "view").value_or(0), 0, kMaxWindowID);

        const auto before = inputs.previous.find(*id);
        const WorkspaceTileAssignment* previous = before == inputs.previous.end() ? nullptr : &before->second;
        bool carried = false;
        // The source is chosen in a fixed order: overview, then display, then window. A tile with
        // a "display" key that names no known display is rejected, even if it also names a window.
        if (readBoolean(tile, "overview") == true) {
            if (inputs.displays.empty()) {
                reject("unavailable");
                continue;
            }
            if (std::any_of(result.assignments.begin(), result.assignments.end(), [](const auto& a) { return a.isOverview; })) {
                reject("duplicateWindow");
                continue;
            }
            made.windowID = WorkspaceTileAssignment::kPseudoWindowBit;
            made.isOverview = true;
            carried = previous && previous->isOverview;
        } else if (tile.contains("display")) {
            const auto display = readInteger(tile, "display");
            if (!display || *display < 0 || *display > int64_t(UINT32_MAX) || !inputs.displays.contains(uint32_t(*display))) {
                reject("unavailable");
                continue;
            }
            made.displayID = uint32_t(*display);
            // Displays get a window ID made from the pseudo bit and their own ID, so the one
            // duplicate check serves displays and windows alike.
            made.windowID = WorkspaceTileAssignment::kPseudoWindowBit | *made.displayID;
            if (holdsWindow(result.assignments, made.windowID)) {
                reject("duplicateWindow");
                continue;
            }
            carried = previous && previous->windowID == made.windowID && previous->displayID == made.displayID;
        } else {
            const auto window = readInteger(tile, "window");
            const auto generation = readInteger(tile, "gen");
            // The range is checked before narrowing to 32 bits; otherwise 4294967301 would be
            // looked up as window 5.
            const auto listed = window && *window >= 0 && *window <= kMaxWindowID ? inputs.catalog.find(uint32_t(*window))
                                                                                   : inputs.catalog.end();
            // The generation must match the catalog's, so a request that names a listed ID with
            // another generation is refused instead of showing a different window.
            if (listed == inputs.catalog.end() || !generation || *generation < 0 ||
                uint64_t(*generation) != listed->second.generation) {
                reject("unavailable");
                continue;
            }
            if (holdsWindow(result.assignments, listed->second.windowID)) {
                reject("duplicateWindow");
                continue;
            }
            made.windowID = listed->second.windowID;
            made.windowGeneration = listed->second.generation;
            made.pid = listed->second.pid;
            made.bundleID = listed->second.bundleID;
            // A missing or unknown "follow" value means following the window.
            made.follow = readString(tile, "follow") == "app" ? WorkspaceSource::Follow::app : WorkspaceSource::Follow::window;
            // Rectangle, zoom, fit and rotation are not compared, so moving or zooming a tile does
            // not give it a new generation.
            carried = previous && !previous->isOverview && !previous->displayID && previous->windowID == made.windowID &&
                      previous->windowGeneration == made.windowGeneration;
        }
        // The counter moves only for an accepted tile that is not carried: with the counter at 9,
        // an unchanged tile of generation 3 keeps 3, and a new one takes 9 and leaves 10.
        made.assignmentGeneration = carried ? previous->assignmentGeneration : nextGeneration++;
        result.assignments.push_back(std::move(made));
    }
    result.assignments = stackingOrder(std::move(result.assignments));
    return result;
}

}  // namespace velkora
