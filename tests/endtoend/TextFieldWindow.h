#pragma once
// A one-line text field of the test's own on an X screen: a window that takes the keyboard when it is
// clicked, as a text field does, and adds the printable character of each key typed into it (read through
// the server's keyboard mapping at the time, Shift giving the second column).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"

namespace velkora::testing {

class TextFieldWindow {
public:
    // A white field of `width` x `height` with its top left at (`x`, `y`) of the root window, above
    // every window there.
    TextFieldWindow(const std::string& display, int x, int y, int width, int height) : c_(display) {
        if (!c_.ok()) return;
        window_ = xcb_generate_id(c_.c);
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_.c)).data;
        const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c_.c, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_.c, window_);
        waitForServer(c_.c);
    }

    bool ok() const { return c_.ok() && window_ != 0; }

    // The first click on the field, in its own pixels; none when there was none within `limit`.
    std::optional<std::pair<int, int>> waitForClick(std::chrono::milliseconds limit) {
        waitUntil([&] { return click_.has_value(); }, limit);
        return click_;
    }
    // The text typed into the field, once it reads `expected` or `limit` is over.
    std::string waitForText(const std::string& expected, std::chrono::milliseconds limit) {
        waitUntil([&] { return text_ == expected; }, limit);
        return text_;
    }

private:
    void waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!pump()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Reads what arrived; false when nothing had.
    bool pump() {
        bool any = false;
        while (auto* event = xcb_poll_for_event(c_.c)) {
            any = true;
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_BUTTON_PRESS) {
                auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                if (!click_) click_ = std::make_pair(int(press->event_x), int(press->event_y));
                xcb_set_input_focus(c_.c, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
                xcb_flush(c_.c);
            } else if (type == XCB_KEY_PRESS) {
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                const uint32_t keysym = keysymOf(press->detail, (press->state & XCB_MOD_MASK_SHIFT) != 0);
                if (keysym >= 0x20 && keysym <= 0x7e) text_.push_back(char(keysym));
            }
            std::free(event);
        }
        return any;
    }

    uint32_t keysymOf(uint8_t keycode, bool shifted) {
        auto* mapping = xcb_get_keyboard_mapping_reply(c_.c, xcb_get_keyboard_mapping(c_.c, keycode, 1), nullptr);
        if (!mapping) return 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int count = xcb_get_keyboard_mapping_keysyms_length(mapping);
        uint32_t keysym = count > (shifted ? 1 : 0) ? keysyms[shifted ? 1 : 0] : 0;
        std::free(mapping);
        return keysym;
    }

    XConnection c_;
    xcb_window_t window_ = 0;
    std::optional<std::pair<int, int>> click_;
    std::string text_;
};

}  // namespace velkora::testing
