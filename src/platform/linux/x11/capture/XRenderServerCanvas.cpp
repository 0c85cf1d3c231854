#include "platform/linux/x11/capture/XRenderServerCanvas.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "foundation/StageTrace.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

// Frames read back and not yet let go by the encoder and the stream; a frame beyond them waits a pass.
constexpr int kBuffers = 6;
// Frames after which a picture none of them drew is let go: a few seconds of a stream.
constexpr uint64_t kUnusedFrames = 300;
// Scratch segments for rectangles on their way into a buffer: read-backs in flight at once that read parts.
constexpr int kScratchBuffers = 2;
// Frames whose drawing is remembered, so that a buffer that held one of them needs only what came since.
constexpr size_t kDrawnFrames = kBuffers + 2;
// Above this share of the canvas drawn since a buffer's frame, the buffer is read back whole.
constexpr double kWholeShare = 0.6;

xcb_render_fixed_t fixed(double value) {
    const double scaled = std::round(value * 65536.0);
    return xcb_render_fixed_t(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

uint16_t channel(uint8_t value) { return uint16_t(value * 257); }

CanvasRect intersected(const CanvasRect& a, const CanvasRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return CanvasRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

CanvasRect bounding(const CanvasRect& a, const CanvasRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return CanvasRect{x0, y0, x1 - x0, y1 - y0};
}

double areaOf(const CanvasRect& r) { return double(r.width) * double(r.height); }

// The rectangles with every two whose bounding rectangle reads no more pixels than the two replaced by
// it (a rectangle drawn again in another frame, two halves of one), until no two are.
void mergeRectangles(std::vector<CanvasRect>& rects) {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (const CanvasRect both = bounding(rects[i], rects[j]); areaOf(both) <= areaOf(rects[i]) + areaOf(rects[j])) {
                    rects[i] = both;
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
    }
}

xcb_rectangle_t rectangle(const CanvasRect& r) {
    return xcb_rectangle_t{int16_t(r.x), int16_t(r.y), uint16_t(r.width), uint16_t(r.height)};
}

bool fitsRequests(const CanvasRect& r) {
    return r.width > 0 && r.height > 0 && r.x >= -32768 && r.y >= -32768 && r.x + r.width <= 32767 &&
           r.y + r.height <= 32767;
}

// The canvas pixels whose centres a crop drawn through an axis-aligned (or quarter-turned) map covers.
CanvasRect coveredPixels(const CanvasCrop& crop, const CanvasMap& map) {
    double xs[4], ys[4];
    const double cx[4] = {crop.x, crop.x + crop.width, crop.x, crop.x + crop.width};
    const double cy[4] = {crop.y, crop.y, crop.y + crop.height, crop.y + crop.height};
    for (int i = 0; i < 4; ++i) {
        xs[i] = map.originX + cx[i] * map.xx + cy[i] * map.yx;
        ys[i] = map.originY + cx[i] * map.xy + cy[i] * map.yy;
    }
    const auto [x0, x1] = std::minmax_element(xs, xs + 4);
    const auto [y0, y1] = std::minmax_element(ys, ys + 4);
    auto edge = [](double v) { return std::clamp(std::ceil(v - 0.5), -1e6, 1e6); };
    const double left = edge(*x0), right = edge(*x1), top = edge(*y0), bottom = edge(*y1);
    return CanvasRect{int(left), int(top), int(std::max(0.0, right - left)), int(std::max(0.0, bottom - top))};
}

}  // namespace

std::unique_ptr<XRenderServerCanvas> XRenderServerCanvas::open(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection = connectToXServer(display, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<XRenderServerCanvas> canvas(new XRenderServerCanvas(connection));
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    canvas->root_ = screens.data->root;

    auto* render = xcb_render_query_version_reply(connection, xcb_render_query_version(connection, 0, 11), nullptr);
    const bool renderUsable = render && (render->major_version > 0 || render->minor_version >= 6);
    free(render);
    auto* shm = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    const bool shmUsable = shm && (shm->major_version > 1 || shm->minor_version >= 2);
    free(shm);
    auto* composite = xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4), nullptr);
    const bool compositeUsable = composite && (composite->major_version > 0 || composite->minor_version >= 2);
    free(composite);
    if (!renderUsable || !shmUsable || !compositeUsable || !canvas->readFormats()) return nullptr;
    return canvas;
}

struct XRenderServerCanvas::Link {
    explicit Link(xcb_connection_t* connection) : connection(connection) {}
    ~Link() { xcb_disconnect(connection); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    xcb_connection_t* const connection;
    std::atomic<bool> readFailed{false};  // a reply was an error: the next frame draws everything
};

XRenderServerCanvas::XRenderServerCanvas(xcb_connection_t* connection)
    : link_(std::make_shared<Link>(connection)),
      connection_(connection),
      reads_(std::make_shared<SerialQueue>("x11.canvas.readback")) {}

XRenderServerCanvas::~XRenderServerCanvas() {
    if (slot_ && pool_) pool_->giveBack(*slot_);
    // The server answers in order: read-backs still on their way get the pixels asked for before these
    // requests, and the connection closes with the last of them.
    if (!xcb_connection_has_error(connection_))
        for (const auto& [pixmap, held] : pictures_) xcb_render_free_picture(connection_, held.picture);
    dropCanvas();
    xcb_flush(connection_);
}

bool XRenderServerCanvas::readFormats() {
    auto* reply = xcb_render_query_pict_formats_reply(connection_, xcb_render_query_pict_formats(connection_), nullptr);
    if (!reply) return false;
    // The canvas is 32-bit BGRA with opaque alpha when the server keeps such pixmaps, else BGRX.
    xcb_render_pictformat_t argb = 0, rgb = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem; xcb_render_pictforminfo_next(&it)) {
        const auto& f = *it.data;
        if (f.type != XCB_RENDER_PICT_TYPE_DIRECT) continue;
        const auto& d = f.direct;
        const bool bgr = d.red_shift == 16 && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff &&
                         d.blue_shift == 0 && d.blue_mask == 0xff;
        if (!bgr) continue;
        if (f.depth == 32 && d.alpha_shift == 24 && d.alpha_mask == 0xff) argb = f.id;
        if (f.depth == 24 && d.alpha_mask == 0) rgb = f.id;
    }
    free(reply);
    rgbFormat_ = rgb;
    argbFormat_ = argb;
    if (argb) {
        depth_ = 32;
        canvasFormat_ = argb;
    } else if (rgb) {
        depth_ = 24;
        canvasFormat_ = rgb;
    }
    return canvasFormat_ != 0;
}

std::optional<xcb_render_picture_t> XRenderServerCanvas::pictureOf(xcb_pixmap_t pixmap) {
    if (const auto held = pictures_.find(pixmap); held != pictures_.end()) {
        held->second.drawnIn = frames_;
        return held->second.picture;
    }
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, pixmap), nullptr);
    if (!geometry) return std::nullopt;
    const uint8_t depth = geometry->depth;
    free(geometry);
    const xcb_render_pictformat_t format = depth == 32 ? argbFormat_ : depth == 24 ? rgbFormat_ : 0;
    if (!format) return std::nullopt;
    const xcb_render_picture_t picture = xcb_generate_id(connection_);
    xcb_render_create_picture(connection_, picture, pixmap, format, 0, nullptr);
    pictures_[pixmap] = Held{picture, frames_};
    return picture;
}

