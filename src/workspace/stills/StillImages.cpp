/*
 * Plans the sizes of stills, scales BGRA pixels with swscale and encodes them with TurboJPEG. The
 * planning functions only compute numbers; makeThumbnailImage builds on scaleStill, and
 * encodeDetailJPEG on encodeJPEG. A planned display source is in points, whereas scaleStill takes
 * its crop in pixels. Scaler and encoder live within one call, so calls share no state here.
 */
#include "workspace/stills/StillImages.h"

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace velkora {

int evenStillSide(double side) {
    if (!std::isfinite(side) || side < 0) return 2;
    // The cap keeps the conversion to an integer in range. 7.9 becomes 7 and then 6.
    const auto whole = int64_t(std::min(side, 1e9));
    const int64_t even = whole - whole % 2;
    return even < 3 ? 2 : int(even);
}

// Only the height is made even; `width` is passed on as given. A 1000 × 500 window at width 333
// gives 166.5, so 333 × 166.
StillSize windowStillSize(double frameWidth, double frameHeight, int width) {
    return {width, evenStillSide(frameHeight / std::max(1.0, frameWidth) * width)};
}

DisplayStillPlan planDisplayStill(double pointsWidth, double pointsHeight, int pixelsWidth, int pixelsHeight, int width,
                                  const std::optional<DisplayStillDetail>& detail) {
    const double w = std::max(1.0, pointsWidth), h = std::max(1.0, pointsHeight);
    if (!detail) return {{0, 0, w, h}, {width, evenStillSide(h * width / w)}};
    StillRect source{0, 0, w, h};
    if (detail->region)
        source = {detail->region->x * w, detail->region->y * h, w * detail->region->width, h * detail->region->height};
    // Pixels per point times the region's points: on a display of 1000 × 500 points and 2000 ×
    // 1000 pixels, the whole area is 2000 × 1000 native pixels.
    const double nativeWidth = source.width * pixelsWidth / w;
    const double nativeHeight = source.height * pixelsHeight / h;
    double side = std::max(nativeWidth, nativeHeight);
    // An empty region has no native size and takes `maxSide` too.
    if (side <= 0 || side > double(detail->maxSide)) side = double(detail->maxSide);
    const double aspect = source.height / std::max(source.width, 1e-9);
    // The longer side gets `side` whichever way the region lies. With `side` 800, an aspect of 0.5
    // gives 800 × 400 and an aspect of 2 gives 400 × 800.
    return {source, {evenStillSide(side / std::max(aspect, 1.0)), evenStillSide(side * std::min(aspect, 1.0))}};
}

std::optional<PixelBuffer> scaleStill(const PixelBuffer& source, std::optional<StillRect> crop, StillSize size) {
    if (source.isEmpty() || size.width <= 0 || size.height <= 0 || size.width > 16384 || size.height > 16384)
        return std::nullopt;
    StillRect area = crop.value_or(StillRect{0, 0, double(source.width), double(source.height)});
    // Whole pixels inside the picture.
    const int x0 = std::clamp(int(std::floor(area.x)), 0, source.width);
    const int y0 = std::clamp(int(std::floor(area.y)), 0, source.height);
    // Floor at the start and ceil at the end keep pixels the region covers only in part: x 1.5
    // with width 2 takes columns 1 to 3.
    const int x1 = std::clamp(int(std::ceil(area.x + area.width)), 0, source.width);
    const int y1 = std::clamp(int(std::ceil(area.y + area.height)), 0, source.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    SwsContext* scaler = sws_getContext(x1 - x0, y1 - y0, AV_PIX_FMT_BGRA, size.width, size.height, AV_PIX_FMT_BGRA,
                                        SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler) return std::nullopt;
    uint8_t* pixels = nullptr;
    PixelBuffer scaled = PixelBuffer::allocate(size.width, size.height, &pixels);
    // Cropping copies nothing: the pointer moves to the region's first pixel, 4 bytes each, and
    // the stride stays that of the whole picture.
    const uint8_t* from[4] = {source.base + size_t(y0) * size_t(source.bytesPerRow) + size_t(x0) * 4, nullptr, nullptr, nullptr};
    const int fromStride[4] = {source.bytesPerRow, 0, 0, 0};
    uint8_t* to[4] = {pixels, nullptr, nullptr, nullptr};
    const int toStride[4] = {scaled.bytesPerRow, 0, 0, 0};
    const int rows = sws_scale(scaler, from, fromStride, 0, y1 - y0, to, toStride);
    sws_freeContext(scaler);
    if (rows != size.height) return std::nullopt;
    return scaled;
}

std::optional<PixelBuffer> makeThumbnailImage(const PixelBuffer& source, std::optional<StillRect> crop, int width) {
    const StillRect area = crop.value_or(StillRect{0, 0, double(source.width), double(source.height)});
    const double scale = double(width) / std::max(1.0, area.width);
    // The small subtraction keeps a rounding excess from adding a row to an exact height. 300 ×
    // 200 at width 100 gives 66.7, so 67 rows.
    return scaleStill(source, crop, {width, std::max(1, int(std::ceil(area.height * scale - 1e-9)))});
}

std::optional<std::vector<uint8_t>> encodeJPEG(const PixelBuffer& picture, double quality) {
    if (picture.isEmpty()) return std::nullopt;
    tjhandle encoder = tjInitCompress();
    if (!encoder) return std::nullopt;
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    const int percent = std::clamp(int(std::lround(quality * 100)), 1, 100);
    const int failed = tjCompress2(encoder, picture.base, picture.width, picture.bytesPerRow, picture.height, TJPF_BGRX, &bytes,
                                   &length, TJSAMP_420, percent, 0);
    std::optional<std::vector<uint8_t>> encoded;
    // The bytes are copied out because TurboJPEG allocated the buffer, which tjFree releases on
    // success and failure alike.
    if (!failed && bytes) encoded.emplace(bytes, bytes + length);
    tjFree(bytes);
    tjDestroy(encoder);
    return encoded;
}

std::optional<std::vector<uint8_t>> encodeDetailJPEG(const PixelBuffer& picture) {
    // Best quality first, and the first that fits wins. 525,000 bytes make 700,000 Base64
    // characters, as 3 bytes become 4. A failed encoding also moves on to the next quality.
    for (double quality : {0.78, 0.6, 0.45})
        if (auto bytes = encodeJPEG(picture, quality); bytes && bytes->size() <= kMaxDetailJPEGBytes) return bytes;
    return std::nullopt;
}

}  // namespace velkora
