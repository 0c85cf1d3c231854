#include "sender/CursorReporter.h"

#include <utility>

namespace velkora {

CursorReporter::~CursorReporter() { stop(); }

void CursorReporter::start(uint32_t display) {
    stop();
    display_ = display;
    tick();
}

void CursorReporter::stop() {
    if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
}

void CursorReporter::tick() {
    sample();
    timer_ = queue_->schedule(kInterval, [weak = weak_from_this()] {
        if (auto reporter = weak.lock()) reporter->tick();
    });
}

void CursorReporter::send(const std::string& text) {
    if (host_.contentAllowed()) host_.sendCursorText(text);
}

void CursorReporter::sample() {
    if (!host_.contentAllowed()) {
        last_ = LastSent{};
        return;
    }
    if (!host_.reportsAllowed() || display_ == 0 || !screen_) return;
    auto pointer = screen_->pointer();
    if (!pointer) return;
    std::optional<ScreenRect> bounds;
    for (const auto& monitor : screen_->monitors())
        if (monitor.id == display_) bounds = monitor.bounds;
    if (!bounds || bounds->isEmpty()) return;
    const double x = roundCursorCoordinate((pointer->x - bounds->x) / bounds->width);
    const double y = roundCursorCoordinate((pointer->y - bounds->y) / bounds->height);

    if (bounds->contains(*pointer)) {
        if (!last_.visible || last_.x != x || last_.y != y) {
            last_ = LastSent{x, y, true};
            send(cursorMessageOnDisplay(x, y, ++sequence_));
            host_.notePointer(*pointer);
        }
        offDisplay_.clear();
        return;
    }
    const CursorWirePosition position{x, y};
    const double now = host_.uptimeSeconds();
    if (!offDisplay_.shouldReport(position, now, last_.visible)) return;
    offDisplay_.reported(position, now);
    last_.visible = false;
    std::optional<CursorReentryPoint> device;
    if (host_.hasInjector()) device = host_.devicePointer().value_or(CursorReentryPoint{});
    send(cursorMessageNotDrawn(encodeCursorOnDisplay(x, y, device), ++sequence_));
}

}  // namespace velkora
