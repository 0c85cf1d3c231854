/*
 * Injects pointer, button, key and wheel input into an X server through the XTEST extension. The
 * public methods translate their input into X buttons and keycodes, queue it with `fake` and flush
 * once at the end. Characters need no key of their own: `open` looks for a keycode the keymap
 * leaves empty, `typeCharacter` rebinds it for each character, and the destructor clears it again.
 * Scrolling by pixels is collected into whole wheel steps, which X knows as button clicks.
 */
#include "platform/linux/x11/input/XTestEventSink.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/StageTrace.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {
namespace {

// X keycodes lie 8 above the kernel's: the A key is 30 in evdev and 38 in X.
constexpr uint8_t kEvdevToXKeycode = 8;

// The keysym of a character: Latin-1 characters are their own keysyms, every other one the Unicode form.
uint32_t keysymOf(char32_t character) {
    // For example, U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
    return 0x01000000u | uint32_t(character);
}

}  // namespace

Result<std::shared_ptr<XTestEventSink>> XTestEventSink::open(std::shared_ptr<XServerConnection> connection) {
    xcb_connection_t* c = connection->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
    if (!extension || !extension->present) return failure("the X server has no XTEST extension");

    // A keycode the keymap leaves empty takes each typed character in turn.
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    // The protocol puts the lowest keycode at 8 or above, so the count is at most 248 and fits.
    // For the same reason 0 can stand for no spare keycode below.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    uint8_t spare = 0;
    uint8_t perKeycode = 1;
    if (auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr)) {
        perKeycode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        // The map has one row of `perKeycode` keysyms for each keycode. The search runs from the
        // top and takes the highest row that is all zero; if there is none, or no map came,
        // `typeCharacter` does nothing.
        for (int k = count - 1; k >= 0 && perKeycode && !spare; --k) {
            bool empty = true;
            for (int i = 0; i < perKeycode; ++i) empty = empty && syms[k * perKeycode + i] == 0;
            if (empty) spare = uint8_t(first + k);
        }
        free(map);
    }
    return std::shared_ptr<XTestEventSink>(new XTestEventSink(std::move(connection), spare, perKeycode ? perKeycode : 1));
}

XTestEventSink::XTestEventSink(std::shared_ptr<XServerConnection> connection, uint8_t spareKeycode,
                               uint8_t keysymsPerKeycode)
    : connection_(std::move(connection)), spareKeycode_(spareKeycode), keysymsPerKeycode_(keysymsPerKeycode) {}

// The keymap belongs to the server and outlasts this connection, so the last typed character would
// otherwise stay bound to the spare keycode.
XTestEventSink::~XTestEventSink() {
    if (!spareKeycode_) return;
    std::vector<xcb_keysym_t> none(keysymsPerKeycode_, 0);
    xcb_change_keyboard_mapping(connection_->get(), 1, spareKeycode_, keysymsPerKeycode_, none.data());
    xcb_flush(connection_->get());
}

// Only queues the request; the caller has to flush. For motion, a detail of 0 makes the position
// absolute on the root window.
void XTestEventSink::fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
    xcb_test_fake_input(connection_->get(), type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? connection_->root() : XCB_NONE,
                        x, y, 0);
}

void XTestEventSink::movePointer(ScreenPoint point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
    // Limited to the 16-bit range of X before the cast, so 40000 becomes 32767 instead of wrapping
    // to a negative position.
    const auto x = int16_t(std::lround(std::fmin(std::fmax(point.x, -32768), 32767)));
    const auto y = int16_t(std::lround(std::fmin(std::fmax(point.y, -32768), 32767)));
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    xcb_flush(connection_->get());
}

void XTestEventSink::button(MouseButton button, bool down) {
    // X numbers the left button 1 and the right one 3. A button other than right is pressed as
    // left.
    fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button == MouseButton::right ? 3 : 1);
    xcb_flush(connection_->get());
}

// The move goes first so that the press or release lands at the pen's point. Other actions only
// move, and the tablet reading is not used.
void XTestEventSink::pen(PenAction action, ScreenPoint point, const TabletReading&) {
    movePointer(point);
    if (action == PenAction::down || action == PenAction::up) button(MouseButton::left, action == PenAction::down);
}

void XTestEventSink::key(uint32_t code, bool down) {
    // 247 is the last code that fits, as 247 + 8 = 255; a higher one would wrap round to another
    // key.
    if (code > 255 - kEvdevToXKeycode) return;  // beyond what X keycodes can name
    fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, uint8_t(code + kEvdevToXKeycode));
    xcb_flush(connection_->get());
    if (down) stagetrace::mark("inject", code);
}

void XTestEventSink::typeCharacter(char32_t character) {
    if (!spareKeycode_) return;
    // The character fills every column of the keycode, so it comes out the same whichever shift
    // level or group is active.
    std::vector<xcb_keysym_t> syms(keysymsPerKeycode_, keysymOf(character));
    xcb_change_keyboard_mapping(connection_->get(), 1, spareKeycode_, keysymsPerKeycode_, syms.data());
    // The server handles one connection's requests in order, so the new binding is in place before
    // the press.
    fake(XCB_KEY_PRESS, spareKeycode_);
    fake(XCB_KEY_RELEASE, spareKeycode_);
    xcb_flush(connection_->get());
}

void XTestEventSink::pressWheel(int64_t stepsX, int64_t stepsY) {
    // A step never exceeds what one message may sensibly scroll.
    static constexpr int64_t kMaxSteps = 1000;
    auto press = [this](uint8_t button, int64_t steps) {
        for (int64_t i = 0; i < std::min<int64_t>(steps, kMaxSteps); ++i) {
            fake(XCB_BUTTON_PRESS, button);
            fake(XCB_BUTTON_RELEASE, button);
        }
    };
    // Buttons 4 and 5 scroll up and down, 6 and 7 left and right. 3 vertical steps click button 4
    // three times, -2 click button 5 twice, and 0 clicks nothing. Steps beyond the limit are
    // dropped, not kept.
    press(stepsY > 0 ? 4 : 5, std::llabs(stepsY));
    press(stepsX > 0 ? 6 : 7, std::llabs(stepsX));
    xcb_flush(connection_->get());
}

void XTestEventSink::wheel(int32_t notchesX, int32_t notchesY) { pressWheel(notchesX, notchesY); }

void XTestEventSink::scroll(int32_t dx, int32_t dy) {
    // Whole wheel steps go out; the pixels short of a step wait for the next scroll the same way.
    const int64_t x = int64_t(remainderX_) + dx;
    // Added in 64 bits, as the remainder plus a large 32-bit distance could overflow.
    const int64_t y = int64_t(remainderY_) + dy;
    // Division rounds towards zero, so the remainder keeps the sign of the movement. If a step
    // were 10 pixels, -25 would give -2 steps and leave -5; a following -5 would complete the
    // third.
    const int64_t stepsX = x / kPixelsPerWheelStep;
    const int64_t stepsY = y / kPixelsPerWheelStep;
    remainderX_ = int32_t(x - stepsX * kPixelsPerWheelStep);
    remainderY_ = int32_t(y - stepsY * kPixelsPerWheelStep);
    pressWheel(stepsX, stepsY);
}

}  // namespace velkora
