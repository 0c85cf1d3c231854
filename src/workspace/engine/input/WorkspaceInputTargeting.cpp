/*
 * Turns device pointer events into points of this computer's windows, and screen points back into
 * places on the canvas. Three spaces are in play: fractions of the canvas (the pointer and tile
 * rectangles), canvas points (transforms) and screen points (window frames). An event first stores
 * the pointer, then picks a tile: a press binds one until its release, and until then events go to
 * it wherever the pointer is. The tiles, the pointer, the bound and active tile and the cursor
 * remembered per pane are shared by these methods without a lock, so the caller has to serialise
 * them.
 */
#include "workspace/engine/input/WorkspaceInputTargeting.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

constexpr double kInsideEdge = 0.000001;  // how far inside a far edge a pulled-in point stays

bool hasArea(const WorkspaceRect& r) { return r.width > 0 && r.height > 0; }

bool finite(WorkspacePoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The point pulled per axis into [origin, origin + size - kInsideEdge] of `r`.
WorkspacePoint pulledInto(WorkspacePoint p, const WorkspaceRect& r) {
    // The inner max keeps the upper bound from falling below the lower one for a rectangle
    // narrower than the edge, which `std::clamp` does not allow.
    return {std::clamp(p.x, r.x, std::max(r.x, r.x + r.width - kInsideEdge)),
            std::clamp(p.y, r.y, std::max(r.y, r.y + r.height - kInsideEdge))};
}

}  // namespace

// The pointer returned leads into `assignments` and is dead once `setAssignments` replaces the
// list; keep the tile's id across such a call instead.
const WorkspaceTileAssignment* WorkspaceInputTargeting::assignment(const std::string& tileID) const {
    for (const auto& tile : assignments)
        if (tile.tileID == tileID) return &tile;
    return nullptr;
}

WorkspaceTileAssignment* WorkspaceInputTargeting::mutableAssignment(const std::string& tileID) {
    for (auto& tile : assignments)
        if (tile.tileID == tileID) return &tile;
    return nullptr;
}

// Front to back for hit testing: a later float lies over an earlier one, and floats lie over the
// other tiles. With A, float B, float C and D in the list the order is C, B, A, D. A lifted float
// is left out, so the pointer passes through to what is below it.
std::vector<const WorkspaceTileAssignment*> WorkspaceInputTargeting::inputOrder() const {
    std::vector<const WorkspaceTileAssignment*> order;
    for (auto it = assignments.rbegin(); it != assignments.rend(); ++it)
        if (it->isFloat && !it->isLifted) order.push_back(&*it);
    for (const auto& tile : assignments)
        if (!tile.isFloat) order.push_back(&tile);
    return order;
}

const WorkspaceTileAssignment* WorkspaceInputTargeting::assignmentAt(WorkspacePoint point) const {
    for (const auto* tile : inputOrder())
        if (tile->rect.contains(point)) return tile;
    return nullptr;
}

// The extent's origin is relative to the window frame, not to the screen: a frame at 100,50 with
// an extent of -10,-20 420x340 gives 90,30 420x340.
std::optional<WorkspaceRect> WorkspaceInputTargeting::contentFrame(const WorkspaceTileAssignment& tile) const {
    const auto frame = windowFrames.find(tile.windowID);
    if (frame == windowFrames.end()) return std::nullopt;
    const auto extent = contentExtents.find(tile.windowID);
    if (extent == contentExtents.end()) return frame->second;
    return WorkspaceRect{frame->second.x + extent->second.x, frame->second.y + extent->second.y, extent->second.width,
                         extent->second.height};
}

std::optional<TileContentTransform> WorkspaceInputTargeting::contentTransform(const WorkspaceTileAssignment& tile) const {
    const auto content = contentFrame(tile);
    if (!content || !hasArea(*content)) return std::nullopt;
    // The tile is scaled to canvas points before fitting, because fractions of a canvas that is
    // not square would distort the window's proportions.
    const WorkspaceRect inCanvas{tile.rect.x * canvas.width, tile.rect.y * canvas.height, tile.rect.width * canvas.width,
                                 tile.rect.height * canvas.height};
    return TileContentTransform{inCanvas, content->size(), tile.rotation, tile.fit, tile.zoom};
}