bool XRenderServerCanvas::makeCanvas(int width, int height) {
    dropCanvas();
    auto pool = ShmPixelPool::create(connection_, kBuffers, width, height);
    if (!pool.ok()) return false;
    pool_ = std::shared_ptr<ShmPixelPool>(std::move(*pool));
    // Without scratch segments every buffer is read back whole.
    if (auto scratch = ShmPixelPool::create(connection_, kScratchBuffers, width, height); scratch.ok())
        scratch_ = std::shared_ptr<ShmPixelPool>(std::move(*scratch));
    slotHolds_.assign(kBuffers, std::nullopt);
    drawnBefore_.clear();
    drawnFirst_ = frames_;
    canvas_ = xcb_generate_id(connection_);
    auto made = xcb_create_pixmap_checked(connection_, depth_, canvas_, root_, uint16_t(width), uint16_t(height));
    if (auto* error = xcb_request_check(connection_, made)) {
        free(error);
        canvas_ = 0;
        pool_.reset();
        scratch_.reset();
        return false;
    }
    canvasPicture_ = xcb_generate_id(connection_);
    xcb_render_create_picture(connection_, canvasPicture_, canvas_, canvasFormat_, 0, nullptr);
    width_ = width;
    height_ = height;
    run_ = PixelChanges::newRun();
    return true;
}

