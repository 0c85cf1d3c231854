// The overview's camera and this computer's cursor over it. A relative move of the device's pointer over
// the overview tile moves the cursor across the displays (pulled onto the nearest one), from where it was
// last put or, after 0.25 s, from where the pointer is now; with the overview's auto-pan on the zoomed pane
// follows the cursor, and the device's pointer is put where the cursor is drawn. The camera is the zoom
// the engine applied to the overview, so that the pane, the display streams and the state agree; camera
// changes send at most one state message every 0.08 s.
#include <algorithm>

#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {

constexpr double kCursorSampleSeconds = 0.25;
constexpr double kCameraStateDelay = 0.08;

}  // namespace

WorkspacePaneZoom WindowWorkspaceEngine::paneZoom(const OverviewPaneLayout& layout) {
    const WorkspaceRect content = layout.transform.contentRect();
    const WorkspaceRect& pane = layout.transform.tile;
    if (!(content.width > 0) || !(content.height > 0)) return layout.transform.zoom;
    return WorkspacePaneZoom::clamped(layout.transform.zoom.scale, (pane.x + pane.width / 2 - content.x) / content.width,
                                      (pane.y + pane.height / 2 - content.y) / content.height);
}

WorkspacePoint WindowWorkspaceEngine::overviewCursorPoint(const OverviewPaneLayout& layout) {
    const double at = now();
    if (overviewCursor_ && at - overviewCursor_->second < kCursorSampleSeconds) return overviewCursor_->first;
    std::optional<WorkspacePoint> location;
    if (services_.pointer)
        if (const auto asked = services_.pointer->location()) location = WorkspacePoint{asked->x, asked->y};
    if (!location) location = overviewCursor_ ? overviewCursor_->first : layout.pointAtPaneCentre();
    return layout.nearestPoint(*location).value_or(*location);
}

std::optional<WorkspacePoint> WindowWorkspaceEngine::moveOverviewCursor(const WorkspaceTileAssignment& tile, double dx, double dy) {
    if (!tile.isOverview || overviewDisplayList_.empty()) return std::nullopt;
    const WorkspaceRect pane{tile.rect.x * targeting_.canvas.width, tile.rect.y * targeting_.canvas.height,
                             tile.rect.width * targeting_.canvas.width, tile.rect.height * targeting_.canvas.height};
    const WorkspacePaneZoom zoom =
        overviewCamera_ && overviewCamera_->generation == tile.assignmentGeneration ? overviewCamera_->applied : tile.zoom;
    const OverviewPaneLayout layout = OverviewPaneLayout::make(overviewDisplayList_, tile.fit, pane, zoom);
    const WorkspacePoint cursor = overviewCursorPoint(layout);
    const double k = layout.transform.baseScale() * layout.transform.zoom.scale;
    const WorkspacePoint target = k > 0 ? WorkspacePoint{cursor.x + dx / k, cursor.y + dy / k} : cursor;
    const auto placed = layout.nearestPoint(target);
    if (!placed) return std::nullopt;
    overviewCursor_ = std::pair{*placed, now()};
    OverviewPaneLayout shown = targeting_.autoPan.overview ? layout.following(*placed) : layout;
    if (shown.pointAtPaneCentre() != layout.pointAtPaneCentre()) {
        applyOverviewCamera(shown, tile.tileID);
        post([](WindowWorkspaceEngine& engine) { engine.commitOverviewCamera(); });
    }
    WorkspacePoint echo{pane.x + pane.width / 2, pane.y + pane.height / 2};
    if (shown.unionRect) {
        const WorkspaceRect content = shown.transform.contentRect();
        const double scale = shown.transform.baseScale() * shown.transform.zoom.scale;
        const WorkspacePoint turned =
            shown.transform.rotatedPoint({placed->x - shown.unionRect->x, placed->y - shown.unionRect->y});
        echo = {content.x + scale * turned.x, content.y + scale * turned.y};
    }
    if (targeting_.canvas.width > 0 && targeting_.canvas.height > 0)
        targeting_.movePointer(echo.x / targeting_.canvas.width, echo.y / targeting_.canvas.height);
    return placed;
}

void WindowWorkspaceEngine::applyOverviewCamera(const OverviewPaneLayout& layout, const std::string& tileID) {
    const WorkspacePaneZoom zoom = paneZoom(layout);
    if (overviewCamera_) overviewCamera_->applied = zoom;
    targeting_.setZoom(tileID, zoom);
    if (layout.unionRect) targeting_.windowFrames[WorkspaceTileAssignment::kPseudoWindowBit] = *layout.unionRect;
}

std::optional<WorkspacePaneZoom> WindowWorkspaceEngine::syncOverviewCamera(std::vector<OverviewPaneLayout::Display> displays,
                                                                           const WorkspaceTileAssignment& tile, bool resetOnViewChange) {
    overviewDisplayList_ = std::move(displays);
    const bool keep = overviewCamera_ && overviewCamera_->generation == tile.assignmentGeneration &&
                      (!resetOnViewChange ||
                       (overviewCamera_->viewEpoch == tile.viewEpoch && overviewCamera_->requested == tile.zoom));
    if (!keep) overviewCamera_ = OverviewCamera{tile.assignmentGeneration, tile.viewEpoch, tile.zoom, tile.zoom};
    const auto layout = overviewLayout(tile, overviewCamera_->applied, overviewDisplayList_);
    if (!layout) {
        targeting_.windowFrames.erase(tile.windowID);
        return std::nullopt;
    }
    applyOverviewCamera(*layout, tile.tileID);
    return paneZoom(*layout);
}

void WindowWorkspaceEngine::clearOverviewCamera() {
    overviewCamera_.reset();
    overviewCursor_.reset();
    targeting_.windowFrames.erase(WorkspaceTileAssignment::kPseudoWindowBit);
}

void WindowWorkspaceEngine::updateOverviewDisplays(bool resetOnViewChange) {
    const auto tile = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    if (tile == assignments_.end()) {
        std::lock_guard lock(inputLock_);
        clearOverviewCamera();
        return;
    }
    auto displays = overviewDisplays();
    std::optional<WorkspacePaneZoom> zoom;
    {
        std::lock_guard lock(inputLock_);
        zoom = syncOverviewCamera(std::move(displays), *tile, resetOnViewChange);
    }
    if (zoom) tile->zoom = *zoom;
}

void WindowWorkspaceEngine::commitOverviewCamera() {
    const auto tile = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    if (tile == assignments_.end()) return;
    std::optional<WorkspacePaneZoom> zoom;
    {
        std::lock_guard lock(inputLock_);
        const WorkspaceTileAssignment* held = targeting_.assignment(tile->tileID);
        if (const auto layout = overviewLayout(*tile, held ? held->zoom : tile->zoom, overviewDisplayList_)) {
            zoom = paneZoom(*layout);
            targeting_.setZoom(tile->tileID, *zoom);
        }
    }
    if (!zoom) return;
    tile->zoom = *zoom;
    markDirty();
    retuneOverview();
    if (overviewStatePending_) return;
    overviewStatePending_ = true;
    queue_->schedule(fromSeconds(kCameraStateDelay), [weak = weak_from_this()] {
        auto engine = weak.lock();
        if (!engine) return;
        engine->overviewStatePending_ = false;
        if (engine->running_) engine->sendWorkspaceState(false);
    });
}

}  // namespace velkora
