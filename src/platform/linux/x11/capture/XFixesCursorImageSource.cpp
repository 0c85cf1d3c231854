/*
 * Fetches the X server's current pointer picture on request and hands it out as plain RGBA with
 * its hot spot. The factory first settles the XFixes version on the connection, and each later
 * read is one request whose reply is checked, converted and freed. Change notices come from the
 * separate watch object, so nothing is cached here.
 */
#include "platform/linux/x11/capture/XFixesCursorImageSource.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/x11/input/XPointerChanges.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

Result<std::shared_ptr<XFixesCursorImageSource>> XFixesCursorImageSource::open(
    std::shared_ptr<XServerConnection> connection, std::shared_ptr<XPointerChanges> changes) {
    xcb_connection_t* c = connection->get();
    auto* version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr);
    // A null reply, from a missing extension or a failed request, counts as unusable too.
    const bool usable = version && version->major_version >= 4;
    free(version);
    if (!usable) return failure("the display server lacks XFixes 4", ENOTSUP);
    return std::shared_ptr<XFixesCursorImageSource>(new XFixesCursorImageSource(std::move(connection), std::move(changes)));
}

std::shared_ptr<void> XFixesCursorImageSource::watchChanges(std::function<void()> changed) {
    // Without a watch the caller gets null and has to poll.
    return changes_ ? changes_->watchPictures(std::move(changed)) : nullptr;
}

std::optional<CursorPicture> XFixesCursorImageSource::current() {
    xcb_connection_t* c = connection_->get();
    auto* reply = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!reply) return std::nullopt;
    CursorPicture picture;
    picture.image.width = reply->width;
    picture.image.height = reply->height;
    picture.hotX = reply->xhot;
    picture.hotY = reply->yhot;
    const size_t count = size_t(picture.image.width) * size_t(picture.image.height);
    // The pixel count is checked against the reply's length, so the conversion never reads past
    // it; a short or zero-sized image leaves rgba empty and ends as nullopt below.
    if (count > 0 && size_t(xcb_xfixes_get_cursor_image_cursor_image_length(reply)) >= count)
        picture.image.rgba = unpremultipliedRGBA(xcb_xfixes_get_cursor_image_cursor_image(reply), count);
    free(reply);
    if (picture.image.rgba.empty()) return std::nullopt;
    return picture;
}

std::vector<uint8_t> unpremultipliedRGBA(const uint32_t* argb, size_t count) {
    std::vector<uint8_t> out(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = argb[i];
        const uint32_t alpha = pixel >> 24;
        uint8_t* o = out.data() + i * 4;
        o[3] = uint8_t(alpha);
        // Skipping also avoids dividing by zero; the colour bytes stay 0 from the vector's
        // initialisation.
        if (alpha == 0) continue;  // fully clear: colour carries nothing
        for (int channel = 0; channel < 3; ++channel) {
            const uint32_t value = (pixel >> (16 - 8 * channel)) & 0xff;
            // Adding half of alpha rounds to nearest: value 64 at alpha 128 gives (16320 + 64) /
            // 128 = 128. The cap holds a colour larger than its alpha at 255.
            o[channel] = uint8_t(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
        }
    }
    return out;
}

}  // namespace velkora
