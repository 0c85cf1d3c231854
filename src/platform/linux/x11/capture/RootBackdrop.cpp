/*
 * Keeps a mapped window off the screen that the server paints with the root's background, and
 * copies that window's pixmap into pictures on request. Without such a window, repainting does
 * nothing and painting falls back to a plain fill.
 */
#include "platform/linux/x11/capture/RootBackdrop.h"

#include <xcb/composite.h>

#include <cstdlib>
#include <limits>

namespace velkora {

RootBackdrop::RootBackdrop(xcb_connection_t* connection, xcb_window_t root, const PixelRect& area)
    : connection_(connection), area_(area) {
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
    if (geometry && attributes && area.width > 0 && area.height > 0) {
        const int x = area.x - int(geometry->width);
        // On a screen 1920 wide, an area at 0 of width 1920 gives x = -1920 and a right edge at 0,
        // just out of sight. An area reaching past the screen's right edge would end above 0 and
        // show.
        if (x >= std::numeric_limits<int16_t>::min() && x + area.width <= 0) {
            window_ = xcb_generate_id(connection);
            // The values follow the order of the mask bits. A parent-relative background needs the
            // root's depth, hence the depth taken from it below; override-redirect keeps a window
            // manager from taking the window over.
            const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
            xcb_create_window(connection, geometry->depth, window_, root, int16_t(x), int16_t(area.y), uint16_t(area.width),
                              uint16_t(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, attributes->visual,
                              XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(connection, window_);
        }
    }
    free(geometry);
    free(attributes);
}

RootBackdrop::~RootBackdrop() {
    if (window_ != XCB_NONE && !xcb_connection_has_error(connection_)) xcb_destroy_window(connection_, window_);
}

void RootBackdrop::repaint() const {
    // A width and height of 0 reach to the window's far edges.
    if (window_ != XCB_NONE) xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
}

void RootBackdrop::paintOnto(xcb_drawable_t target, xcb_gcontext_t gc) const {
    const xcb_rectangle_t whole{0, 0, uint16_t(area_.width), uint16_t(area_.height)};
    if (window_ == XCB_NONE) {
        // The colour is the foreground set in `gc`.
        xcb_poly_fill_rectangle(connection_, target, gc, 1, &whole);
        return;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_composite_name_window_pixmap(connection_, window_, pixmap);
    xcb_copy_area(connection_, pixmap, target, gc, 0, 0, 0, 0, whole.width, whole.height);
    // Gives up only this name; the server keeps the pixmap while the window uses it.
    xcb_free_pixmap(connection_, pixmap);
}

}  // namespace velkora
