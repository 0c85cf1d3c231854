/*
 * Paints a workspace's tiles into one canvas buffer and hands it out. preparePool must have set a
 * size first, as renderComposite takes its buffers from that pool and gives nothing without one. A
 * render makes two passes over the items: the first finds the tiles whose picture hides everything
 * beneath, the second paints in item order, later tiles over earlier ones. A buffer comes back for
 * reuse when its last holder drops it, still carrying its old pixels.
 */
#include "workspace/engine/WorkspaceCompositor.h"

#include <algorithm>
#include <cmath>
#include <atomic>

#include "workspace/engine/CanvasPainter.h"

namespace velkora {

namespace {

constexpr size_t kKeptBuffers = 4;
// The pool starts with the kept number and grows one buffer at a time up to this limit, then
// refuses.
constexpr size_t kBuffersInUse = 10;

// The compositor's colours: the background, the placeholder where a picture is missing, and the dim
// (black at 0.45 over the tile, so 0.55 of the colour stays).
constexpr PaintColour kBackground{20, 18, 18};
constexpr PaintColour kPlaceholder{38, 33, 33};
constexpr int kDimKeep = 141;

int roundedEdge(double value) {
    const double r = std::round(value);  // halves away from zero
    // The bounds are tested before the cast because converting a double outside int's range is
    // undefined.
    return r >= 2e9 ? 2'000'000'000 : r <= -2e9 ? -2'000'000'000 : int(r);
}

// Rounds the edges, not the sizes, so neighbours meet exactly. On a canvas 1001 wide, two halves
// give 0 to 501 and 501 to 1001, widths 501 and 500; rounding each width of 500.5 would give 1002
// in all.
PaintRect pixelRect(const WorkspaceRect& r) {
    const int x0 = roundedEdge(r.x), y0 = roundedEdge(r.y);
    const int x1 = roundedEdge(r.maxX()), y1 = roundedEdge(r.maxY());
    return PaintRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The map from buffer pixels of `crop` (a source rectangle `s` of the transform's source space) onto the
// canvas: the source point s.origin + (b − crop.origin) / crop.size × s.size, then placed as the
// transform places its source.
PaintAffine sourceMap(const TileContentTransform& transform, const WorkspaceRect& crop, const WorkspaceRect& s) {
    const WorkspaceRect content = transform.contentRect();
    const double k = transform.baseScale() * transform.zoom.scale;
    auto canvasOf = [&](double bx, double by) {
        const WorkspacePoint sourcePoint{s.x + (bx - crop.x) / crop.width * s.width,
                                         s.y + (by - crop.y) / crop.height * s.height};
        const WorkspacePoint turned = transform.rotatedPoint(sourcePoint);
        return WorkspacePoint{content.x + k * turned.x, content.y + k * turned.y};
    };
    // Three points fix an affine map: where the buffer's origin lands, and how far one pixel along
    // each buffer axis moves on the canvas. Taking the differences lets rotation show up in the
    // cross terms without a case for each angle.
    const WorkspacePoint p0 = canvasOf(0, 0), px = canvasOf(1, 0), py = canvasOf(0, 1);
    return PaintAffine{p0.x, p0.y, px.x - p0.x, px.y - p0.y, py.x - p0.x, py.y - p0.y};
}

}  // namespace

// Canvas buffers. A buffer handed out shares its slot's ownership (no allocation per frame); the slot
// is free again once the pool holds the only reference, that is once the last holder dropped it.
struct WorkspaceCompositor::Pool {
    struct Slot {
        std::unique_ptr<uint8_t[]> pixels;
    };
    int width = 0, height = 0;
    std::vector<std::shared_ptr<Slot>> slots;

    void add() { slots.push_back(std::make_shared<Slot>(Slot{std::make_unique<uint8_t[]>(size_t(width) * size_t(height) * 4)})); }

    // Finds a slot that nobody outside the pool holds, or adds one, and gives nothing once the
    // limit is reached and every slot is out. The caller gets the raw pointer as well, for
    // writing.
    std::optional<std::pair<PixelBuffer, uint8_t*>> take() {
        std::shared_ptr<Slot>* free = nullptr;
        // A count of 1 is the pool's own reference. Reading the count orders nothing between
        // threads, hence the fence further down.
        for (auto& slot : slots)
            if (slot.use_count() == 1) {
                free = &slot;
                break;
            }
        if (!free) {
            if (slots.size() >= kBuffersInUse) return std::nullopt;
            add();
            // Taken only after the push, since growing the vector moves its elements.
            free = &slots.back();
        }
        // Whatever the last holder did with the pixels happened before it let go.
        std::atomic_thread_fence(std::memory_order_acquire);
        uint8_t* pixels = (*free)->pixels.get();
        // The aliasing constructor points at the pixels but counts on the slot, so the count is 2
        // from here on and the slot stays taken until the buffer and its copies are gone.
        std::shared_ptr<const void> owner(*free, pixels);
        return std::make_pair(PixelBuffer{std::move(owner), pixels, width, height, width * 4}, pixels);
    }
};

WorkspaceCompositor::WorkspaceCompositor() = default;
WorkspaceCompositor::~WorkspaceCompositor() = default;

void WorkspaceCompositor::preparePool(double width, double height) {
    // A size too small to use leaves the earlier pool and size in place.
    if (width < 2 || height < 2) return;
    // Compares the size asked for, not the capped one, so asking again for 20000 keeps the pool
    // that was made 16384 wide.
    if (width == size_.width && height == size_.height) return;
    size_ = WorkspaceSize{width, height};
    // Dropping the old pool first frees its idle buffers before the new ones are allocated.
    // Buffers still held elsewhere live on, as they own their slots.
    pool_.reset();
    auto pool = std::make_shared<Pool>();
    pool->width = int(std::min(width, 16384.0));
    pool->height = int(std::min(height, 16384.0));
    for (size_t i = 0; i < kKeptBuffers; ++i) pool->add();
    pool_ = std::move(pool);
}

std::optional<PixelBuffer> WorkspaceCompositor::renderComposite(const std::vector<Item>& items) {
    if (!pool_ || !(size_.width > 0)) return std::nullopt;
    auto taken = pool_->take();
    if (!taken) return std::nullopt;
    auto& [buffer, pixels] = *taken;
    const PaintTarget canvas{pixels, buffer.width, buffer.height, buffer.bytesPerRow};
    // Item rectangles are fractions of the canvas: x 0.5 on a buffer 1920 wide is pixel 960.
    const double W = buffer.width, H = buffer.height;
    // The tiles whose own picture writes every pixel of them: what lies under those never shows, so
    // neither the background nor the tile's own ground is painted there first.
    covering_.assign(items.size(), false);
    // This list and the covering flags are members reused from call to call, so two renders on one
    // compositor must not overlap.
    holes_.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // Tiles made of parts, or lacking a picture or transform, never count as covering; the
        // second pass paints their ground itself.
        if (item.parts || !item.frame || !item.transform) continue;
        const PaintRect tile = pixelRect(WorkspaceRect{item.rect.x * W, item.rect.y * H, item.rect.width * W,
                                                       item.rect.height * H});
        const WorkspaceRect crop =
            item.content.value_or(WorkspaceRect{0, 0, double(item.frame->width), double(item.frame->height)});
        if (tile.isEmpty() || !(crop.width > 0) || !(crop.height > 0)) continue;
        const WorkspaceRect source{0, 0, item.transform->source.width, item.transform->source.height};
        // The tile, crop and map must be the same as in the draw below. Were they to differ, a
        // tile could be skipped here and then not fully painted, showing pixels of an earlier
        // frame.
        if (pictureCovers(tile, *item.frame, crop.x, crop.y, crop.width, crop.height,
                          sourceMap(*item.transform, crop, source))) {
            covering_[i] = true;
            holes_.push_back(tile);
        }
    }
    fillAround(canvas, PaintRect{0, 0, buffer.width, buffer.height}, holes_, kBackground);

    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const PaintRect tile = pixelRect(WorkspaceRect{item.rect.x * W, item.rect.y * H, item.rect.width * W,
                                                       item.rect.height * H});
        if (tile.isEmpty()) continue;
        if (item.parts) {
            fillRect(canvas, tile, kBackground);
            for (const auto& part : *item.parts) {
                // Part rectangles are already in canvas pixels, unlike item rectangles, and are
                // cut to the tile so that a part cannot spill over its neighbours.
                const PaintRect clip = pixelRect(part.rect).intersected(tile);
                if (clip.isEmpty()) continue;
                if (!part.frame) {
                    fillRect(canvas, clip, kPlaceholder);
                    continue;
                }
                const WorkspaceRect crop =
                    part.content.value_or(WorkspaceRect{0, 0, double(part.frame->width), double(part.frame->height)});
                // Written as a negated comparison so that NaN is refused along with zero and
                // negative sizes, before the divisions below.
                if (!(crop.width > 0) || !(crop.height > 0)) continue;
                // Scale and shift only, without rotation. A crop at x 10, width 100, shown at x
                // 200, width 50, has scale 0.5 and shift 195, so buffer pixel 10 lands on 195 + 5
                // = 200.
                const PaintAffine stretch{part.rect.x - crop.x * part.rect.width / crop.width,
                                          part.rect.y - crop.y * part.rect.height / crop.height,
                                          part.rect.width / crop.width, 0, 0, part.rect.height / crop.height};
                drawPicture(canvas, clip, *part.frame, crop.x, crop.y, crop.width, crop.height, stretch);
            }
            if (item.dimmed) darkenRect(canvas, tile, kDimKeep);
            continue;
        }
        if (!item.frame || !item.transform) {
            fillRect(canvas, tile, kPlaceholder);
            continue;
        }
        if (!covering_[i]) fillRect(canvas, tile, kBackground);
        const auto& transform = *item.transform;
        const WorkspaceRect crop =
            item.content.value_or(WorkspaceRect{0, 0, double(item.frame->width), double(item.frame->height)});
        // With an empty crop the tile keeps its background, and an overlay can still be drawn.
        if (crop.width > 0 && crop.height > 0) {
            const WorkspaceRect source{0, 0, transform.source.width, transform.source.height};
            drawPicture(canvas, tile, *item.frame, crop.x, crop.y, crop.width, crop.height,
                        sourceMap(transform, crop, source));
        }
        if (item.overlay) {
            const auto& overlay = *item.overlay;
            const WorkspaceRect overlayCrop = overlay.content.value_or(
                WorkspaceRect{0, 0, double(overlay.frame.width), double(overlay.frame.height)});
            // The overlay goes through the tile's own transform with its rectangle in source
            // space, so it turns and zooms with the picture beneath.
            if (overlayCrop.width > 0 && overlayCrop.height > 0)
                drawPicture(canvas, tile, overlay.frame, overlayCrop.x, overlayCrop.y, overlayCrop.width,
                            overlayCrop.height, sourceMap(transform, overlayCrop, overlay.rect));
        }
        // Comes last so that the overlay is dimmed too.
        if (item.dimmed) darkenRect(canvas, tile, kDimKeep);
    }
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(buffer);
}

}  // namespace velkora
