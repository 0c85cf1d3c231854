/*
 * Finds the top-level window above a client and gets at its Composite pixmap, which is named, used
 * once and freed within one call.
 */
#include "platform/linux/x11/WindowPixmapGrabber.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <cstdlib>

namespace velkora {

// Climbs parent by parent, one round trip each: for a client in a frame the first answer is the
// frame, the second the root, and the frame is returned. A window not reached within 16 steps, or
// one that vanishes on the way, gives none.
std::optional<xcb_window_t> WindowPixmapGrabber::topLevelOf(xcb_window_t window) const {
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (!tree) return std::nullopt;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root_) return window;
        if (parent == XCB_NONE) return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

void WindowPixmapGrabber::copyTo(xcb_window_t window, xcb_drawable_t target, xcb_gcontext_t gc, int16_t x, int16_t y,
                                 uint16_t width, uint16_t height) const {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_composite_name_window_pixmap(connection_, window, pixmap);
    // The server works through requests in order, so the copy is done before the pixmap is freed.
    xcb_copy_area(connection_, pixmap, target, gc, 0, 0, x, y, width, height);
    xcb_free_pixmap(connection_, pixmap);
}

bool WindowPixmapGrabber::readInto(xcb_window_t window, uint32_t segment, uint16_t width, uint16_t height) const {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    // A window that is not viewable has no pixmap: the naming fails and so does the read of it.
    auto named = xcb_composite_name_window_pixmap_checked(connection_, window, pixmap);
    auto* reply = xcb_shm_get_image_reply(
        connection_, xcb_shm_get_image(connection_, pixmap, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        nullptr);
    // Both requests are out before the wait, so they share a round trip. A failed naming leaves no
    // pixmap to free.
    if (auto* error = xcb_request_check(connection_, named)) {
        free(error);
        free(reply);
        return false;
    }
    xcb_free_pixmap(connection_, pixmap);
    const bool read = reply != nullptr;
    free(reply);
    return read;
}

}  // namespace velkora