// The part of the tile where its window is drawn, as canvas fractions. On a 1000x500 canvas, a
// full-size tile whose content takes the middle 800 points gives 0.1,0 0.8x1. Without a known
// window, or when content and tile do not meet, the whole tile is used.
std::optional<WorkspaceRect> WorkspaceInputTargeting::visibleRect(const WorkspaceTileAssignment& tile) const {
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    WorkspaceRect visible{tile.rect.x * canvas.width, tile.rect.y * canvas.height, tile.rect.width * canvas.width,
                          tile.rect.height * canvas.height};
    if (const auto transform = contentTransform(tile))
        if (const auto both = WorkspaceRect::intersection(visible, transform->contentRect())) visible = *both;
    if (!hasArea(visible)) return std::nullopt;
    return WorkspaceRect{visible.x / canvas.width, visible.y / canvas.height, visible.width / canvas.width,
                         visible.height / canvas.height};
}

WorkspacePoint WorkspaceInputTargeting::windowToCanvas(const TileContentTransform& transform, WorkspacePoint p) {
    return transform.canvasPoint(p);
}

std::optional<WorkspacePoint> WorkspaceInputTargeting::screenPoint(const WorkspaceTileAssignment& tile, bool clamped,
                                                                   WorkspacePoint point) const {
    const auto transform = contentTransform(tile);
    const auto content = contentFrame(tile);
    if (!transform || !content) return std::nullopt;
    const WorkspacePoint q{point.x * canvas.width, point.y * canvas.height};
    // A tile holding a press passes `clamped`, so a drag that leaves it still gets a point;
    // otherwise a place where the window is not visible may give none, and the event is dropped.
    auto s = clamped ? transform->sourcePoint(q) : transform->visibleSourcePoint(q);
    if (!s) return std::nullopt;
    // For a display 1920 points wide, x = 1920 becomes 1919.999. The inner max keeps the limit
    // from going negative when the content is narrower than that margin.
    if (tile.windowID & WorkspaceTileAssignment::kPseudoWindowBit) {
        // The far edge of a display belongs to its neighbour.
        s->x = std::min(s->x, std::max(content->width - 0.001, 0.0));
        s->y = std::min(s->y, std::max(content->height - 0.001, 0.0));
    }
    return WorkspacePoint{content->x + s->x, content->y + s->y};
}

// Each window shown in a tile gets its own remembered cursor. `setAssignments` reads the tile id
// back as the text before the first bar, so ids must not contain one.
std::string WorkspaceInputTargeting::paneKey(const WorkspaceTileAssignment& tile) {
    return tile.tileID + "|" + std::to_string(tile.windowID);
}

void WorkspaceInputTargeting::rememberPaneCursor(const WorkspaceTileAssignment& tile) {
    const auto transform = contentTransform(tile);
    if (!transform || !hasArea({0, 0, transform->source.width, transform->source.height})) return;
    const auto s = transform->sourcePoint({pointer.x * canvas.width, pointer.y * canvas.height});
    if (!s) return;
    const std::string key = paneKey(tile);
    // When full, the first other entry in the container's order makes room, not the oldest one;
    // the pane the pointer is in is spared.
    if (paneCursors.size() >= kPaneCursorCapacity && !paneCursors.contains(key)) {
        const auto other = std::find_if(paneCursors.begin(), paneCursors.end(),
                                        [&](const auto& entry) { return !pointerKey || entry.first != *pointerKey; });
        if (other != paneCursors.end()) paneCursors.erase(other);
    }
    // Kept as a share of the window's size, so the spot survives a resize, a zoom or a moved tile:
    // 100,150 in a 400x300 window is stored as 0.25,0.5.
    paneCursors[key] = {s->x / transform->source.width, s->y / transform->source.height};
    pointerKey = key;
}

