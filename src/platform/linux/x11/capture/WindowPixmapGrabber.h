#pragma once
// A top-level window's own pixels through Composite: the window manager's frame that holds a client
// window, and the frame's pixmap named for one use (copied onto another drawable, or read into a shared
// memory segment). The window must be redirected (by anyone) for its pixmap to hold what other windows
// cover. Also the root's top-level windows in stacking order, and a screen area painted from their
// pixmaps (every top-level window must then be redirected). Used by the screen capture that leaves
// windows out, the window tile capture and the stills of windows and monitors.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/displays/MonitorListing.h"
#include "platform/linux/x11/capture/RootBackdrop.h"

namespace velkora {

class WindowPixmapGrabber {
public:
    WindowPixmapGrabber(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

    // The child of the root that holds `window` (the window manager's frame, or the window itself).
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window) const;
    // Copies `width` × `height` of the window's pixmap from its top left onto `target` at (x, y).
    void copyTo(xcb_window_t window, xcb_drawable_t target, xcb_gcontext_t gc, int16_t x, int16_t y, uint16_t width,
                uint16_t height) const;
    // Reads `width` × `height` of the window's pixmap from (x, y) of it (its top left by default) into
    // `segment`; false when the server refused (the window is gone or not viewable).
    bool readInto(xcb_window_t window, uint32_t segment, uint16_t width, uint16_t height, int16_t x = 0,
                  int16_t y = 0) const;

    struct StackedWindow {
        xcb_window_t id = 0;
        PixelRect frame;  // with its border, on the server's screen
    };
    struct Stacking {
        std::vector<xcb_window_t> children;  // every child of the root, bottom first
        std::vector<StackedWindow> drawn;    // the viewable ones over the area to draw, bottom first
        bool skippedShown = false;           // a skipped window is viewable over the area
    };
    // The root's children, and those to draw over `area`: viewable, input-output, of the root's `depth`
    // (a window with an alpha channel cannot be copied) and not among `skipped` (top-level windows).
    Stacking stackingOver(const PixelRect& area, uint8_t depth, const std::set<xcb_window_t>& skipped) const;
    // Of `drawn` (bottom first), those that show in `area`, bottom first: none below the topmost one that
    // covers all of it, whose pixels hide theirs, the root's and the black ground.
    static std::vector<StackedWindow> shownIn(const PixelRect& area, const std::vector<StackedWindow>& drawn);
    // The window whose pixmap alone is the picture of `area`: the one of `drawn` that shows there, when it
    // covers all of it.
    static std::optional<StackedWindow> soleCover(const PixelRect& area, const std::vector<StackedWindow>& drawn);
    // Paints `area` of the screen onto `canvas` (at its origin): the root's background from `ground` (made
    // for `area`), what is drawn on the root where it shows, then the windows from their pixmaps, bottom
    // first (from the topmost that covers it all, when one does).
    void compose(xcb_pixmap_t canvas, xcb_gcontext_t gc, const PixelRect& area, const std::vector<StackedWindow>& drawn,
                 const RootBackdrop& ground) const;

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

}  // namespace velkora
