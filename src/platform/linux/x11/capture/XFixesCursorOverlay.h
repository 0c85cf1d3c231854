#pragma once
// The pointer's picture as XFixes reports it, drawn into captured frames (a screen grab leaves it out).
// Touched only on the capture's own queue.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/displays/MonitorListing.h"

namespace velkora {

class XFixesCursorOverlay {
public:
    // The caller has negotiated the XFixes version on `connection`.
    explicit XFixesCursorOverlay(xcb_connection_t* connection) : connection_(connection) {}

    // Reads the cursor anew; true when its picture or place changed where `monitor` shows it.
    bool refresh(const PixelRect& monitor);
    // Blends the cursor over BGRA pixels that show `monitor`.
    void drawInto(uint8_t* pixels, int bytesPerRow, const PixelRect& monitor) const;

private:
    PixelRect area() const { return PixelRect{x_ - xhot_, y_ - yhot_, width_, height_}; }

    xcb_connection_t* connection_;
    std::vector<uint32_t> argb_;  // premultiplied
    int x_ = 0, y_ = 0, xhot_ = 0, yhot_ = 0, width_ = 0, height_ = 0;
    uint32_t serial_ = 0;
    bool known_ = false;
};

}  // namespace velkora
