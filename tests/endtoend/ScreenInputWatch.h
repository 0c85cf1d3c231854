#pragma once
// What a screen received from its input: button and key presses on one window, read by a client of its own
// (the window's owner must select neither).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndFixture.h"

namespace velkora::testing {

class ScreenInputWatch {
public:
    ScreenInputWatch(const std::string& display, xcb_window_t window) : c_(display) {
        const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS;
        xcb_change_window_attributes(c_.c, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_.c);
    }
    struct Press {
        bool button;
        uint8_t detail;
        int x, y;
    };
    // Every press that arrived until now.
    std::vector<Press> take() {
        xcb_aux_sync();
        std::vector<Press> presses;
        while (auto* event = xcb_poll_for_event(c_.c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_BUTTON_PRESS) {
                auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                presses.push_back({true, press->detail, press->event_x, press->event_y});
            } else if (type == XCB_KEY_PRESS) {
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                presses.push_back({false, press->detail, press->event_x, press->event_y});
            }
            std::free(event);
        }
        return presses;
    }
    // The presses that arrive until there are `count` of them, or 10 seconds pass.
    std::vector<Press> waitFor(size_t count) {
        std::vector<Press> presses;
        for (int i = 0; i < 200 && presses.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (auto& press : take()) presses.push_back(press);
        }
        return presses;
    }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_.c, xcb_get_input_focus(c_.c), nullptr)); }
    XConnection c_;
};

}  // namespace velkora::testing
