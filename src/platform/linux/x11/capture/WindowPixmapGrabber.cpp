/*
 * Reads and composes windows from the pixmaps Composite keeps for them, without holding state
 * beyond the connection and the root. A screen area goes through two steps: `stackingOver` lists
 * the windows to draw there, bottom first, and `compose` paints that list onto a canvas. Both
 * `compose` and `soleCover` rest on `shownIn`, which relies on the bottom-first order to drop what
 * is hidden. The pixmaps are named for one use and freed within the same call, so the caller has
 * no pixmap to release.
 */
#include "platform/linux/x11/capture/WindowPixmapGrabber.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/linux/x11/XWindowTree.h"

namespace velkora {

std::optional<xcb_window_t> WindowPixmapGrabber::topLevelOf(xcb_window_t window) const {
    return topLevelWindow(connection_, root_, window);
}

// Nothing here waits for the server. If the naming fails, the copy fails with it and leaves
// `target` as it was; the errors arrive among the connection's events.
void WindowPixmapGrabber::copyTo(xcb_window_t window, xcb_drawable_t target, xcb_gcontext_t gc, int16_t x, int16_t y,
                                 uint16_t width, uint16_t height) const {
    // Named anew for each use, because the server gives a window a new pixmap when it is resized
    // or mapped again, while an older name keeps meaning the old one.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_composite_name_window_pixmap(connection_, window, pixmap);
    xcb_copy_area(connection_, pixmap, target, gc, 0, 0, x, y, width, height);
    xcb_free_pixmap(connection_, pixmap);
}

bool WindowPixmapGrabber::readInto(xcb_window_t window, uint32_t segment, uint16_t width, uint16_t height, int16_t x,
                                   int16_t y) const {
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    // A window that is not viewable has no pixmap: the naming fails and so does the read of it.
    auto named = xcb_composite_name_window_pixmap_checked(connection_, window, pixmap);
    // Waiting for this reply first also settles the naming sent before it, since the server
    // answers requests in order.
    auto* reply = xcb_shm_get_image_reply(
        connection_, xcb_shm_get_image(connection_, pixmap, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        nullptr);
    // A failed naming created no pixmap, so there is nothing to free on the server; `reply` may be
    // null, which `free` accepts.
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

WindowPixmapGrabber::Stacking WindowPixmapGrabber::stackingOver(const PixelRect& area, uint8_t depth,
                                                              const std::set<xcb_window_t>& skipped) const {
    Stacking stacking;
    stacking.children = childWindows(connection_, root_);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    // All requests go out before the first reply is read, so the whole list costs about one round
    // trip instead of two for each window. Each cookie keeps the index of its child.
    for (auto child : stacking.children) {
        attributes.push_back(xcb_get_window_attributes(connection_, child));
        geometries.push_back(xcb_get_geometry(connection_, child));
    }
    for (size_t i = 0; i < stacking.children.size(); ++i) {
        auto* attribute = xcb_get_window_attributes_reply(connection_, attributes[i], nullptr);
        auto* geometry = xcb_get_geometry_reply(connection_, geometries[i], nullptr);
        // A reply is null when the window was destroyed since the listing; such a window is passed
        // over.
        const bool visible = attribute && geometry && attribute->map_state == XCB_MAP_STATE_VIEWABLE &&
                             attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        if (visible) {
            // X geometry gives the outer corner but a size without the border: 800 wide with a
            // border of 2 makes a frame 804 wide.
            const PixelRect frame{geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                  geometry->height + 2 * geometry->border_width};
            if (frame.intersects(area)) {
                // The skip comes before the depth test, so a skipped window of another depth still
                // sets `skippedShown`.
                if (skipped.contains(stacking.children[i]))
                    stacking.skippedShown = true;
                else if (geometry->depth == depth)
                    stacking.drawn.push_back(StackedWindow{stacking.children[i], frame});
            }
        }
        free(attribute);
        free(geometry);
    }
    return stacking;
}

namespace {

// Shared edges count as covered, so a frame equal to the area covers it.
bool covers(const PixelRect& frame, const PixelRect& area) {
    return frame.x <= area.x && frame.y <= area.y && frame.x + frame.width >= area.x + area.width &&
           frame.y + frame.height >= area.y + area.height;
}

}  // namespace

std::vector<WindowPixmapGrabber::StackedWindow> WindowPixmapGrabber::shownIn(const PixelRect& area,
                                                                             const std::vector<StackedWindow>& drawn) {
    // The search runs from the top down. With A, B, C drawn and B the topmost to cover the area,
    // `cover.base()` points at C and one step back gives B, so B and C are returned; without a
    // cover the whole list is.
    auto cover = std::find_if(drawn.rbegin(), drawn.rend(), [&](const StackedWindow& w) { return covers(w.frame, area); });
    return {cover == drawn.rend() ? drawn.begin() : std::prev(cover.base()), drawn.end()};
}

std::optional<WindowPixmapGrabber::StackedWindow> WindowPixmapGrabber::soleCover(const PixelRect& area,
                                                                                const std::vector<StackedWindow>& drawn) {
    const auto shown = shownIn(area, drawn);
    // One shown window is not enough: a small window alone on the screen also gives a size of 1,
    // but leaves the root visible around it.
    if (shown.size() != 1 || !covers(shown.front().frame, area)) return std::nullopt;
    return shown.front();
}

void WindowPixmapGrabber::compose(xcb_pixmap_t canvas, xcb_gcontext_t gc, const PixelRect& area,
                                  const std::vector<StackedWindow>& drawn, const RootBackdrop& ground) const {
    const auto shown = shownIn(area, drawn);
    // A window that covers the whole area paints all of it: then neither the ground nor the root shows.
    if (shown.empty() || !covers(shown.front().frame, area)) {
        // Beneath the top-level windows the root's pixels are theirs (a window left out among them).
        ground.paintOnto(canvas, gc);
        // Clipped by the children: only the root's own pixels.
        xcb_copy_area(connection_, root_, canvas, gc, int16_t(area.x), int16_t(area.y), 0, 0, uint16_t(area.width),
                      uint16_t(area.height));
    }
    // Bottom first, so that later copies overwrite earlier ones. Positions become relative to the
    // area: a frame at x 2000 in an area starting at 1920 lands at 80, and one at 1900 lands at
    // -20, where the server clips it.
    for (const auto& window : shown)
        copyTo(window.id, canvas, gc, int16_t(window.frame.x - area.x), int16_t(window.frame.y - area.y),
               uint16_t(window.frame.width), uint16_t(window.frame.height));
}

}  // namespace velkora