void WorkspaceInputTargeting::restorePaneCursor(const WorkspaceTileAssignment& tile) {
    const auto visible = visibleRect(tile);
    if (!visible) return;
    // The middle of the visible part is the fallback for a pane that has no remembered cursor yet.
    pointer = {visible->x + visible->width / 2, visible->y + visible->height / 2};
    const auto remembered = paneCursors.find(paneKey(tile));
    if (const auto transform = contentTransform(tile); remembered != paneCursors.end() && transform) {
        const auto at = windowToCanvas(*transform, {remembered->second.x * transform->source.width,
                                                    remembered->second.y * transform->source.height});
        // The remembered spot may have been zoomed or panned out of view, so it is pulled back to
        // where the window shows.
        pointer = pulledInto({at.x / canvas.width, at.y / canvas.height}, *visible);
    }
    // Records the final place and makes `pointerKey` name this pane, which lets a later
    // `setActiveTile` for it leave the pointer alone.
    rememberPaneCursor(tile);
}

void WorkspaceInputTargeting::setActiveTile(const std::optional<std::string>& tileID) {
    const WorkspaceTileAssignment* tile = tileID ? assignment(*tileID) : nullptr;
    // An id that no tile has clears the active tile instead of leaving a dangling name.
    activeTile = tile ? tileID : std::nullopt;
    // The pointer jumps only when no press is held and it was last recorded in another pane;
    // otherwise focusing the tile in use would move the cursor under the user's finger.
    if (tile && !boundTile && pointerKey != paneKey(*tile)) restorePaneCursor(*tile);
}

bool WorkspaceInputTargeting::setAssignments(std::vector<WorkspaceTileAssignment> next) {
    const WorkspaceTileAssignment* wasBound = bound();
    // Copied before the list is replaced, since `wasBound` points into the old one.
    const std::optional<uint64_t> boundGeneration = wasBound ? std::optional(wasBound->assignmentGeneration) : std::nullopt;
    assignments = std::move(next);
    bool dropped = false;
    if (boundGeneration) {
        const auto* still = assignment(*boundTile);
        // A tile with the same id but another generation no longer holds what was pressed, so the
        // press is dropped and its release cannot land in a different window. The caller learns of
        // it from the result.
        if (!still || still->assignmentGeneration != *boundGeneration) {
            boundTile.reset();
            dropped = true;
        }
    }
    // A lost active tile is replaced only when there is no choice to make: a single tile becomes
    // active, several leave none active.
    if (!activeTile || !assignment(*activeTile))
        activeTile = assignments.size() == 1 ? std::optional(assignments.front().tileID) : std::nullopt;
    if (hoveredTile && !assignment(*hoveredTile)) hoveredTile.reset();
    // Entries go by tile, not by window, so a tile that gets an earlier window back finds that
    // window's cursor again.
    std::erase_if(paneCursors, [&](const auto& entry) { return !assignment(entry.first.substr(0, entry.first.find('|'))); });
    // The tiles may have moved or changed size, so the pointer is put back on its spot in the
    // active pane; during a press it stays where the drag left it.
    if (!boundTile && activeTile)
        if (const auto* active = assignment(*activeTile)) restorePaneCursor(*active);
    return dropped;
}

void WorkspaceInputTargeting::setZoom(const std::string& tileID, const WorkspacePaneZoom& zoom) {
    if (auto* tile = mutableAssignment(tileID)) tile->zoom = zoom;
}

const WorkspaceTileAssignment* WorkspaceInputTargeting::bound() const { return boundTile ? assignment(*boundTile) : nullptr; }

