/*
 * Samples the pointer and tells the device where it is, sending only when something it would show
 * has changed. The pacer calls sample(), whose result asks for another look within an interval
 * even without a change notice. A workspace cursor from the host takes precedence; otherwise the
 * position is measured against the captured monitor. The different messages share one sequence
 * counter and the record of what was last sent.
 */
#include "sender/pointer/CursorReporter.h"

#include <cmath>
#include <utility>

namespace velkora {

CursorReporter::~CursorReporter() { stop(); }

void CursorReporter::start(uint32_t display) {
    display_ = display;
    SamplePacer::Watch watch;
    if (screen_) watch = [screen = screen_](std::function<void()> changed) { return screen->watchChanges(std::move(changed)); };
    // Held weakly, so the pacer does not keep the reporter alive; once it is gone the look answers
    // false.
    pacer_->start(Duration::zero(), watch, [weak = weak_from_this()] {
        auto reporter = weak.lock();
        return reporter && reporter->sample();
    });
}

void CursorReporter::stop() { pacer_->stop(); }

// The sequence number is taken before this check, so a message withheld here leaves a gap in the
// numbers.
void CursorReporter::send(const std::string& text) {
    if (host_.contentAllowed()) host_.sendCursorText(text);
}

bool CursorReporter::sample() {
    // Held back: no round trip to the display server, but a look every interval for the end of it.
    if (!host_.contentAllowed()) {
        last_ = LastSent{};
        lastPane_.reset();
        return true;
    }
    // Unlike withheld content, this keeps what was last sent, so an unmoved pointer is not sent
    // again afterwards.
    if (!host_.reportsAllowed()) return true;
    if (display_ == 0 || !screen_) return false;
    auto pointer = screen_->pointer();
    if (!pointer) return false;
    if (const auto workspace = host_.workspaceCursor(*pointer)) return sampleWorkspace(*workspace);
    std::optional<ScreenRect> bounds;
    for (const auto& monitor : screen_->monitors())
        if (monitor.id == display_) bounds = monitor.bounds;
    if (!bounds || bounds->isEmpty()) return false;
    // A fraction of the monitor: at x 1920 and width 1920, a pointer at 2400 gives 0.25. Beyond
    // the edges it falls below 0 or above 1.
    const double x = roundCursorCoordinate((pointer->x - bounds->x) / bounds->width);
    const double y = roundCursorCoordinate((pointer->y - bounds->y) / bounds->height);

    if (bounds->contains(*pointer)) {
        if (!last_.visible || last_.x != x || last_.y != y) {
            last_ = LastSent{x, y, true};
            send(cursorMessageOnDisplay(x, y, ++sequence_));
            host_.notePointer(*pointer);
        }
        offDisplay_.clear();
        return false;
    }
    const CursorWirePosition position{x, y};
    const double now = host_.uptimeSeconds();
    // A position held back for now asks for another look, so the pointer's resting place is still
    // reported if it stops moving.
    if (!offDisplay_.shouldReport(position, now, last_.visible)) return offDisplay_.last && offDisplay_.last->wire != position;
    offDisplay_.reported(position, now);
    // Makes the return to the display count as a change, even at the same coordinates.
    last_.visible = false;
    std::optional<CursorReentryPoint> device;
    if (host_.hasInjector()) device = host_.devicePointer().value_or(CursorReentryPoint{});
    send(cursorMessageNotDrawn(encodeCursorOnDisplay(x, y, device), ++sequence_));
    return false;
}

bool CursorReporter::sampleWorkspace(const Host::WorkspaceCursor& cursor) {
    if (cursor.pane) {
        const auto& pane = *cursor.pane;
        // Compared with the last pane sent, so small drifts add up until they count: from kx 2.00,
        // 2.01 is no change but 2.03 is.
        const bool paneChanged = !lastPane_ || std::abs(lastPane_->kx - pane.kx) > lastPane_->kx * 0.01 ||
                                 lastPane_->rotation != pane.rotation;
        const double x = roundCursorCoordinate(pane.at.x);
        const double y = roundCursorCoordinate(pane.at.y);
        if (!last_.visible || last_.x != x || last_.y != y || paneChanged) {
            last_ = LastSent{x, y, true};
            lastPane_ = LastPane{pane.kx, pane.rotation};
            send(cursorMessageOverPane(x, y, pane.kx, pane.ky, pane.rotation, ++sequence_));
        }
        offDisplay_.clear();
        offPaneReported_ = false;
        return false;
    }
    if (cursor.offPane) {
        const auto& off = *cursor.offPane;
        const CursorWirePosition position{roundCursorCoordinate(off.at.x), roundCursorCoordinate(off.at.y)};
        const double now = host_.uptimeSeconds();
        // The first position after a pane or after being drawn nowhere is passed on as a change of
        // state.
        if (!offDisplay_.shouldReport(position, now, last_.visible || !offPaneReported_))
            return offDisplay_.last && offDisplay_.last->wire != position;
        offDisplay_.reported(position, now);
        last_.visible = false;
        offPaneReported_ = true;
        send(cursorMessageNotDrawn(encodeCursorInPane(position.x, position.y, roundCursorCoordinate(off.shown.x),
                                                      roundCursorCoordinate(off.shown.y),
                                                      roundCursorCoordinate(off.shown.width),
                                                      roundCursorCoordinate(off.shown.height)),
                                   ++sequence_));
        return false;
    }
    // Drawn nowhere: said once.
    if (!last_.visible && !offPaneReported_) return false;
    // With both flags down the next look returns at the check above, until another report raises
    // one.
    last_.visible = false;
    offPaneReported_ = false;
    offDisplay_.clear();
    send(cursorMessageNotDrawn("", ++sequence_));
    return false;
}

}  // namespace velkora
