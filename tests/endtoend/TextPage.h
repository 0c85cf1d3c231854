#pragma once
// A still page of text over the whole screen of an X display: an override-redirect window of black lines of
// the server's "fixed" font on white, on top of whatever is there; gone with this. `variant` shifts the
// words, so that two pages differ in every line. The pointer over it is invisible, so the receiver draws
// no pointer over the picture it is compared by.
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace velkora::testing {

class TextPage {
public:
    TextPage(const std::string& display, int width, int height, int variant = 0) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t window = xcb_generate_id(c_);
        const xcb_pixmap_t empty = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 1, empty, screen->root, 1, 1);
        const xcb_cursor_t invisible = xcb_generate_id(c_);
        xcb_create_cursor(c_, invisible, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
        const uint32_t values[] = {screen->white_pixel, 1, invisible};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(width), uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR, values);
        const xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 5, "fixed");
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        const uint32_t gcValues[] = {screen->black_pixel, screen->white_pixel, font};
        xcb_create_gc(c_, gc, window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, gcValues);
        xcb_map_window(c_, window);
        const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ ";
        for (int y = 14, line = 0; y < height; y += 14, ++line)
            for (int x = 4, at = (line * 7 + variant * 29) % int(words.size()); x < width;
                 x += 6 * 80, at = (at + 13) % int(words.size())) {
                const std::string text = (words + words).substr(size_t(at), 80);
                xcb_image_text_8(c_, uint8_t(text.size()), window, gc, int16_t(x), int16_t(y), text.c_str());
            }
        // Drawn when the server has answered a request sent after it.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~TextPage() {
        if (c_) xcb_disconnect(c_);
    }
    TextPage(const TextPage&) = delete;
    TextPage& operator=(const TextPage&) = delete;
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }

private:
    xcb_connection_t* c_ = nullptr;
};

}  // namespace velkora::testing
