#include "input/PointerInput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velkora {
namespace {

int32_t wholePart(double& carried, double delta) {
    double v = delta + carried;
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    const double whole = std::round(v);  // halves away from zero
    carried = v - whole;
    return static_cast<int32_t>(whole);
}

int32_t wholeNotches(double& carried, double delta) {
    if (!std::isfinite(delta)) return 0;
    // A turn the other way starts afresh.
    if ((carried > 0 && delta < 0) || (carried < 0 && delta > 0)) carried = 0;
    const double v = std::clamp(carried + delta, -1e6, 1e6);
    // A notch a hair short of whole (as pixel deltas add up) still counts.
    constexpr double kSlack = 1e-6;
    const double whole = v > 0 ? std::floor(v + kSlack) : std::ceil(v - kSlack);
    carried = v - whole;
    if (std::abs(carried) < kSlack) carried = 0;
    return static_cast<int32_t>(whole);
}

}  // namespace

ScrollRemainder::Whole WheelNotchCarry::take(Notches notches) {
    ScrollRemainder::Whole whole;
    whole.dx = wholeNotches(x_, notches.x);
    whole.dy = wholeNotches(y_, notches.y);
    return whole;
}

ScrollRemainder::Whole ScrollRemainder::take(double dx, double dy) {
    Whole whole;
    whole.dx = wholePart(x_, dx);
    whole.dy = wholePart(y_, dy);
    return whole;
}

std::optional<ScreenRect> PointerInput::displayBounds() {
    for (const auto& monitor : screen_.monitors())
        if (monitor.id == display_ && !monitor.bounds.isEmpty()) return monitor.bounds;
    return std::nullopt;
}

ScreenPoint PointerInput::clamp(ScreenPoint point, const ScreenRect& bounds) {
    point.x = std::clamp(point.x, bounds.x, std::max(bounds.x, bounds.x + bounds.width - 1));
    point.y = std::clamp(point.y, bounds.y, std::max(bounds.y, bounds.y + bounds.height - 1));
    return point;
}

void PointerInput::remember(ScreenPoint point, const ScreenRect& bounds) {
    if (bounds.contains(point))
        reentry_ = NormalizedPoint{(point.x - bounds.x) / bounds.width, (point.y - bounds.y) / bounds.height};
}