void XRenderServerCanvas::dropCanvas() {
    if (xcb_connection_has_error(connection_)) return;
    if (canvasPicture_) xcb_render_free_picture(connection_, canvasPicture_);
    if (canvas_) xcb_free_pixmap(connection_, canvas_);
    canvasPicture_ = 0;
    canvas_ = 0;
    width_ = height_ = 0;
    // Buffers still held by the stream keep their memory; their segments leave the server now, or once
    // the read-backs into them were answered.
    pool_.reset();
    scratch_.reset();
    slotHolds_.clear();
}

void XRenderServerCanvas::discardEvents() {
    // Errors of draws from pixmaps that went away meanwhile: those tiles were left as they were.
    while (auto* event = xcb_poll_for_event(connection_)) free(event);
}

bool XRenderServerCanvas::begin(int width, int height, bool& kept) {
    kept = false;
    if (xcb_connection_has_error(connection_) || width < 1 || height < 1 || width > 16384 || height > 16384) return false;
    discardEvents();
    if (slot_) {
        // A frame begun and never read back: what it drew is not known to have landed.
        pool_->giveBack(*slot_);
        slot_.reset();
        shown_ = false;
    }
    if (width != width_ || height != height_ || !canvas_) {
        shown_ = false;
        if (!makeCanvas(width, height)) return false;
    }
    slot_ = pool_->reserve();
    // Asked after the buffer was taken: a read-back that failed says so before its buffer is free again,
    // and leaves what the canvas and every buffer hold unknown.
    if (link_->readFailed.exchange(false)) {
        shown_ = false;
        std::fill(slotHolds_.begin(), slotHolds_.end(), std::nullopt);
    }
    drawn_.clear();
    // A canvas that keeps nothing is drawn anew all over.
    if (!shown_) drawn_.push_back(CanvasRect{0, 0, width_, height_});
    kept = shown_;
    return slot_.has_value();
}

void XRenderServerCanvas::noteDrawn(const CanvasRect& rect) {
    const CanvasRect inside = intersected(rect, CanvasRect{0, 0, width_, height_});
    if (inside.width > 0 && inside.height > 0) drawn_.push_back(inside);
}

std::optional<std::vector<CanvasRect>> XRenderServerCanvas::staleIn(int slot) const {
    if (slot < 0 || size_t(slot) >= slotHolds_.size() || !slotHolds_[size_t(slot)]) return std::nullopt;
    const uint64_t held = *slotHolds_[size_t(slot)];
    if (held + 1 < drawnFirst_) return std::nullopt;
    std::vector<CanvasRect> stale;
    for (uint64_t frame = held + 1; frame < frames_; ++frame) {
        const auto& drawn = drawnBefore_[size_t(frame - drawnFirst_)];
        stale.insert(stale.end(), drawn.begin(), drawn.end());
    }
    stale.insert(stale.end(), drawn_.begin(), drawn_.end());
    mergeRectangles(stale);
    double area = 0;
    for (const auto& rect : stale) area += areaOf(rect);
    if (area > kWholeShare * double(width_) * double(height_)) return std::nullopt;
    return stale;
}

void XRenderServerCanvas::fill(const CanvasRect& rect, uint8_t blue, uint8_t green, uint8_t red) {
    if (!slot_ || !fitsRequests(rect)) return;
    const xcb_render_color_t colour{channel(red), channel(green), channel(blue), 0xffff};
    const xcb_rectangle_t r = rectangle(rect);
    xcb_render_fill_rectangles(connection_, XCB_RENDER_PICT_OP_SRC, canvasPicture_, colour, 1, &r);
    noteDrawn(rect);
}

