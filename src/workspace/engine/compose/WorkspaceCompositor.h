#pragma once
// Draws one frame of the workspace: every tile's newest captured picture placed, rotated, scaled and
// clipped into its tile over a dark background, into one pooled BGRA buffer of the canvas size. Tiles
// without a picture show the placeholder colour; dimmed tiles are darkened; an attached sheet is drawn
// over its window through the same placement; the overview tile is drawn from its displays' pictures
// ("parts"). The drawing is done on the CPU by our own sampler; buffers come from a pool of the canvas
// size (at least 4 kept, at most 10 in use at once), so a warm pool allocates nothing per frame. Each
// buffer remembers what it shows: one that shows the same tiles already is drawn again only where a
// tile's picture, placement or dimming changed.
// Used only on the engine's queue; it holds no picture between calls and only reads the captures'.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/capture/PixelBuffer.h"
#include "workspace/engine/compose/CanvasPainter.h"
#include "workspace/engine/compose/WorkspaceCanvasCompositor.h"
#include "workspace/layout/TileContentTransform.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

class WorkspaceCompositor final : public WorkspaceCanvasCompositor {
public:
    using Overlay = CompositeOverlay;
    using Part = CompositePart;
    using Item = CompositeItem;

    WorkspaceCompositor();
    ~WorkspaceCompositor();
    WorkspaceCompositor(const WorkspaceCompositor&) = delete;
    WorkspaceCompositor& operator=(const WorkspaceCompositor&) = delete;

    // Makes the pool for a canvas size; a side below 2, or the current size, changes nothing.
    void preparePool(double width, double height) override;
    WorkspaceSize size() const override { return size_; }
    // None while 10 buffers are still held.
    std::optional<PixelBuffer> renderComposite(const std::vector<Item>& items) override;

    struct Pool;

private:
    WorkspaceSize size_;
    std::shared_ptr<Pool> pool_;
    using Plan = CompositePlan;
    void drawItem(const PaintTarget& canvas, const Item& item, const Plan& plan, const PaintRect& clip);
    // Per pass, kept so that a warm pass allocates little: each item's placement, the tiles pictures
    // fill whole, and the parts of the canvas drawn again.
    std::vector<Plan> plans_;
    std::vector<PaintRect> holes_;
    std::vector<PaintRect> regions_;
};

}  // namespace velkora
