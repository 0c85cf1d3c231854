// Where this computer's pointer and caret appear on the workspace canvas.
#include <algorithm>
#include <cmath>

#include "workspace/engine/WorkspaceInputTargeting.h"

namespace velkora {

namespace {

bool finite(WorkspacePoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Maps a screen point to canvas pixels through the tile's window, or gives nothing when the point
// lies outside the tile's content frame. The frame's origin is subtracted first because the
// transform starts from window coordinates.
std::optional<WorkspacePoint> WorkspaceInputTargeting::canvasPointOf(const WorkspaceTileAssignment& tile, WorkspacePoint screen) const {
    const auto content = contentFrame(tile);
    const auto transform = contentTransform(tile);
    if (!content || !transform || !content->contains(screen)) return std::nullopt;
    return windowToCanvas(*transform, {screen.x - content->x, screen.y - content->y});
}

// Without floats in front every tile is front-most where it is drawn.
bool WorkspaceInputTargeting::frontmostAt(const WorkspaceTileAssignment& tile, WorkspacePoint canvasPoint) const {
    // A lifted float does not count here, so lifted floats alone leave the answer true.
    const bool floats = std::any_of(assignments.begin(), assignments.end(), [](const auto& a) { return a.isFloat && !a.isLifted; });
    if (!floats) return true;
    // The point arrives in canvas pixels while assignmentAt takes fractions: 960 on a canvas 1920
    // wide is asked as 0.5.
    const auto* front = assignmentAt({canvasPoint.x / canvas.width, canvasPoint.y / canvas.height});
    return front && front->tileID == tile.tileID;
}

std::optional<WorkspaceInputTargeting::CursorPlacement> WorkspaceInputTargeting::cursorPlacement(
    const std::optional<std::string>& tileID, WorkspacePoint screen) const {
    // Guards the divisions by the canvas size below; the negated form refuses NaN too.
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    // The first tile in input order that passes every test wins. A given tileID narrows the search
    // to that tile.
    for (const auto* tile : inputOrder()) {
        if (tileID && tile->tileID != *tileID) continue;
        const auto q = canvasPointOf(*tile, screen);
        const auto visible = visibleRect(*tile);
        // A point can lie inside the window and still be off the pane, for instance when the pane
        // is zoomed in on another part, so the mapped point is tested against the visible
        // rectangle as well.
        if (!q || !visible || !visible->contains({q->x / canvas.width, q->y / canvas.height}) || !frontmostAt(*tile, *q)) continue;
        // canvasPointOf gives a point only when the tile has a transform, so this dereference has
        // a value.
        const double k = contentTransform(*tile)->scale();
        // The scale is divided by each canvas side separately, as both are fractions: scale 1.5 on
        // 1920 by 1080 gives 1.5/1920 across and 1.5/1080 down.
        return CursorPlacement{{q->x / canvas.width, q->y / canvas.height}, {k / canvas.width, k / canvas.height}, tile->rotation};
    }
    return std::nullopt;
}

// The pointer's position is passed on as it stands; the tile supplies only scale and rotation. A
// bound tile goes before the one under the pointer, which is used when nothing is bound or the
// bound ID no longer finds a tile.
std::optional<WorkspaceInputTargeting::CursorPlacement> WorkspaceInputTargeting::pointerCursorPlacement() const {
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    const WorkspaceTileAssignment* tile = boundTile ? assignment(*boundTile) : nullptr;
    if (!tile) tile = assignmentAt(pointer);
    const auto transform = tile ? contentTransform(*tile) : std::nullopt;
    if (!transform) return std::nullopt;
    const double k = transform->scale();
    return CursorPlacement{pointer, {k / canvas.width, k / canvas.height}, tile->rotation};
}

// Answers only for the active tile, and only when the point falls outside its visible rectangle.
// The content frame is not tested as in canvasPointOf, so a point beyond the window is mapped too
// and the result can lie below 0 or above 1.
std::optional<WorkspaceInputTargeting::OffPaneCursor> WorkspaceInputTargeting::offPaneCursor(WorkspacePoint screen) const {
    if (!(canvas.width > 0) || !(canvas.height > 0) || !finite(screen) || !activeTile) return std::nullopt;
    const auto* tile = assignment(*activeTile);
    if (!tile) return std::nullopt;
    const auto content = contentFrame(*tile);
    const auto transform = contentTransform(*tile);
    const auto visible = visibleRect(*tile);
    if (!content || !transform || !visible) return std::nullopt;
    const auto q = windowToCanvas(*transform, {screen.x - content->x, screen.y - content->y});
    // Finite input can still overflow in the mapping, so the result is checked again.
    if (!finite(q)) return std::nullopt;
    const WorkspacePoint at{q.x / canvas.width, q.y / canvas.height};
    if (visible->contains(at)) return std::nullopt;
    return OffPaneCursor{at, *visible};
}

std::optional<WorkspaceRect> WorkspaceInputTargeting::caretRect(const WorkspaceRect& screen) const {
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    if (!std::isfinite(screen.x) || !std::isfinite(screen.y) || !std::isfinite(screen.width) || !std::isfinite(screen.height))
        return std::nullopt;
    const WorkspacePoint middle{screen.x + screen.width / 2, screen.y + screen.height / 2};
    std::vector<const WorkspaceTileAssignment*> candidates;
    const auto* active = activeTile ? assignment(*activeTile) : nullptr;
    // When the active tile's window has a known frame it is the sole candidate, so a caret outside
    // it gives nothing instead of landing on another tile.
    if (active && windowFrames.contains(active->windowID)) candidates = {active};
    else candidates = inputOrder();
    for (const auto* tile : candidates) {
        const auto content = contentFrame(*tile);
        const auto transform = contentTransform(*tile);
        // The caret's middle decides whether it belongs to the tile, so one that sticks out
        // slightly over the window's edge still counts.
        if (!content || !transform || !content->contains(middle)) continue;
        // Rotation can swap which corner is top left, so all four are mapped and their bounds
        // taken. At scale 1 a caret of 2 by 20 under a quarter turn becomes 20 by 2.
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const WorkspacePoint corner : {WorkspacePoint{screen.x, screen.y}, WorkspacePoint{screen.maxX(), screen.y},
                                            WorkspacePoint{screen.x, screen.maxY()}, WorkspacePoint{screen.maxX(), screen.maxY()}}) {
            const auto q = windowToCanvas(*transform, {corner.x - content->x, corner.y - content->y});
            minX = std::min(minX, q.x);
            minY = std::min(minY, q.y);
            maxX = std::max(maxX, q.x);
            maxY = std::max(maxY, q.y);
        }
        const WorkspacePoint centre{(minX + maxX) / 2, (minY + maxY) / 2};
        const auto visible = visibleRect(*tile);
        // Only the centre has to be visible and front-most; the rectangle returned is not cut to
        // the pane.
        if (!visible || !visible->contains({centre.x / canvas.width, centre.y / canvas.height}) || !frontmostAt(*tile, centre)) continue;
        return WorkspaceRect{minX / canvas.width, minY / canvas.height, (maxX - minX) / canvas.width, (maxY - minY) / canvas.height};
    }
    return std::nullopt;
}

}  // namespace velkora