void XRenderServerCanvas::darken(const CanvasRect& rect, int keep) {
    if (!slot_ || !fitsRequests(rect)) return;
    // Black over the pixels with the rest of `keep` as its alpha leaves keep/256 of each colour.
    const int alpha = std::clamp(256 - keep, 0, 256);
    const xcb_render_color_t black{0, 0, 0, uint16_t(std::min(65535, alpha * 65536 / 256))};
    const xcb_rectangle_t r = rectangle(rect);
    xcb_render_fill_rectangles(connection_, XCB_RENDER_PICT_OP_OVER, canvasPicture_, black, 1, &r);
    noteDrawn(rect);
}

void XRenderServerCanvas::composite(xcb_render_picture_t picture, const CanvasRect& clip, const CanvasCrop& crop,
                                    const CanvasMap& map, int offsetX, int offsetY, bool cropOnly) {
    const double det = map.xx * map.yy - map.yx * map.xy;
    if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return;
    const bool straight = (map.xy == 0 && map.yx == 0) || (map.xx == 0 && map.yy == 0);
    CanvasRect into = intersected(clip, CanvasRect{0, 0, width_, height_});
    // A straight map draws exactly the pixels the crop covers; a turned one needs a picture of the crop
    // alone, whose transparent surroundings leave the canvas as it was.
    if (straight) into = intersected(into, coveredPixels(crop, map));
    else if (!cropOnly) return;
    if (!fitsRequests(into)) return;
    // The picture's pixel for a canvas point P: inverse(map) × (P − origin) − offset.
    const double ixx = map.yy / det, ixy = -map.yx / det, iyx = -map.xy / det, iyy = map.xx / det;
    const double tx = -(ixx * map.originX + ixy * map.originY) - offsetX;
    const double ty = -(iyx * map.originX + iyy * map.originY) - offsetY;
    const xcb_render_transform_t transform{fixed(ixx), fixed(ixy), fixed(tx), fixed(iyx), fixed(iyy), fixed(ty),
                                           0,          0,          fixed(1)};
    xcb_render_set_picture_transform(connection_, picture, transform);
    const bool unscaled = ixx == 1 && iyy == 1 && ixy == 0 && iyx == 0 && tx == std::round(tx) && ty == std::round(ty);
    const char* filter = unscaled ? "nearest" : "bilinear";
    xcb_render_set_picture_filter(connection_, picture, uint16_t(std::strlen(filter)), filter, 0, nullptr);
    // Sampling beyond the crop of a straight map repeats its edge pixels, as our own sampler does; a
    // turned one blends its edges over the canvas.
    const uint32_t repeat = straight ? XCB_RENDER_REPEAT_PAD : XCB_RENDER_REPEAT_NONE;
    xcb_render_change_picture(connection_, picture, XCB_RENDER_CP_REPEAT, &repeat);
    noteDrawn(into);
    xcb_render_composite(connection_, straight ? XCB_RENDER_PICT_OP_SRC : XCB_RENDER_PICT_OP_OVER, picture, XCB_NONE,
                         canvasPicture_, int16_t(into.x), int16_t(into.y), 0, 0, int16_t(into.x), int16_t(into.y),
                         uint16_t(into.width), uint16_t(into.height));
}

std::optional<XRenderServerCanvas::Scratch> XRenderServerCanvas::makeScratch(const CanvasCrop& crop, int limitWidth,
                                                                              int limitHeight) {
    const int x0 = int(std::max(0.0, std::floor(crop.x))), y0 = int(std::max(0.0, std::floor(crop.y)));
    const int x1 = int(std::min(double(limitWidth), std::ceil(crop.x + crop.width)));
    const int y1 = int(std::min(double(limitHeight), std::ceil(crop.y + crop.height)));
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > 16384 || y1 - y0 > 16384) return std::nullopt;
    Scratch scratch{xcb_generate_id(connection_), xcb_generate_id(connection_), x0, y0, x1 - x0, y1 - y0};
    xcb_create_pixmap(connection_, depth_, scratch.pixmap, root_, uint16_t(scratch.width), uint16_t(scratch.height));
    xcb_render_create_picture(connection_, scratch.picture, scratch.pixmap, canvasFormat_, 0, nullptr);
    return scratch;
}

