#pragma once
// The framebuffer size of a test's X server (its first screen's root window), read fresh.
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace velkora::testing {

// Width and height in pixels; (0, 0) when the server cannot be reached. Tests that use it link xcb.
inline std::pair<int, int> rootWindowSize(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::pair<int, int> size{0, 0};
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, screen->root), nullptr)) {
            size = {geometry->width, geometry->height};
            std::free(geometry);
        }
    }
    xcb_disconnect(c);
    return size;
}

}  // namespace velkora::testing
