#pragma once
// A small X client for capture tests: one override-redirect window covering the screen, filled with a
// background colour, on which rectangles are painted and moved. Every call waits until the server has
// done it. Tests that use it link xcb.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace velkora::testing {

class XPainter {
public:
    XPainter(const std::string& display, int width, int height, uint32_t background = 0x202020)
        : width_(width), height_(height), background_(background) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {background, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        xcb_map_window(connection_, window_);
        clear();
    }
    ~XPainter() {
        if (connection_) xcb_disconnect(connection_);
    }
    XPainter(const XPainter&) = delete;
    XPainter& operator=(const XPainter&) = delete;

    bool ok() const { return connection_ && !xcb_connection_has_error(connection_); }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t window() const { return window_; }

    void fill(int x, int y, int width, int height, uint32_t rgb) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t rectangle{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
        sync();
    }
    void clear() { fill(0, 0, width_, height_, background_); }
    // Paints the square at its new place over the background.
    void move(int fromX, int fromY, int toX, int toY, int size, uint32_t rgb) {
        const uint32_t background = background_;
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &background);
        xcb_rectangle_t old{int16_t(fromX), int16_t(fromY), uint16_t(size), uint16_t(size)};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &old);
        fill(toX, toY, size, size, rgb);
    }
    // Round trip: everything sent so far has been carried out.
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    int width_, height_;
    uint32_t background_;
};

}  // namespace velkora::testing
