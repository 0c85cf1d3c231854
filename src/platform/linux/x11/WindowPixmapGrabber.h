#pragma once
// A top-level window's own pixels through Composite: the window manager's frame that holds a client
// window, and the frame's pixmap named for one use (copied onto another drawable, or read into a shared
// memory segment). The window must be redirected (by anyone) for its pixmap to hold what other windows
// cover. Used by the screen capture that leaves windows out and by the window tile capture.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace velkora {

class WindowPixmapGrabber {
public:
    WindowPixmapGrabber(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

    // The child of the root that holds `window` (the window manager's frame, or the window itself).
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window) const;
    // Copies `width` × `height` of the window's pixmap from its top left onto `target` at (x, y).
    void copyTo(xcb_window_t window, xcb_drawable_t target, xcb_gcontext_t gc, int16_t x, int16_t y, uint16_t width,
                uint16_t height) const;
    // Reads `width` × `height` of the window's pixmap from its top left into `segment`; false when the
    // server refused (the window is gone or not viewable).
    bool readInto(xcb_window_t window, uint32_t segment, uint16_t width, uint16_t height) const;

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

}  // namespace velkora
