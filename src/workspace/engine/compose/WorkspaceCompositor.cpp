#include "workspace/engine/compose/WorkspaceCompositor.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <tuple>

#include "workspace/engine/compose/CanvasPainter.h"

namespace velkora {

namespace {

constexpr size_t kKeptBuffers = 4;
constexpr size_t kBuffersInUse = 10;

constexpr PaintColour kBackground = kCompositeBackground;
constexpr PaintColour kPlaceholder = kCompositePlaceholder;
constexpr int kDimKeep = kCompositeDimKeep;

}  // namespace

// Canvas buffers. A buffer handed out shares its slot's ownership (no allocation per frame); the slot
// is free again once the pool holds the only reference, that is once the last holder dropped it.
struct WorkspaceCompositor::Pool {
    struct Slot {
        std::unique_ptr<uint8_t[]> pixels;
        std::optional<std::vector<Plan>> drawn;  // what the pixels show; none: not known
    };
    int width = 0, height = 0;
    std::vector<std::shared_ptr<Slot>> slots;

    void add() {
        slots.push_back(std::make_shared<Slot>(Slot{std::make_unique<uint8_t[]>(size_t(width) * size_t(height) * 4), {}}));
    }

    std::optional<std::tuple<PixelBuffer, uint8_t*, Slot&>> take() {
        std::shared_ptr<Slot>* free = nullptr;
        for (auto& slot : slots)
            if (slot.use_count() == 1) {
                free = &slot;
                break;
            }
        if (!free) {
            if (slots.size() >= kBuffersInUse) return std::nullopt;
            add();
            free = &slots.back();
        }
        // Whatever the last holder did with the pixels happened before it let go.
        std::atomic_thread_fence(std::memory_order_acquire);
        uint8_t* pixels = (*free)->pixels.get();
        std::shared_ptr<const void> owner(*free, pixels);
        return std::tuple<PixelBuffer, uint8_t*, Slot&>{PixelBuffer{std::move(owner), pixels, width, height, width * 4},
                                                        pixels, **free};
    }
};

WorkspaceCompositor::WorkspaceCompositor() = default;
WorkspaceCompositor::~WorkspaceCompositor() = default;

void WorkspaceCompositor::preparePool(double width, double height) {
    if (width < 2 || height < 2) return;
    if (width == size_.width && height == size_.height) return;
    size_ = WorkspaceSize{width, height};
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
    auto& [buffer, pixels, slot] = *taken;
    const PaintTarget canvas{pixels, buffer.width, buffer.height, buffer.bytesPerRow};
    const double W = buffer.width, H = buffer.height;

    plans_.resize(items.size());
    holes_.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        plans_[i] = compositePlanOf(items[i], W, H);
        // What lies under a tile its picture fills never shows: neither the background nor the tile's own
        // ground is painted there first.
        if (plans_[i].covering) holes_.push_back(plans_[i].tile);
    }

    // A buffer that shows these very tiles already is brought up to date only where a tile changed: each
    // changed tile's rectangle is painted again with everything that lies in it, in order.
    regions_.clear();
    bool partial = slot.drawn && slot.drawn->size() == plans_.size();
    for (size_t i = 0; partial && i < plans_.size(); ++i) {
        const Plan& before = (*slot.drawn)[i];
        if (before.tile != plans_[i].tile || before.kind != plans_[i].kind) partial = false;
        else if (!(plans_[i].known() && before == plans_[i])) regions_.push_back(plans_[i].tile);
    }
    if (!partial || regions_.size() == plans_.size()) {
        regions_.assign(1, PaintRect{0, 0, buffer.width, buffer.height});
    }
    for (const PaintRect& region : regions_) {
        fillAround(canvas, region, holes_, kBackground);
        for (size_t i = 0; i < items.size(); ++i)
            if (const PaintRect clip = plans_[i].tile.intersected(region); !clip.isEmpty())
                drawItem(canvas, items[i], plans_[i], clip);
    }
    slot.drawn = plans_;
    return std::move(buffer);
}

void WorkspaceCompositor::drawItem(const PaintTarget& canvas, const Item& item, const Plan& plan, const PaintRect& clip) {
    switch (plan.kind) {
    case Plan::Kind::none: return;
    case Plan::Kind::placeholder: return fillRect(canvas, clip, kPlaceholder);
    case Plan::Kind::parts:
        fillRect(canvas, clip, kBackground);
        for (const auto& part : *item.parts) {
            const PaintRect into = compositePixelRect(part.rect).intersected(clip);
            if (into.isEmpty()) continue;
            if (!part.frame) {
                fillRect(canvas, into, kPlaceholder);
                continue;
            }
            const WorkspaceRect crop =
                part.content.value_or(WorkspaceRect{0, 0, double(part.frame->width), double(part.frame->height)});
            if (!(crop.width > 0) || !(crop.height > 0)) continue;
            drawPicture(canvas, into, *part.frame, crop.x, crop.y, crop.width, crop.height, compositePartMap(part, crop));
        }
        break;
    case Plan::Kind::picture:
        if (!plan.covering) fillRect(canvas, clip, kBackground);
        if (plan.crop.width > 0 && plan.crop.height > 0)
            drawPicture(canvas, clip, *item.frame, plan.crop.x, plan.crop.y, plan.crop.width, plan.crop.height, plan.map);
        if (plan.overlay)
            drawPicture(canvas, clip, item.overlay->frame, plan.overlayCrop.x, plan.overlayCrop.y, plan.overlayCrop.width,
                        plan.overlayCrop.height, plan.overlayMap);
        break;
    }
    if (plan.dimmed) darkenRect(canvas, clip, kDimKeep);
}

}  // namespace velkora
