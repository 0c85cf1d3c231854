/*
 * Turns pointer, button, key, text and scroll input into calls of the live portal session. Each
 * call goes through onLive, which takes the current grant from the shared PortalGrants, runs the
 * call and hands its result to noteResult. The button and key sets remember what is held, so that
 * releaseAll can let it go. These sets and the refusal flag have no lock of their own, so callers
 * must take turns.
 */
#include "platform/linux/portal/PortalEventSink.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "platform/linux/portal/PortalScreenCapture.h"
#include "platform/linux/portal/PortalSession.h"

namespace velkora {
namespace {

constexpr int32_t kButtonLeft = 0x110;   // BTN_LEFT
constexpr int32_t kButtonRight = 0x111;  // BTN_RIGHT
constexpr uint32_t kVerticalAxis = 0;
constexpr uint32_t kHorizontalAxis = 1;

// The keysym of a character: Latin-1 characters are their own keysyms, every other one the Unicode form.
int32_t keysymFor(char32_t character) {
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return int32_t(character);
    // For example U+00E9 stays 0xE9 above, while U+20AC becomes 0x010020AC here.
    return int32_t(0x01000000u | uint32_t(character));
}

}  // namespace

template <class Call>
void PortalEventSink::onLive(Call&& call) {
    // This is a copy of the grant, and its shared pointer keeps the session alive through the call
    // even if the grant ends meanwhile.
    auto live = grants_->current();
    if (!live) return;
    noteResult(call(*live->session, *live));
}

template <class Call>
void PortalEventSink::post(Call&& call) {
    onLive([&](platform::linux_bus::PortalSession& session, const PortalGrants::Live&) { return call(session); });
}

void PortalEventSink::noteResult(const Result<void>& result) {
    if (result.ok()) {
        refusing_ = false;
        return;
    }
    // The exchange sets the flag as it tests it: refused, refused, taken, refused logs two errors.
    if (!std::exchange(refusing_, true)) log("ERROR: input through the desktop portal failed: " + result.error().message);
}

void PortalEventSink::movePointer(ScreenPoint point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
    onLive([&](platform::linux_bus::PortalSession& session, const PortalGrants::Live& live) -> Result<void> {
        const ScreenRect& bounds = live.bounds;
        // std::clamp needs a low bound no higher than the high one, and a width of 0 would make
        // the high one -1.
        if (bounds.isEmpty()) return failure("the portal's stream has no size");
        // The portal takes positions inside the stream only.
        const double x = std::clamp(point.x - bounds.x, 0.0, bounds.width - 1);
        const double y = std::clamp(point.y - bounds.y, 0.0, bounds.height - 1);
        // With a stream at x 1920 and 1280 wide, a point at 5000 is sent as 1279 and noted as
        // 3199, back in root pixels.
        grants_->notePointer({bounds.x + x, bounds.y + y});
        return session.pointerMotionAbsolute(live.stream.nodeID, x, y);
    });
}

void PortalEventSink::button(MouseButton button, bool down) {
    const int32_t code = button == MouseButton::right ? kButtonRight : kButtonLeft;
    // Recorded whatever the portal says, so a refused press is still let go of by releaseAll.
    if (down) buttonsDown_.insert(code);
    else buttonsDown_.erase(code);
    post([&](auto& session) { return session.pointerButton(code, down); });
}

void PortalEventSink::key(uint32_t code, bool down) {
    if (code > 0x2ff) return;  // beyond the input codes of keys
    const auto keycode = int32_t(code);
    if (down) keysDown_.insert(keycode);
    else keysDown_.erase(keycode);
    post([&](auto& session) { return session.keyboardKeycode(keycode, down); });
}

void PortalEventSink::typeCharacter(char32_t character) {
    if (character > 0x10FFFF) return;
    const int32_t keysym = keysymFor(character);
    // Press and release are separate posts, so the release goes out even when the press was
    // refused.
    post([&](auto& session) { return session.keyboardKeysym(keysym, true); });
    post([&](auto& session) { return session.keyboardKeysym(keysym, false); });
}

void PortalEventSink::scroll(int32_t dx, int32_t dy) {
    // The portal's axes grow rightwards and downwards; ours scroll up and left for positive values.
    if (dx == 0 && dy == 0) return;
    // Subtracting from 0.0 negates as a double, which has room for the negated INT32_MIN and keeps
    // an unmoved axis from becoming -0.0.
    post([&](auto& session) { return session.pointerAxis(0.0 - dx, 0.0 - dy); });
}

void PortalEventSink::wheel(int32_t notchesX, int32_t notchesY) {
    if (notchesY != 0) post([&](auto& session) { return session.pointerAxisDiscrete(kVerticalAxis, -notchesY); });
    if (notchesX != 0) post([&](auto& session) { return session.pointerAxisDiscrete(kHorizontalAxis, -notchesX); });
}

void PortalEventSink::pen(PenAction action, ScreenPoint point, const TabletReading&) {
    // The move comes first, so that the press or release happens at the point.
    movePointer(point);
    if (action == PenAction::down || action == PenAction::up) button(MouseButton::left, action == PenAction::down);
}

void PortalEventSink::releaseAll() {
    // The set is emptied before posting, so a second call finds nothing to release and a refused
    // release is not tried again.
    for (int32_t code : std::exchange(buttonsDown_, {})) post([&](auto& session) { return session.pointerButton(code, false); });
    for (int32_t code : std::exchange(keysDown_, {})) post([&](auto& session) { return session.keyboardKeycode(code, false); });
}

}  // namespace velkora
