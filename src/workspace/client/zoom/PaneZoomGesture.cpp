/*
 * Keeps a zoom in one of two phases: `tile_` and `pane_` are both set while steps arrive, and
 * `pane_` alone while the ended zoom waits for its frame. A pause, or a step on another pane,
 * leads from the first phase to the second, and a drawn view or the hold timer closes that one.
 * Timer callbacks hold `self_` weakly, so one that runs after the gesture is destroyed does
 * nothing.
 */
#include "workspace/client/zoom/PaneZoomGesture.h"

namespace velkora {

PaneZoomGesture::PaneZoomGesture(Scheduler& main, Link link) : main_(main), link_(std::move(link)) {}

PaneZoomGesture::~PaneZoomGesture() {
    for (const Timer& timer : {quiet_, hold_, settle_})
        if (timer) timer->cancel();
}

void PaneZoomGesture::step(Pane pane) {
    if (tile_ && *tile_ != pane.tile) end();
    if (!tile_) {
        // A zoom still waiting for its frame on another pane gives way to this one.
        if (pane_ && pane_->tile != pane.tile) clear();
        for (const Timer& timer : {hold_, settle_})
            if (timer) timer->cancel();
        awaitedView_.reset();
        tile_ = pane.tile;
        pane_ = std::move(pane);
    } else {
        // Only the zoom moves on; the frame, canvas and drawn picture stay those of the first
        // step, which the preview starts from.
        pane_->zoom = pane.zoom;
    }
    if (quiet_) quiet_->cancel();
    quiet_ = main_.schedule(kQuiet, [weak = std::weak_ptr<PaneZoomGesture*>(self_)] {
        if (auto self = weak.lock()) (*self)->end();
    });
}

void PaneZoomGesture::end() {
    if (quiet_) quiet_->cancel();
    quiet_.reset();
    if (!tile_ || !pane_) return;
    const std::string tile = *tile_;
    // Cleared before the owner is called, so a step made from inside `ended` begins a new gesture
    // instead of extending this one.
    tile_.reset();
    pane_->layoutZoom = pane_->zoom;
    awaitedView_ = link_.ended ? link_.ended(tile, pane_->zoom) : std::nullopt;
    // Another step may have begun meanwhile through the owner; only this gesture's wait is set up here.
    if (tile_ || !pane_ || pane_->tile != tile) return;
    if (!awaitedView_) return clear();
    hold_ = main_.schedule(kHold, [weak = std::weak_ptr<PaneZoomGesture*>(self_), tile] {
        if (auto self = weak.lock()) (*self)->finish(tile, std::nullopt);
    });
}

void PaneZoomGesture::abandon() {
    if (quiet_) quiet_->cancel();
    quiet_.reset();
    tile_.reset();
    clear();
}

void PaneZoomGesture::viewsDrawn(const std::map<std::string, int64_t>& epochs) {
    // A settle timer already running is left alone, so repeated reports do not push the end back.
    if (tile_ || !pane_ || !awaitedView_ || settle_) return;
    const auto drawn = epochs.find(pane_->tile);
    // A later view counts as well: waiting for 7, a report of 7 or 9 is enough and 6 is not.
    if (drawn == epochs.end() || drawn->second < *awaitedView_) return;
    settle_ = main_.schedule(kFrameSettle, [weak = std::weak_ptr<PaneZoomGesture*>(self_), tile = pane_->tile, view = drawn->second] {
        if (auto self = weak.lock()) (*self)->finish(tile, view);
    });
}

void PaneZoomGesture::finish(const std::string& tile, std::optional<int64_t> view) {
    if (tile_ || !pane_ || pane_->tile != tile) return;
    // The preview is cleared first, so the owner finds nothing shown when `gone` runs.
    clear();
    if (link_.gone) link_.gone(tile, view);
}

std::optional<WorkspaceZoomPreview> PaneZoomGesture::preview() const {
    if (!pane_) return std::nullopt;
    TileContentTransform wanted = pane_->drawn;
    wanted.zoom = pane_->zoom;
    return WorkspaceZoomPreview::between(pane_->tile, pane_->frame, pane_->drawn, wanted, pane_->canvas);
}

void PaneZoomGesture::clear() {
    for (Timer* timer : {&hold_, &settle_}) {
        if (*timer) (*timer)->cancel();
        timer->reset();
    }
    pane_.reset();
    awaitedView_.reset();
}

}  // namespace velkora
