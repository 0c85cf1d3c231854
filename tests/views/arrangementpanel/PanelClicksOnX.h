#pragma once
// Clicks on a panel under test on the private Xvfb: made up through XTEST (as a device's pointer
// arrives) or sent by a client, and the waits for the panel to show and settle.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QPoint>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>

namespace velkora::testing {

inline xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

inline void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// A click of button 1 at `at` (global) through XTEST.
inline void fakeClick(xcb_connection_t* c, QPoint at) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootOf(c), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    roundTrip(c);
}

// A press and release of button 1 that a client sends to `window` at `local`.
inline void sendClick(xcb_connection_t* c, xcb_window_t window, QPoint local, QPoint global) {
    for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.root = rootOf(c);
        event.event = window;
        event.child = XCB_NONE;
        event.root_x = int16_t(global.x());
        event.root_y = int16_t(global.y());
        event.event_x = int16_t(local.x());
        event.event_y = int16_t(local.y());
        event.same_screen = 1;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    roundTrip(c);
}

inline QPoint centreOf(QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }

inline bool exposed(QWidget& window) { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

}  // namespace velkora::testing