std::optional<ScreenPoint> PointerInput::screenPoint(double x, double y) {
    auto bounds = displayBounds();
    if (!bounds || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return clamp(ScreenPoint{bounds->x + x * bounds->width, bounds->y + y * bounds->height}, *bounds);
}

std::optional<ScreenPoint> PointerInput::probePoint(double x, double y) {
    if (!mapper_) return screenPoint(x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    auto point = mapper_->mapProbePoint(x, y);
    if (!point) return std::nullopt;
    return ScreenPoint{point->x, point->y};
}

std::optional<ScreenPoint> PointerInput::mapped(InputTargetMapper::Phase phase, std::optional<NormalizedPoint> at,
                                                std::optional<NormalizedPoint> by) {
    InputTargetMapper::PointerEvent event{phase, {}, {}};
    for (auto [from, to] : {std::pair{&at, &event.at}, std::pair{&by, &event.by}}) {
        if (!*from) continue;
        if (!std::isfinite((*from)->x) || !std::isfinite((*from)->y)) return std::nullopt;
        *to = InputTargetMapper::Point{(*from)->x, (*from)->y};
    }
    auto point = mapper_->targetPointer(event);
    if (!point) return std::nullopt;
    return ScreenPoint{point->x, point->y};
}

void PointerInput::notePointer(ScreenPoint point) {
    if (mapper_) return;  // the workspace, not the captured monitor, is what the device sees
    if (auto bounds = displayBounds()) remember(point, *bounds);
}

std::optional<ScreenPoint> PointerInput::reenter(bool moveWhenOutside) {
    auto bounds = displayBounds();
    auto cursor = screen_.pointer();
    if (!bounds || !cursor) return std::nullopt;
    if (bounds->contains(*cursor)) {
        remember(*cursor, *bounds);
        return cursor;
    }
    const NormalizedPoint back = reentry_.value_or(NormalizedPoint{0.5, 0.5});
    const ScreenPoint point = clamp({bounds->x + back.x * bounds->width, bounds->y + back.y * bounds->height}, *bounds);
    if (moveWhenOutside) {
        if (heldButton_ || touchDown_) return std::nullopt;
        out_.movePointer(point);
    }
    return point;
}

void PointerInput::moveTo(double x, double y) {
    if (mapper_) {
        const auto phase = heldButton_ ? InputTargetMapper::Phase::dragged : InputTargetMapper::Phase::moved;
        if (auto point = mapped(phase, NormalizedPoint{x, y})) out_.movePointer(*point);
        return;
    }
    auto bounds = displayBounds();
    auto point = screenPoint(x, y);
    if (!bounds || !point) return;
    remember(*point, *bounds);
    out_.movePointer(*point);
}

void PointerInput::moveBy(bool onDesktop, double dx, double dy, bool autoPan) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    if (onDesktop) {
        if (mapper_) mapper_->markDesktopTrackpadUse();
        auto cursor = screen_.pointer();
        if (!cursor) return;
        const ScreenPoint target{cursor->x + dx, cursor->y + dy};
        const auto monitors = screen_.monitors();
        const ScreenMonitor* under = nullptr;
        for (const auto& m : monitors)
            if (m.bounds.contains(target)) under = &m;
        if (!under)
            for (const auto& m : monitors)
                if (m.bounds.contains(*cursor)) under = &m;
        if (!under) return;
        out_.movePointer(under->bounds.contains(target) ? target : clamp(target, under->bounds));
        return;
    }
    if (mapper_) {
        mapper_->setAutoPan(autoPan);
        const auto phase = heldButton_ ? InputTargetMapper::Phase::dragged : InputTargetMapper::Phase::moved;
        if (auto point = mapped(phase, std::nullopt, NormalizedPoint{dx, dy})) out_.movePointer(*point);
        return;
    }
    auto bounds = displayBounds();
    // Without a button down the pointer is brought back onto the monitor first; with one, the drag
    // continues from where the device left it.
    auto from = reenter(false);
    if (!bounds || !from) return;
    const ScreenPoint target = clamp({from->x + dx, from->y + dy}, *bounds);
    remember(target, *bounds);
    out_.movePointer(target);
}

void PointerInput::pressButton(MouseButton button, bool onDesktop, std::optional<NormalizedPoint> at) {
    if (heldButton_) return;
    if (!onDesktop && mapper_) {
        // The window under the press comes forward; the press lands where the mapper says.
        auto point = mapped(InputTargetMapper::Phase::began, at);
        if (!point) return;
        out_.movePointer(*point);
    } else if (!onDesktop && !reenter(true)) {
        return;
    } else if (onDesktop && mapper_) {
        mapper_->markDesktopTrackpadUse();
    }
    heldButton_ = button;
    heldOnDesktop_ = onDesktop;
    out_.button(button, true);
}

void PointerInput::releaseButton(MouseButton button) {
    if (heldButton_ != button) return;
    if (!heldOnDesktop_ && mapper_)
        if (auto point = mapped(InputTargetMapper::Phase::ended, std::nullopt)) out_.movePointer(*point);
    heldButton_.reset();
    heldOnDesktop_ = false;
    out_.button(button, false);
}

void PointerInput::touch(std::string_view phase, double x, double y) {
    if (mapper_) {
        mappedTouch(phase, x, y);
        return;
    }
    auto point = screenPoint(x, y);
    if (!point) return;
    if (phase == "began") {
        out_.movePointer(*point);
        touchDown_ = true;
        out_.button(MouseButton::left, true);
    } else if (phase == "moved") {
        out_.movePointer(*point);
    } else if ((phase == "ended" || phase == "cancelled") && touchDown_) {
        touchDown_ = false;
        out_.button(MouseButton::left, false);
    }
}

void PointerInput::mappedTouch(std::string_view phase, double x, double y) {
    using Phase = InputTargetMapper::Phase;
    const bool lift = phase == "ended" || phase == "cancelled";
    if (phase != "began" && phase != "moved" && !lift) return;
    const Phase code = phase == "began" ? Phase::began : phase == "moved" ? (touchDown_ ? Phase::dragged : Phase::moved) : Phase::ended;
    auto point = mapped(code, NormalizedPoint{x, y});
    // A finger lifted outside every window still lets go, where the pointer is.
    if (!point && !(lift && touchDown_)) return;
    if (point) out_.movePointer(*point);
    if (phase == "began") {
        touchDown_ = true;
        out_.button(MouseButton::left, true);
    } else if (lift && touchDown_) {
        touchDown_ = false;
        out_.button(MouseButton::left, false);
    }
}

void PointerInput::scroll(bool onDesktop, bool atCursor, double dx, double dy,
                          std::optional<WheelNotchCarry::Notches> notches) {
    if (!atCursor && !onDesktop && mapper_) {
        auto point = mapped(InputTargetMapper::Phase::scroll, std::nullopt);
        if (!point) return;
        // The wheel goes to the window under the pointer: bring the pointer there unless a press holds it.
        const auto cursor = screen_.pointer();
        if (!heldButton_ && !touchDown_ &&
            (!cursor || std::abs(cursor->x - point->x) > 1 || std::abs(cursor->y - point->y) > 1))
            out_.movePointer(*point);
        const auto delta = mapper_->mapScrollDelta(dx, dy);
        dx = delta.x;
        dy = delta.y;
    } else if (!atCursor && !onDesktop && !reenter(true)) {
        return;
    }
    if (onDesktop && mapper_) mapper_->markDesktopTrackpadUse();
    if (notches) {
        const auto turned = notchCarry_.take(*notches);
        if (turned.dx != 0 || turned.dy != 0) out_.wheel(turned.dx, turned.dy);
        return;
    }
    const auto whole = scrollRemainder_.take(dx, dy);
    if (whole.dx == 0 && whole.dy == 0) return;
    out_.scroll(whole.dx, whole.dy);
}

void PointerInput::forget() {
    heldButton_.reset();
    heldOnDesktop_ = false;
    touchDown_ = false;
    scrollRemainder_.clear();
    notchCarry_.clear();
}

}  // namespace velkora
