/*
 * Keeps a copy of the server's pointer picture and position, and blends it into a monitor's
 * captured pixels. A refresh polls the server and tells whether that monitor's picture is
 * affected; drawing then uses the stored state without asking the server, and does nothing until a
 * refresh has succeeded.
 */
#include "platform/linux/x11/capture/XFixesCursorOverlay.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace velkora {

bool XFixesCursorOverlay::refresh(const PixelRect& monitor) {
    auto* reply = xcb_xfixes_get_cursor_image_reply(connection_, xcb_xfixes_get_cursor_image(connection_), nullptr);
    if (!reply) return false;
    // Taken before the fields are overwritten: the place the pointer leaves needs repainting as
    // much as the one it enters.
    const PixelRect before = area();
    const bool wasKnown = known_;
    const bool moved = reply->x != x_ || reply->y != y_ || reply->xhot != xhot_ || reply->yhot != yhot_;
    // The serial names the picture, so a pointer that only moves skips the pixel copy.
    const bool newPicture = !known_ || reply->cursor_serial != serial_;
    x_ = reply->x;
    y_ = reply->y;
    xhot_ = reply->xhot;
    yhot_ = reply->yhot;
    if (newPicture) {
        width_ = reply->width;
        height_ = reply->height;
        const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply);
        argb_.assign(image, image + size_t(width_) * size_t(height_));
        serial_ = reply->cursor_serial;
    }
    known_ = true;
    free(reply);
    if (!moved && !newPicture) return false;
    // The old area counts only if a picture was known before.
    return (wasKnown && before.intersects(monitor)) || area().intersects(monitor);
}

void XFixesCursorOverlay::drawInto(uint8_t* pixels, int bytesPerRow, const PixelRect& monitor) const {
    if (!known_) return;
    const PixelRect cursor = area();
    // Clips to the overlap, right and bottom exclusive; with no overlap the loops don't run.
    const int left = std::max(cursor.x, monitor.x), right = std::min(cursor.x + cursor.width, monitor.x + monitor.width);
    const int top = std::max(cursor.y, monitor.y), bottom = std::min(cursor.y + cursor.height, monitor.y + monitor.height);
    for (int y = top; y < bottom; ++y) {
        const uint32_t* source = argb_.data() + size_t(y - cursor.y) * size_t(width_);
        uint8_t* row = pixels + size_t(y - monitor.y) * size_t(bytesPerRow);
        for (int x = left; x < right; ++x) {
            const uint32_t argb = source[x - cursor.x];
            const uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            uint8_t* pixel = row + size_t(x - monitor.x) * 4;
            // Colour is already scaled by alpha, so only the background is weighted: 64 at alpha
            // 128 over 200 gives 64 + (200 * 127 + 127) / 255 = 164. At alpha 255 the background
            // drops out.
            const uint32_t keep = 255 - alpha;
            // BGRA in memory; the cursor is premultiplied ARGB.
            pixel[0] = uint8_t((argb & 0xff) + (pixel[0] * keep + 127) / 255);
            pixel[1] = uint8_t(((argb >> 8) & 0xff) + (pixel[1] * keep + 127) / 255);
            pixel[2] = uint8_t(((argb >> 16) & 0xff) + (pixel[2] * keep + 127) / 255);
            pixel[3] = 0xff;
        }
    }
}

}  // namespace velkora