void XRenderServerCanvas::dropScratch(const Scratch& scratch) {
    xcb_render_free_picture(connection_, scratch.picture);
    xcb_free_pixmap(connection_, scratch.pixmap);
}

void XRenderServerCanvas::halveWhileShrunk(Scratch& scratch, CanvasCrop& crop, CanvasMap& map) {
    constexpr int kMostHalvings = 12;
    for (int halving = 0; halving < kMostHalvings; ++halving) {
        const bool alongX = std::hypot(map.xx, map.xy) < 0.5, alongY = std::hypot(map.yx, map.yy) < 0.5;
        if (!alongX && !alongY) return;
        const int width = alongX ? (scratch.width + 1) / 2 : scratch.width;
        const int height = alongY ? (scratch.height + 1) / 2 : scratch.height;
        Scratch half{xcb_generate_id(connection_), xcb_generate_id(connection_), 0, 0, width, height};
        xcb_create_pixmap(connection_, depth_, half.pixmap, root_, uint16_t(width), uint16_t(height));
        xcb_render_create_picture(connection_, half.picture, half.pixmap, canvasFormat_, 0, nullptr);
        // Half pixel h samples the copy at 2h + 1: midway between its pixels 2h and 2h + 1, each weighed a
        // half; past the far edge the edge pixel is repeated.
        const double fx = alongX ? 2 : 1, fy = alongY ? 2 : 1;
        const xcb_render_transform_t transform{fixed(fx), 0, 0, 0, fixed(fy), 0, 0, 0, fixed(1)};
        xcb_render_set_picture_transform(connection_, scratch.picture, transform);
        const char* filter = "bilinear";
        xcb_render_set_picture_filter(connection_, scratch.picture, uint16_t(std::strlen(filter)), filter, 0, nullptr);
        const uint32_t repeat = XCB_RENDER_REPEAT_PAD;
        xcb_render_change_picture(connection_, scratch.picture, XCB_RENDER_CP_REPEAT, &repeat);
        xcb_render_composite(connection_, XCB_RENDER_PICT_OP_SRC, scratch.picture, XCB_NONE, half.picture, 0, 0, 0, 0, 0, 0,
                             uint16_t(width), uint16_t(height));
        // A halved pixel h stands for the copy's fx h, which is the source's (scratch.x, scratch.y) + fx h.
        map = CanvasMap{map.originX + map.xx * scratch.x + map.yx * scratch.y, map.originY + map.xy * scratch.x + map.yy * scratch.y,
                        map.xx * fx, map.xy * fx, map.yx * fy, map.yy * fy};
        crop = CanvasCrop{(crop.x - scratch.x) / fx, (crop.y - scratch.y) / fy, crop.width / fx, crop.height / fy};
        dropScratch(scratch);
        scratch = half;
    }
}

bool XRenderServerCanvas::drawServerPicture(const CanvasRect& clip, uint32_t source, const CanvasCrop& crop,
                                            const CanvasMap& map) {
    if (!slot_ || !(crop.width > 0) || !(crop.height > 0)) return false;
    const auto picture = pictureOf(source);
    if (!picture) return false;
    // Drawn 1:1 the window's pixmap serves as it is; scaled or turned, sampling must not reach beyond
    // the crop into the frame around it, so the crop is copied out on its own first.
    const bool oneToOne = map.xx == 1 && map.yy == 1 && map.xy == 0 && map.yx == 0 &&
                          map.originX == std::round(map.originX) && map.originY == std::round(map.originY);
    if (oneToOne) {
        composite(*picture, clip, crop, map, 0, 0, false);
    } else if (auto scratch = makeScratch(crop, 32767, 32767)) {
        const xcb_render_transform_t identity{fixed(1), 0, 0, 0, fixed(1), 0, 0, 0, fixed(1)};
        xcb_render_set_picture_transform(connection_, *picture, identity);
        xcb_render_composite(connection_, XCB_RENDER_PICT_OP_SRC, *picture, XCB_NONE, scratch->picture, int16_t(scratch->x),
                             int16_t(scratch->y), 0, 0, 0, 0, uint16_t(scratch->width), uint16_t(scratch->height));
        CanvasCrop shownCrop = crop;
        CanvasMap shownMap = map;
        halveWhileShrunk(*scratch, shownCrop, shownMap);
        composite(scratch->picture, clip, shownCrop, shownMap, scratch->x, scratch->y, true);
        dropScratch(*scratch);
    }
    return true;
}

