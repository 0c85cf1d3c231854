/*
 * Turns each pass into one plan per item, compares the plans with those of what the canvas already
 * shows, and sends drawing calls only for the rectangles that differ. No pass can draw until
 * preparePool has set a size. Both render calls share the same drawing step and differ in how the
 * finished frame is handed over. Drawing may set a plan's picture version to zero, and the plans
 * kept for the next comparison carry that mark, so a picture that failed is tried again.
 */
#include "workspace/engine/compose/ServerWorkspaceCompositor.h"

#include <algorithm>

namespace velkora {

namespace {

CanvasRect canvasRect(const PaintRect& r) { return CanvasRect{r.x, r.y, r.width, r.height}; }

CanvasMap canvasMap(const PaintAffine& m) { return CanvasMap{m.originX, m.originY, m.xx, m.xy, m.yx, m.yy}; }

WorkspaceRect wholeOf(const PixelBuffer& frame) { return WorkspaceRect{0, 0, double(frame.width), double(frame.height)}; }

}  // namespace

ServerWorkspaceCompositor::ServerWorkspaceCompositor(std::unique_ptr<ServerCanvas> canvas) : canvas_(std::move(canvas)) {}

void ServerWorkspaceCompositor::preparePool(double width, double height) {
    if (width < 2 || height < 2) return;
    // The sides are capped at 16384 but not rounded here; draw cuts them to whole pixels.
    size_ = WorkspaceSize{std::min(width, 16384.0), std::min(height, 16384.0)};
}

void ServerWorkspaceCompositor::fill(const PaintRect& rect, PaintColour colour) {
    canvas_->fill(canvasRect(rect), colour.blue, colour.green, colour.red);
}

// Only the server path can fail, so a caller that passes no server picture may ignore the result.
bool ServerWorkspaceCompositor::drawPicture(const PaintRect& clip, const PixelBuffer& frame,
                                            const std::optional<uint32_t>& serverPicture, const WorkspaceRect& crop,
                                            const PaintAffine& map) {
    const CanvasCrop c{crop.x, crop.y, crop.width, crop.height};
    if (serverPicture) return canvas_->drawServerPicture(canvasRect(clip), *serverPicture, c, canvasMap(map));
    canvas_->drawPixels(canvasRect(clip), frame, c, canvasMap(map));
    return true;
}

// `clip` may be just a piece of the tile, while the maps stay those of the whole tile, so a piece
// drawn again lines up with what surrounds it.
void ServerWorkspaceCompositor::drawItem(const CompositeItem& item, Plan& plan, const PaintRect& clip) {
    switch (plan.kind) {
    case Plan::Kind::none: return;
    case Plan::Kind::placeholder: return fill(clip, kCompositePlaceholder);
    case Plan::Kind::parts:
        fill(clip, kCompositeBackground);
        for (const auto& part : *item.parts) {
            const PaintRect into = compositePixelRect(part.rect).intersected(clip);
            if (into.isEmpty()) continue;
            if (!part.frame) {
                fill(into, kCompositePlaceholder);
                continue;
            }
            const WorkspaceRect crop = part.content.value_or(wholeOf(*part.frame));
            if (crop.width > 0 && crop.height > 0)
                drawPicture(into, *part.frame, std::nullopt, crop, compositePartMap(part, crop));
        }
        break;
    case Plan::Kind::picture:
        if (!plan.covering) fill(clip, kCompositeBackground);
        // A picture the server did not have is not taken as shown: the next pass draws it again.
        if (plan.crop.width > 0 && plan.crop.height > 0 &&
            !drawPicture(clip, *item.frame, plan.serverPicture, plan.crop, plan.map)) {
            // A covering tile was left out of the background pass, so without this fill the
            // canvas's older pixels would stay visible.
            if (plan.covering) fill(clip, kCompositeBackground);
            plan.version = 0;
        }
        if (plan.overlay &&
            !drawPicture(clip, item.overlay->frame, plan.overlayServerPicture, plan.overlayCrop, plan.overlayMap))
            plan.overlayVersion = 0;
        break;
    }
    // Comes last so that a dialog is darkened together with its window. The clip has been painted
    // afresh by now, so dimming does not build up over passes.
    if (plan.dimmed) canvas_->darken(canvasRect(clip), kCompositeDimKeep);
}

bool ServerWorkspaceCompositor::draw(const std::vector<CompositeItem>& items) {
    const int width = int(size_.width), height = int(size_.height);
    bool kept = false;
    if (!canvas_ || width < 2 || height < 2 || !canvas_->begin(width, height, kept)) return false;
    plans_.resize(items.size());
    holes_.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        plans_[i] = compositePlanOf(items[i], width, height);
        if (plans_[i].covering) holes_.push_back(plans_[i].tile);
    }
    // A canvas that shows these very tiles already is drawn again only where a tile changed: each changed
    // tile's rectangle with everything that lies in it, in order.
    regions_.clear();
    bool partial = kept && shown_.size() == plans_.size();
    for (size_t i = 0; partial && i < plans_.size(); ++i) {
        const Plan& before = shown_[i];
        // A tile that moved also uncovers the place it left, which the regions of the new plans
        // need not include, so everything is drawn again.
        if (before.tile != plans_[i].tile || before.kind != plans_[i].kind) partial = false;
        else if (!(plans_[i].known() && before == plans_[i])) regions_.push_back(plans_[i].tile);
    }
    // When 3 of 3 tiles changed, one whole-canvas region replaces the three. An empty item list (0
    // == 0) lands here too and leaves plain background.
    if (!partial || regions_.size() == plans_.size()) regions_.assign(1, PaintRect{0, 0, width, height});
    for (const PaintRect& region : regions_) {
        piecesAround(region.intersected(PaintRect{0, 0, width, height}), holes_, pieces_);
        for (const auto& piece : pieces_) fill(piece, kCompositeBackground);
        for (size_t i = 0; i < items.size(); ++i)
            if (const PaintRect clip = plans_[i].tile.intersected(region); !clip.isEmpty()) drawItem(items[i], plans_[i], clip);
    }
    // What the canvas shows from now on; a read-back that fails has the canvas say at the next begin
    // that it keeps nothing, and the pass after it draws everything.
    shown_ = plans_;
    return true;
}

std::optional<double> ServerWorkspaceCompositor::lastReadBackShare() const {
    // Four bytes a pixel: at 1920 x 1080 the whole is 8294400, so 4147200 bytes read back give
    // 0.5.
    const double whole = double(int(size_.width)) * double(int(size_.height)) * 4;
    if (!(whole > 0)) return std::nullopt;
    return double(readBackBytes_) / whole;
}

std::optional<PixelBuffer> ServerWorkspaceCompositor::renderComposite(const std::vector<CompositeItem>& items) {
    // Cleared first, so that a pass that cannot begin does not report the previous pass's count.
    readBackBytes_ = 0;
    if (!draw(items)) return std::nullopt;
    auto frame = canvas_->finish();
    readBackBytes_ = canvas_->lastReadBackBytes();
    return frame;
}

void ServerWorkspaceCompositor::renderCompositeThen(const std::vector<CompositeItem>& items,
                                                    std::function<void(std::optional<PixelBuffer>)> done) {
    readBackBytes_ = 0;
    // When nothing could be drawn, `done` runs right here, before this call returns.
    if (!draw(items)) return done(std::nullopt);
    canvas_->finishThen(std::move(done));
    readBackBytes_ = canvas_->lastReadBackBytes();
}

}  // namespace velkora
