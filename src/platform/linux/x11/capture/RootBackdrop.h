#pragma once
// The root window's own background for an area of the screen, as the screen shows it where no window
// lies, for pictures composed from window pixmaps: the protocol cannot read a window's background back,
// and beneath a top-level window the root's pixels hold that window's. A window of the root's own,
// taking its background from the root, is kept off the screen, one screen's width to the left of the
// area (so the root's tile lines up for a picture as wide as the screen, and for any tile that divides
// its width), on the area's rows: left of the screen's origin it never shows and takes no input, however
// the screen grows. The top-level windows must be redirected for it to hold its pixels.
#include <xcb/xcb.h>

#include <cstdint>

#include "platform/displays/MonitorListing.h"

namespace velkora {

class RootBackdrop {
public:
    // Nothing is made for an area that lies beyond the screen, or where the window would not fit in the
    // protocol's coordinates.
    RootBackdrop(xcb_connection_t* connection, xcb_window_t root, const PixelRect& area);
    ~RootBackdrop();
    RootBackdrop(const RootBackdrop&) = delete;
    RootBackdrop& operator=(const RootBackdrop&) = delete;

    bool made() const { return window_ != XCB_NONE; }
    // Paints the window's background again, after the root's may have changed.
    void repaint() const;
    // Copies the background of the area onto `target` at its origin; black where none was made.
    void paintOnto(xcb_drawable_t target, xcb_gcontext_t gc) const;

private:
    xcb_connection_t* connection_;
    PixelRect area_;
    xcb_window_t window_ = XCB_NONE;
};

}  // namespace velkora