void XRenderServerCanvas::drawPixels(const CanvasRect& clip, const PixelBuffer& pixels, const CanvasCrop& crop,
                                     const CanvasMap& map) {
    if (!slot_ || pixels.isEmpty() || !(crop.width > 0) || !(crop.height > 0)) return;
    auto scratch = makeScratch(crop, pixels.width, pixels.height);
    if (!scratch) return;
    // Sent in bands of rows that each fit one request, the alpha made opaque.
    const size_t limit = size_t(xcb_get_maximum_request_length(connection_)) * 4;
    const size_t rowBytes = size_t(scratch->width) * 4;
    const int band = int(std::clamp((limit - 64) / rowBytes, size_t(1), size_t(scratch->height)));
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, scratch->pixmap, 0, nullptr);
    std::vector<uint8_t> rows(rowBytes * size_t(band));
    for (int y = 0; y < scratch->height; y += band) {
        const int count = std::min(band, scratch->height - y);
        for (int r = 0; r < count; ++r) {
            const uint8_t* in = pixels.base + size_t(scratch->y + y + r) * size_t(pixels.bytesPerRow) + size_t(scratch->x) * 4;
            uint8_t* out = rows.data() + size_t(r) * rowBytes;
            std::memcpy(out, in, rowBytes);
            for (size_t i = 3; i < rowBytes; i += 4) out[i] = 0xff;
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, scratch->pixmap, gc, uint16_t(scratch->width),
                      uint16_t(count), 0, int16_t(y), 0, depth_, uint32_t(rowBytes * size_t(count)), rows.data());
    }
    xcb_free_gc(connection_, gc);
    CanvasCrop shownCrop = crop;
    CanvasMap shownMap = map;
    halveWhileShrunk(*scratch, shownCrop, shownMap);
    composite(scratch->picture, clip, shownCrop, shownMap, scratch->x, scratch->y, true);
    dropScratch(*scratch);
}

void XRenderServerCanvas::finishThen(std::function<void(std::optional<PixelBuffer>)> done) {
    // The caller's job usually ends with the frame finished: its thread waits for the replies then and
    // hands the frame on, instead of waking another thread to wait and a third to take the frame.
    askReadBack(std::move(done), true);
}

std::optional<PixelBuffer> XRenderServerCanvas::finish() {
    // Waited for here: a read-back kept for the end of the caller's job would never come.
    std::promise<std::optional<PixelBuffer>> read;
    auto frame = read.get_future();
    askReadBack([&read](std::optional<PixelBuffer> pixels) { read.set_value(std::move(pixels)); }, false);
    return frame.get();
}

