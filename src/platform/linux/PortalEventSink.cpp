#include "platform/linux/PortalEventSink.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "platform/linux/PortalSession.h"

namespace velkora {
namespace {

constexpr int32_t kButtonLeft = 0x110;   // BTN_LEFT
constexpr int32_t kButtonRight = 0x111;  // BTN_RIGHT
constexpr uint32_t kVerticalAxis = 0;
constexpr uint32_t kHorizontalAxis = 1;

// The keysym of a character: Latin-1 characters are their own keysyms, every other one the Unicode form.
int32_t keysymFor(char32_t character) {
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return int32_t(character);
    return int32_t(0x01000000u | uint32_t(character));
}

}  // namespace

PortalEventSink::PortalEventSink(std::shared_ptr<platform::linux_bus::PortalSession> session, uint32_t nodeID,
                                 ScreenRect streamBounds)
    : session_(std::move(session)), nodeID_(nodeID), bounds_(streamBounds) {}

void PortalEventSink::noteResult(const Result<void>& result) {
    if (result.ok()) {
        refusing_ = false;
        return;
    }
    if (!std::exchange(refusing_, true)) log("ERROR: input through the desktop portal failed: " + result.error().message);
}

void PortalEventSink::movePointer(ScreenPoint point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || bounds_.isEmpty()) return;
    // The portal takes positions inside the stream only.
    const double x = std::clamp(point.x - bounds_.x, 0.0, bounds_.width - 1);
    const double y = std::clamp(point.y - bounds_.y, 0.0, bounds_.height - 1);
    noteResult(session_->pointerMotionAbsolute(nodeID_, x, y));
}

void PortalEventSink::button(MouseButton button, bool down) {
    const int32_t code = button == MouseButton::right ? kButtonRight : kButtonLeft;
    if (down) buttonsDown_.insert(code);
    else buttonsDown_.erase(code);
    noteResult(session_->pointerButton(code, down));
}

void PortalEventSink::key(uint32_t code, bool down) {
    if (code > 0x2ff) return;  // beyond the input codes of keys
    const auto keycode = int32_t(code);
    if (down) keysDown_.insert(keycode);
    else keysDown_.erase(keycode);
    noteResult(session_->keyboardKeycode(keycode, down));
}

void PortalEventSink::typeCharacter(char32_t character) {
    if (character > 0x10FFFF) return;
    const int32_t keysym = keysymFor(character);
    noteResult(session_->keyboardKeysym(keysym, true));
    noteResult(session_->keyboardKeysym(keysym, false));
}

void PortalEventSink::scroll(int32_t dx, int32_t dy) {
    // The portal's axes grow rightwards and downwards; ours scroll up and left for positive values.
    if (dx == 0 && dy == 0) return;
    noteResult(session_->pointerAxis(0.0 - dx, 0.0 - dy));
}

void PortalEventSink::wheel(int32_t notchesX, int32_t notchesY) {
    if (notchesY != 0) noteResult(session_->pointerAxisDiscrete(kVerticalAxis, -notchesY));
    if (notchesX != 0) noteResult(session_->pointerAxisDiscrete(kHorizontalAxis, -notchesX));
}

void PortalEventSink::pen(PenAction action, ScreenPoint point, const TabletReading&) {
    movePointer(point);
    if (action == PenAction::down || action == PenAction::up) button(MouseButton::left, action == PenAction::down);
}

void PortalEventSink::releaseAll() {
    for (int32_t code : std::exchange(buttonsDown_, {})) noteResult(session_->pointerButton(code, false));
    for (int32_t code : std::exchange(keysDown_, {})) noteResult(session_->keyboardKeycode(code, false));
}

}  // namespace velkora