void WorkspaceInputTargeting::movePointer(double x, double y) {
    pointer = {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
    // `std::clamp` hands NaN through, so such a coordinate is put at the middle; infinite ones
    // were already clamped to an edge.
    if (std::isnan(x)) pointer.x = 0.5;
    if (std::isnan(y)) pointer.y = 0.5;
    // During a press the cursor is recorded for the held tile even when the pointer is over
    // another one. Over a gap nothing is recorded.
    if (const auto* tile = boundTile ? bound() : assignmentAt(pointer)) rememberPaneCursor(*tile);
}

std::optional<WorkspaceInputTargeting::Target> WorkspaceInputTargeting::pointerEvent(WorkspacePointerPhase phase, double x,
                                                                                     double y) {
    // The pointer moves even when the event then finds no target, so the drawn cursor keeps
    // following the device.
    movePointer(x, y);
    return target(phase);
}

std::optional<WorkspaceInputTargeting::Target> WorkspaceInputTargeting::targetAt(const WorkspaceTileAssignment& tile,
                                                                                 bool clamped) const {
    const auto point = screenPoint(tile, clamped, pointer);
    if (!point) return std::nullopt;
    // The generation goes along so that the caller, which works on the target later, can tell
    // whether the tile still holds the same assignment. `activates` starts as false and only a
    // first press sets it.
    return Target{tile.tileID, tile.windowID, tile.pid, tile.assignmentGeneration, *point, false};
}

std::optional<WorkspaceInputTargeting::Target> WorkspaceInputTargeting::target(WorkspacePointerPhase phase) {
    switch (phase) {
    case WorkspacePointerPhase::down: {
        // A further press while one is held, such as a second button, stays with the held tile and
        // activates nothing.
        if (boundTile) {
            const auto* held = bound();
            return held ? targetAt(*held, true) : std::nullopt;
        }
        const auto* under = assignmentAt(pointer);
        if (!under) return std::nullopt;
        // Resolved before any state changes: a press on a part of the tile that shows no window
        // leaves the active tile and the binding as they were.
        auto hit = targetAt(*under, false);
        if (!hit) return std::nullopt;
        // Has to be read before the next line makes this tile the active one, or no press would
        // ever ask for its window to be brought forward.
        hit->activates = activeTile != under->tileID;
        activeTile = hoveredTile = boundTile = under->tileID;
        return hit;
    }
    case WorkspacePointerPhase::move: {
        if (const auto* held = bound()) return targetAt(*held, true);
        const auto* under = assignmentAt(pointer);
        if (!under) {
            hoveredTile.reset();
            return std::nullopt;
        }
        hoveredTile = under->tileID;
        // Moving over an inactive tile only marks it as hovered; its window gets no motion until a
        // press makes the tile active.
        if (activeTile != under->tileID) return std::nullopt;
        return targetAt(*under, false);
    }
    case WorkspacePointerPhase::up: {
        if (!boundTile) return std::nullopt;
        const auto* held = bound();
        // The point is worked out while the tile is still bound, and the binding ends even when
        // there is none, so a release cannot leave a tile held.
        auto hit = held ? targetAt(*held, true) : std::nullopt;
        boundTile.reset();
        return hit;
    }
    case WorkspacePointerPhase::scroll: {
        if (const auto* held = bound()) return targetAt(*held, true);
        // Scrolling reaches the tile under the pointer whether or not it is active, and changes
        // neither the active nor the hovered tile.
        const auto* under = assignmentAt(pointer);
        return under ? targetAt(*under, false) : std::nullopt;
    }
    }
    return std::nullopt;
}

// The deltas are canvas points: on a canvas 1000 points wide, dx = 50 moves the pointer by 0.05.
// The held tile confines the motion, or else the active one; with neither, the pointer roams the
// whole canvas.
std::optional<WorkspaceInputTargeting::Target> WorkspaceInputTargeting::moveRelative(double dx, double dy) {
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    WorkspacePoint candidate{pointer.x + dx / canvas.width, pointer.y + dy / canvas.height};
    const WorkspaceTileAssignment* tile = bound();
    if (!tile && activeTile) tile = assignment(*activeTile);
    if (!tile) return pointerEvent(WorkspacePointerPhase::move, candidate.x, candidate.y);
    if (followsRelativeInput)
        if (const auto followed = followPan(*tile, candidate)) {
            candidate = *followed;
            // Looked up again because `followPan` has changed this tile's zoom, which the visible
            // part below depends on.
            tile = assignment(tile->tileID);
        }
    if (tile)
        if (const auto visible = visibleRect(*tile)) candidate = pulledInto(candidate, *visible);
    // Goes through the ordinary move, so a float lying over the active tile at this point becomes
    // the hovered one and the active window gets nothing.
    return pointerEvent(WorkspacePointerPhase::move, candidate.x, candidate.y);
}

// Pans a zoomed tile after the pointer and returns where the pointer then belongs; none leaves the
// caller's candidate in force. `tile` has to be an element of `assignments`, because its zoom is
// changed in place.
std::optional<WorkspacePoint> WorkspaceInputTargeting::followPan(const WorkspaceTileAssignment& tile, WorkspacePoint candidate) {
    if (tile.isOverview || tile.isLifted || !tile.rotation.isQuarterTurn()) return std::nullopt;
    if (!(tile.isFloat ? autoPan.floats : autoPan.panes)) return std::nullopt;
    const auto transform = contentTransform(tile);
    if (!transform) return std::nullopt;
    const WorkspaceRect content = transform->contentRect();
    if (!hasArea(content)) return std::nullopt;
    // A candidate beyond the content is first brought just inside it, so a push against the edge
    // still pans but cannot point past the window.
    const WorkspacePoint q{std::clamp(candidate.x * canvas.width, content.x + kInsideEdge,
                                      std::max(content.x, content.x + content.width - kInsideEdge)),
                           std::clamp(candidate.y * canvas.height, content.y + kInsideEdge,
                                      std::max(content.y, content.y + content.height - kInsideEdge))};
    const auto zoom = transform->autoPannedZoom(q);
    if (!zoom) return std::nullopt;
    const double k = transform->scale();
    if (!(k > 0)) return std::nullopt;
    // The window point under the pointer, taken with the old transform. It must be read before the
    // zoom changes, because it is what the cursor is tied to after the pan.
    const WorkspacePoint s = transform->unrotatedPoint({(q.x - content.x) / k, (q.y - content.y) / k});
    WorkspaceTileAssignment* changed = mutableAssignment(tile.tileID);
    // Several pans before the next `takeFollowedTiles` keep the first entry. This and the
    // requested zoom have to be saved before `zoom` is overwritten below.
    followedTiles.try_emplace(tile.tileID, changed->zoom);
    changed->requestedZoom = changed->requestedZoom.value_or(changed->zoom);
    changed->zoom = *zoom;
    const auto moved = contentTransform(*changed);
    if (!moved) return std::nullopt;
    // The same window point through the new zoom: the pane slides, while the cursor stays on the
    // spot it was moved to.
    const auto at = windowToCanvas(*moved, s);
    return WorkspacePoint{at.x / canvas.width, at.y / canvas.height};
}

bool WorkspaceInputTargeting::bindOverview(OverviewAction action, const std::string& tileID) {
    const auto* tile = assignment(tileID);
    if (!tile || !tile->isOverview) return false;
    // A held tile outranks the active one, so the overview cannot take a press while another tile
    // holds the pointer.
    const std::optional<std::string>& holder = boundTile ? boundTile : activeTile;
    if (holder != tileID) return false;
    if (action == OverviewAction::press) {
        boundTile = tileID;
        return true;
    }
    // A release counts only when the overview itself is bound; any other action changes nothing
    // and returns false.
    if (action == OverviewAction::release && boundTile == tileID) {
        boundTile.reset();
        return true;
    }
    return false;
}

std::map<std::string, WorkspaceInputTargeting::FollowedZoom> WorkspaceInputTargeting::takeFollowedTiles() {
    std::map<std::string, FollowedZoom> taken;
    // Tiles that went since they were panned are skipped. The list is emptied afterwards, so a pan
    // is handed over once.
    for (const auto& [tileID, before] : followedTiles)
        if (const auto* tile = assignment(tileID)) taken[tileID] = {tile->requestedZoom.value_or(tile->zoom), tile->zoom};
    followedTiles.clear();
    return taken;
}

// ---- Where this computer's pointer and caret appear on the workspace canvas ----

std::optional<WorkspacePoint> WorkspaceInputTargeting::canvasPointOf(const WorkspaceTileAssignment& tile, WorkspacePoint screen) const {
    const auto content = contentFrame(tile);
    const auto transform = contentTransform(tile);
    // Only points on the window's own content map. The result can still lie outside the tile when
    // it is zoomed, so callers check it against the visible part.
    if (!content || !transform || !content->contains(screen)) return std::nullopt;
    return windowToCanvas(*transform, {screen.x - content->x, screen.y - content->y});
}

// Without floats in front every tile is front-most where it is drawn.
bool WorkspaceInputTargeting::frontmostAt(const WorkspaceTileAssignment& tile, WorkspacePoint canvasPoint) const {
    const bool floats = std::any_of(assignments.begin(), assignments.end(), [](const auto& a) { return a.isFloat && !a.isLifted; });
    if (!floats) return true;
    // The point comes in canvas points, while tiles are looked up by canvas fractions.
    const auto* front = assignmentAt({canvasPoint.x / canvas.width, canvasPoint.y / canvas.height});
    return front && front->tileID == tile.tileID;
}

std::optional<WorkspaceInputTargeting::CursorPlacement> WorkspaceInputTargeting::cursorPlacement(
    const std::optional<std::string>& tileID, WorkspacePoint screen) const {
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    // Windows can overlap on the screen, so one screen point may fall in several tiles; the
    // front-most tile that really shows it wins.
    for (const auto* tile : inputOrder()) {
        if (tileID && tile->tileID != *tileID) continue;
        const auto q = canvasPointOf(*tile, screen);
        const auto visible = visibleRect(*tile);
        if (!q || !visible || !visible->contains({q->x / canvas.width, q->y / canvas.height}) || !frontmostAt(*tile, *q)) continue;
        // The scale is what one screen point measures on the canvas: at 0.5 on a canvas 1000 wide
        // it is 0.0005, so a 20-point cursor takes 0.01 of the width. The transform is known to
        // exist because `q` was found through it.
        const double k = contentTransform(*tile)->scale();
        return CursorPlacement{{q->x / canvas.width, q->y / canvas.height}, {k / canvas.width, k / canvas.height}, tile->rotation};
    }
    return std::nullopt;
}

std::optional<WorkspaceInputTargeting::CursorPlacement> WorkspaceInputTargeting::pointerCursorPlacement() const {
    if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
    // During a press the held tile lends its scale and rotation even where the pointer has left
    // it, so the cursor does not change size in mid-drag.
    const WorkspaceTileAssignment* tile = boundTile ? assignment(*boundTile) : nullptr;
    if (!tile) tile = assignmentAt(pointer);
    const auto transform = tile ? contentTransform(*tile) : std::nullopt;
    if (!transform) return std::nullopt;
    const double k = transform->scale();
    return CursorPlacement{pointer, {k / canvas.width, k / canvas.height}, tile->rotation};
}

std::optional<WorkspaceInputTargeting::OffPaneCursor> WorkspaceInputTargeting::offPaneCursor(WorkspacePoint screen) const {
    if (!(canvas.width > 0) || !(canvas.height > 0) || !finite(screen) || !activeTile) return std::nullopt;
    const auto* tile = assignment(*activeTile);
    if (!tile) return std::nullopt;
    const auto content = contentFrame(*tile);
    const auto transform = contentTransform(*tile);
    const auto visible = visibleRect(*tile);
    if (!content || !transform || !visible) return std::nullopt;
    // Mapped directly rather than through `canvasPointOf`, which refuses points outside the
    // window; those are wanted here. The result may therefore lie outside 0 to 1.
    const auto q = windowToCanvas(*transform, {screen.x - content->x, screen.y - content->y});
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
    // A placed active tile is the only candidate, so a caret in another tile's window is not
    // reported then.
    if (active && windowFrames.contains(active->windowID)) candidates = {active};
    else candidates = inputOrder();
    for (const auto* tile : candidates) {
        const auto content = contentFrame(*tile);
        const auto transform = contentTransform(*tile);
        if (!content || !transform || !content->contains(middle)) continue;
        // Rotation can swap or mirror the corners, so all four are mapped and their bounds taken:
        // a 2x20 caret turned by a quarter at scale 1 becomes 20x2.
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
        // Only the centre has to be visible and front-most; a caret partly cut off by the tile's
        // edge is still returned at full size.
        if (!visible || !visible->contains({centre.x / canvas.width, centre.y / canvas.height}) || !frontmostAt(*tile, centre)) continue;
        return WorkspaceRect{minX / canvas.width, minY / canvas.height, (maxX - minX) / canvas.width, (maxY - minY) / canvas.height};
    }
    return std::nullopt;
}

}  // namespace velkora