void XRenderServerCanvas::askReadBack(std::function<void(std::optional<PixelBuffer>)> done, bool fromEnd) {
    ReadBack read;
    read.done = std::move(done);
    if (slot_) {
        read.asked = true;
        read.slot = *slot_;
        read.pool = pool_;
        slot_.reset();
        // The server answers requests in order: the replies come once every draw above has landed in the
        // canvas and what was asked for is in the segments; draws of later frames follow them. A buffer
        // that holds an earlier frame needs only what was drawn since; a piece lands packed in a scratch
        // segment and the reader copies it into place.
        const auto stale = scratch_ ? staleIn(read.slot.index) : std::nullopt;
        const auto scratchSlot = stale && !stale->empty() ? scratch_->reserve() : std::nullopt;
        size_t asked = 0;
        if (stale && (stale->empty() || scratchSlot)) {
            for (const auto& rect : *stale) {
                read.pieces.push_back(Piece{xcb_shm_get_image(connection_, canvas_, int16_t(rect.x), int16_t(rect.y),
                                                              uint16_t(rect.width), uint16_t(rect.height), ~0u,
                                                              XCB_IMAGE_FORMAT_Z_PIXMAP, scratchSlot->segment, uint32_t(asked)),
                                            rect, asked});
                asked += size_t(rect.width) * size_t(rect.height) * 4;
            }
            if (scratchSlot) {
                read.scratchSlot = scratchSlot;
                read.scratch = scratch_;
            }
        } else {
            read.pieces.push_back(Piece{xcb_shm_get_image(connection_, canvas_, 0, 0, uint16_t(width_), uint16_t(height_),
                                                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, read.slot.segment, 0),
                                        CanvasRect{0, 0, width_, height_}, 0});
            asked = size_t(width_) * size_t(height_) * 4;
        }
        lastReadBackBytes_ = int64_t(asked);
        xcb_flush(connection_);
        // Pictures no frame drew for a while let their pixmaps go.
        for (auto it = pictures_.begin(); it != pictures_.end();) {
            if (frames_ - it->second.drawnIn > kUnusedFrames) {
                xcb_render_free_picture(connection_, it->second.picture);
                it = pictures_.erase(it);
            } else {
                ++it;
            }
        }
        // What this frame drew is remembered for the buffers that hold older frames; this buffer holds it.
        std::vector<CanvasRect> changed = drawn_;
        mergeRectangles(changed);
        read.changes = std::make_shared<const PixelChanges>(PixelChanges{run_, frames_, std::move(changed)});
        drawnBefore_.push_back(std::move(drawn_));
        drawn_.clear();
        while (drawnBefore_.size() > kDrawnFrames) {
            drawnBefore_.pop_front();
            ++drawnFirst_;
        }
        if (size_t(read.slot.index) < slotHolds_.size()) slotHolds_[size_t(read.slot.index)] = frames_;
        ++frames_;
        shown_ = true;
    } else {
        lastReadBackBytes_ = 0;
    }
    auto job = [link = link_, read = std::make_shared<ReadBack>(std::move(read))] { awaitReadBack(*link, *read); };
    if (fromEnd) reads_->postFromEnd(std::move(job));
    else reads_->post(std::move(job));
}

void XRenderServerCanvas::awaitReadBack(Link& link, ReadBack& read) {
    std::optional<PixelBuffer> frame;
    if (read.asked) {
        // An error of a read goes to the event queue, which the next frame's begin empties.
        bool answered = true;
        for (const auto& piece : read.pieces) {
            if (auto* reply = xcb_shm_get_image_reply(link.connection, piece.cookie, nullptr)) free(reply);
            else answered = false;
        }
        if (answered && read.scratchSlot) {
            const size_t stride = size_t(read.pool->width()) * 4;
            for (const auto& piece : read.pieces) {
                const size_t rowBytes = size_t(piece.rect.width) * 4;
                for (int row = 0; row < piece.rect.height; ++row)
                    std::memcpy(read.slot.pixels + size_t(piece.rect.y + row) * stride + size_t(piece.rect.x) * 4,
                                read.scratchSlot->pixels + piece.offset + size_t(row) * rowBytes, rowBytes);
            }
        }
        if (read.scratchSlot) read.scratch->giveBack(*read.scratchSlot);
        if (answered) {
            frame = read.pool->lend(read.slot);
            frame->changes = std::move(read.changes);
        } else {
            // Said before the buffer is free again, so that the frame that takes it knows.
            link.readFailed = true;
            read.pool->giveBack(read.slot);
        }
        // Segments a pool that went meanwhile left behind leave the server while the connection is open.
        read.pool.reset();
        read.scratch.reset();
    }
    if (frame) stagetrace::mark("readback");
    if (read.done) read.done(std::move(frame));
}

}  // namespace velkora
