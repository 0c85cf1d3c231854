/*
 * Draws a pass on the server's canvas item by item in the order given, so later items cover
 * earlier ones, and reads the result back at the end. The size set beforehand by preparePool()
 * decides the canvas of each pass. Item rectangles are fractions of that canvas and become whole
 * pixels before anything is drawn, and pictures are clipped to their tile.
 */
#include "workspace/engine/ServerWorkspaceCompositor.h"

#include <algorithm>

namespace velkora {

namespace {

CanvasRect canvasRect(const PaintRect& r) { return CanvasRect{r.x, r.y, r.width, r.height}; }

CanvasMap canvasMap(const PaintAffine& m) { return CanvasMap{m.originX, m.originY, m.xx, m.xy, m.yx, m.yy}; }

WorkspaceRect wholeOf(const PixelBuffer& frame) { return WorkspaceRect{0, 0, double(frame.width), double(frame.height)}; }

}  // namespace

ServerWorkspaceCompositor::ServerWorkspaceCompositor(std::unique_ptr<ServerCanvas> canvas) : canvas_(std::move(canvas)) {}

void ServerWorkspaceCompositor::preparePool(double width, double height) {
    // A size under 2 is ignored and the last one stays. Each side is capped by itself: 20000 by
    // 9000 becomes 16384 by 9000.
    if (width < 2 || height < 2) return;
    size_ = WorkspaceSize{std::min(width, 16384.0), std::min(height, 16384.0)};
}

void ServerWorkspaceCompositor::fill(const PaintRect& rect, PaintColour colour) {
    canvas_->fill(canvasRect(rect), colour.blue, colour.green, colour.red);
}

void ServerWorkspaceCompositor::drawPicture(const PaintRect& clip, const PixelBuffer& frame,
                                            const std::optional<uint32_t>& serverPicture, const WorkspaceRect& crop,
                                            const PaintAffine& map) {
    const CanvasCrop c{crop.x, crop.y, crop.width, crop.height};
    // A picture the server holds is preferred; the frame's pixels are then not sent.
    if (serverPicture) canvas_->drawServerPicture(canvasRect(clip), *serverPicture, c, canvasMap(map));
    else canvas_->drawPixels(canvasRect(clip), frame, c, canvasMap(map));
}

std::optional<PixelBuffer> ServerWorkspaceCompositor::renderComposite(const std::vector<CompositeItem>& items) {
    const int width = int(size_.width), height = int(size_.height);
    if (!canvas_ || width < 2 || height < 2 || !canvas_->begin(width, height)) return std::nullopt;
    // Tiles are scaled by the truncated size, the one the canvas really has: a width of 1919.6
    // gives 1919.
    const double W = width, H = height;
    fill(PaintRect{0, 0, width, height}, kCompositeBackground);
    for (const auto& item : items) {
        const PaintRect tile =
            compositePixelRect(WorkspaceRect{item.rect.x * W, item.rect.y * H, item.rect.width * W, item.rect.height * H});
        if (tile.isEmpty()) continue;
        if (item.parts) {
            // Parts need not cover the whole tile, so the background goes down first.
            fill(tile, kCompositeBackground);
            for (const auto& part : *item.parts) {
                // A part's rectangle is not scaled by W and H as the item's was, and is cut to the
                // tile so that it cannot paint over a neighbour.
                const PaintRect into = compositePixelRect(part.rect).intersected(tile);
                if (into.isEmpty()) continue;
                if (!part.frame) {
                    fill(into, kCompositePlaceholder);
                    continue;
                }
                // Without a content rectangle the whole frame is used. An empty crop draws nothing
                // and leaves the background showing.
                const WorkspaceRect crop = part.content.value_or(wholeOf(*part.frame));
                if (crop.width > 0 && crop.height > 0)
                    drawPicture(into, *part.frame, std::nullopt, crop, compositePartMap(part, crop));
            }
        } else if (!item.frame || !item.transform) {
            fill(tile, kCompositePlaceholder);  // a placeholder is not darkened
            continue;
        } else {
            fill(tile, kCompositeBackground);
            const WorkspaceRect crop = item.content.value_or(wholeOf(*item.frame));
            if (crop.width > 0 && crop.height > 0)
                drawPicture(tile, *item.frame, item.serverPicture, crop,
                            compositeSourceMap(*item.transform, crop,
                                               WorkspaceRect{0, 0, item.transform->source.width, item.transform->source.height}));
            // The overlay goes through the same transform as its window, placed at its own
            // rectangle, so it moves and scales with the window.
            if (item.overlay) {
                const auto& overlay = *item.overlay;
                const WorkspaceRect overlayCrop = overlay.content.value_or(wholeOf(overlay.frame));
                if (overlayCrop.width > 0 && overlayCrop.height > 0)
                    drawPicture(tile, overlay.frame, overlay.serverPicture, overlayCrop,
                                compositeSourceMap(*item.transform, overlayCrop, overlay.rect));
            }
        }
        // Runs after all drawing in the tile, so overlays darken too, and so do the placeholders
        // of single parts.
        if (item.dimmed) canvas_->darken(canvasRect(tile), kCompositeDimKeep);
    }
    return canvas_->finish();
}

}  // namespace velkora
