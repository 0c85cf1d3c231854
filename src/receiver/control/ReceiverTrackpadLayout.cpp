/*
 * Keeps the last accepted layout and guards its replacement. Losing support or control wipes it
 * through reset(), and apply() stores a report only after every check passes.
 */
#include "receiver/control/ReceiverTrackpadLayout.h"

namespace velkora {

void ReceiverTrackpadLayout::setSupported(bool supported) {
    supported_ = supported;
    if (supported) return;
    controlGranted_ = false;
    reset();
}

void ReceiverTrackpadLayout::setControlGranted(bool granted) {
    controlGranted_ = granted;
    if (!granted) reset();
}

void ReceiverTrackpadLayout::reset() {
    watching_ = false;
    inWindow_ = false;
    displays_.clear();
    cursor_.reset();
}

bool ReceiverTrackpadLayout::apply(const Facts& facts, std::vector<TrackpadDisplayGeometry> displays,
                                   std::optional<TrackpadPoint> cursor, bool inWindow) {
    if (!facts.connected) return false;
    // With video on, a layout passes only if it is watched in a window while the sender is in
    // Window mode. With video off, this check does not apply.
    if (facts.videoEnabled && !(inWindow_ && facts.windowModeActive)) return false;
    if (facts.senderLocked || !watching_ || inWindow != inWindow_ || !controlGranted_) return false;
    if (!facts.sessionConnected || !facts.localInputSurfaceOpen) return false;
    bool changed = false;
    // Compared first, so an identical report answers false.
    if (displays != displays_) {
        displays_ = std::move(displays);
        changed = true;
    }
    if (cursor != cursor_) {
        cursor_ = cursor;
        changed = true;
    }
    return changed;
}

}  // namespace velkora
