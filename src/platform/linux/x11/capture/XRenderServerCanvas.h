#pragma once
// A server canvas on X11 through RENDER, as a compositing manager draws: a canvas pixmap on the server;
// windows drawn from the Composite pixmaps their captures named (which keep the last picture of a window
// that was unmapped meanwhile), scaled with bilinear filtering when they are not drawn 1:1 (halved first by
// an exact 2:1 box along an axis shrunk to less than one half); and the
// canvas read back with MIT-SHM into one of a few shared buffers. A frame's replies are awaited on a serial
// queue of the canvas's own, from the end of the job that finished the frame: drawing never waits on the
// server, and the frame goes on (composed, converted, encoded) on the thread that drew it. Each buffer remembers which frame it holds: it
// is brought up to date by reading back only the rectangles drawn since (into a scratch segment, copied
// into place by the reader), or all of the canvas when most of it was drawn or what it holds is not known;
// each frame read back says what was drawn since the frame before it. Windows must be redirected (the window
// captures keep them so) for their pixmaps to hold what other windows cover. Its own xcb connection. A
// picture made on a pixmap is kept until no frame drew it for a while (a tile that did not change is not
// drawn), and keeps the pixmap alive after its capture let it go.
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "platform/capture/ServerCanvas.h"
#include "platform/linux/x11/capture/ShmPixelPool.h"

namespace velkora {

class XRenderServerCanvas final : public ServerCanvas {
public:
    // `display` ":N" (empty: $DISPLAY); none when the server lacks RENDER 0.6, MIT-SHM 1.2 or Composite 0.2.
    static std::unique_ptr<XRenderServerCanvas> open(const std::string& display);
    ~XRenderServerCanvas() override;
    XRenderServerCanvas(const XRenderServerCanvas&) = delete;
    XRenderServerCanvas& operator=(const XRenderServerCanvas&) = delete;

    bool begin(int width, int height, bool& kept) override;
    void fill(const CanvasRect& rect, uint8_t blue, uint8_t green, uint8_t red) override;
    void darken(const CanvasRect& rect, int keep) override;
    bool drawServerPicture(const CanvasRect& clip, uint32_t source, const CanvasCrop& crop, const CanvasMap& map) override;
    void drawPixels(const CanvasRect& clip, const PixelBuffer& pixels, const CanvasCrop& crop, const CanvasMap& map) override;
    void finishThen(std::function<void(std::optional<PixelBuffer>)> done) override;
    std::optional<PixelBuffer> finish() override;
    int64_t lastReadBackBytes() const override { return lastReadBackBytes_; }

private:
    explicit XRenderServerCanvas(xcb_connection_t* connection);
    bool readFormats();
    // The picture of another client's pixmap, made at its first draw; none when there is no such pixmap.
    std::optional<xcb_render_picture_t> pictureOf(xcb_pixmap_t pixmap);
    bool makeCanvas(int width, int height);
    void dropCanvas();
    // Draws `crop` of `picture` (whose pixel (0, 0) is source pixel (`offsetX`, `offsetY`)) through `map`
    // within `clip`. `cropOnly`: the picture holds nothing but the crop (a turned map needs that).
    void composite(xcb_render_picture_t picture, const CanvasRect& clip, const CanvasCrop& crop, const CanvasMap& map,
                   int offsetX, int offsetY, bool cropOnly);
    // A pixmap of the canvas's depth holding the crop (pixel-aligned outwards), and its picture.
    struct Scratch {
        xcb_pixmap_t pixmap = 0;
        xcb_render_picture_t picture = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Scratch> makeScratch(const CanvasCrop& crop, int limitWidth, int limitHeight);
    void dropScratch(const Scratch& scratch);
    // While `map` shrinks an axis of the copy to less than one half, the copy is halved along it by an
    // exact 2:1 box (the server samples midway between each two pixels, the far edge's pixel padded);
    // `crop` and `map` become the halved copy's, whose pixel (0, 0) is then the source's (0, 0) as the
    // map puts it.
    void halveWhileShrunk(Scratch& scratch, CanvasCrop& crop, CanvasMap& map);
    void discardEvents();
    // A part of the canvas this frame draws into.
    void noteDrawn(const CanvasRect& rect);
    // The canvas rectangles the buffer `slot` lacks once this frame is drawn; none: it is read back whole.
    std::optional<std::vector<CanvasRect>> staleIn(int slot) const;
    // Asks for the frame and has its replies awaited on the read-back queue: from the end of the caller's
    // job (`fromEnd`) or posted.
    void askReadBack(std::function<void(std::optional<PixelBuffer>)> done, bool fromEnd);

    // What the read-backs on their way share with the canvas: the connection, closed once the canvas and
    // every one of them are done with it, and whether a reply was an error.
    struct Link;
    const std::shared_ptr<Link> link_;
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    uint8_t depth_ = 32;  // of the canvas
    xcb_render_pictformat_t canvasFormat_ = 0;
    xcb_render_pictformat_t rgbFormat_ = 0;   // 24-bit pixmaps
    xcb_render_pictformat_t argbFormat_ = 0;  // 32-bit ones
    struct Held {
        xcb_render_picture_t picture = 0;
        uint64_t drawnIn = 0;  // the frame that last drew it
    };
    std::map<xcb_pixmap_t, Held> pictures_;
    uint64_t frames_ = 0;  // read back so far
    xcb_pixmap_t canvas_ = 0;
    xcb_render_picture_t canvasPicture_ = 0;
    int width_ = 0, height_ = 0;
    uint64_t run_ = 0;  // the canvas's run of pictures: frames of one canvas each say what they drew
    std::shared_ptr<ShmPixelPool> pool_;  // shared with the read-backs still on their way
    bool shown_ = false;  // the canvas holds the last frame read back
    std::optional<ShmPixelPool::Slot> slot_;  // the pool slot reserved for the frame being drawn
    // What this frame drew, and what each of the frames read back before it drew (the newest last,
    // the first of them frame `drawnFirst_`).
    std::vector<CanvasRect> drawn_;
    std::deque<std::vector<CanvasRect>> drawnBefore_;
    uint64_t drawnFirst_ = 0;
    std::vector<std::optional<uint64_t>> slotHolds_;  // per buffer of `pool_`: the frame it holds
    std::shared_ptr<ShmPixelPool> scratch_;           // where rectangles land before going into place
    int64_t lastReadBackBytes_ = 0;
    // One rectangle asked for: straight into the frame's buffer (the whole canvas), or packed into the
    // scratch segment from `offset` on.
    struct Piece {
        xcb_shm_get_image_cookie_t cookie{};
        CanvasRect rect;
        size_t offset = 0;
    };
    struct ReadBack {
        bool asked = false;  // false: no frame was begun, `done` gets none
        std::vector<Piece> pieces;
        ShmPixelPool::Slot slot;
        std::shared_ptr<ShmPixelPool> pool;
        std::optional<ShmPixelPool::Slot> scratchSlot;  // when the pieces went there
        std::shared_ptr<ShmPixelPool> scratch;
        std::shared_ptr<const PixelChanges> changes;  // what the frame drew over the one before
        std::function<void(std::optional<PixelBuffer>)> done;
    };
    // Waits for the replies of `read` and hands its frame on; on the read-back queue.
    static void awaitReadBack(Link& link, ReadBack& read);
    // Where read-backs wait for their replies, in the order the frames were finished.
    const std::shared_ptr<SerialQueue> reads_;
};

}  // namespace velkora
