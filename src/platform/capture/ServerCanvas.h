#pragma once
// A frame drawn by the display server itself, as a compositing manager draws the screen: solid fills,
// darkening, and pictures the server already holds (the windows a capture names in its samples) or
// pixels sent to it, each through an affine map and clipped to a rectangle; the result is read back
// into a shared-memory buffer. The canvas keeps its pixels from one frame to the next, so a frame need
// only draw what changed, and a buffer that held an earlier frame is brought up to date by reading back
// only what was drawn since. Coordinates are canvas pixels from the top left. Calls come from one thread
// at a time.
#include <cstdint>
#include <functional>
#include <future>
#include <optional>

#include "platform/capture/PixelBuffer.h"

namespace velkora {

using CanvasRect = PixelBufferRect;

// A crop of a source picture in its pixels.
struct CanvasCrop {
    double x = 0, y = 0, width = 0, height = 0;
};

// Source pixel coordinates to canvas ones: canvas = origin + x × (xx, xy) + y × (yx, yy). Pixel centres
// map to pixel centres.
struct CanvasMap {
    double originX = 0, originY = 0;
    double xx = 1, xy = 0;
    double yx = 0, yy = 1;
};

class ServerCanvas {
public:
    virtual ~ServerCanvas() = default;
    // Starts a frame of `width` × `height`; false when none can be drawn now (the server is gone, or every
    // buffer read back before is still held). `kept`: the canvas still shows the last frame read back.
    virtual bool begin(int width, int height, bool& kept) = 0;
    virtual void fill(const CanvasRect& rect, uint8_t blue, uint8_t green, uint8_t red) = 0;
    // Keeps `keep`/256 of every colour in `rect`.
    virtual void darken(const CanvasRect& rect, int keep) = 0;
    // Draws `crop` of the picture the server holds as `source` through `map`, only within `clip`; canvas
    // pixels the crop does not reach stay. False when the server has no such picture (its window is gone
    // or not shown): nothing is drawn then.
    virtual bool drawServerPicture(const CanvasRect& clip, uint32_t source, const CanvasCrop& crop, const CanvasMap& map) = 0;
    // The same for pixels of ours.
    virtual void drawPixels(const CanvasRect& clip, const PixelBuffer& pixels, const CanvasCrop& crop, const CanvasMap& map) = 0;
    // Asks for the frame read back (BGRA) and returns at once: `done` gets it off the caller's job (called
    // from a job of the shared pool, on its thread once that job is over) when the server has written all of
    // it (none when the server failed to draw or answer), frames in the order they were finished. The next
    // frame may begin meanwhile.
    virtual void finishThen(std::function<void(std::optional<PixelBuffer>)> done) = 0;
    // The bytes of pixels the last `finishThen` asked the server for (0 when it had no frame).
    virtual int64_t lastReadBackBytes() const = 0;
    // The same, waiting for the frame.
    virtual std::optional<PixelBuffer> finish() {
        std::promise<std::optional<PixelBuffer>> read;
        auto frame = read.get_future();
        finishThen([&read](std::optional<PixelBuffer> pixels) { read.set_value(std::move(pixels)); });
        return frame.get();
    }
};

}  // namespace velkora
