#include "workspace/engine/compose/CanvasPainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

namespace velkora {

PaintRect PaintRect::intersected(const PaintRect& other) const {
    const int x0 = std::max(x, other.x), y0 = std::max(y, other.y);
    const int x1 = std::min(x + width, other.x + other.width), y1 = std::min(y + height, other.y + other.height);
    return PaintRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

namespace {

PaintRect within(const PaintTarget& target, const PaintRect& rect) {
    return rect.intersected(PaintRect{0, 0, target.width, target.height});
}

uint32_t* rowOf(const PaintTarget& target, int y) {
    return reinterpret_cast<uint32_t*>(target.pixels + size_t(y) * size_t(target.bytesPerRow));
}

// Narrows the target columns [begin, end) of one row to those whose source coordinate along one axis,
// start + step × (column − first), lies in [low, high).
void narrow(double start, double step, double low, double high, double first, double& begin, double& end) {
    if (step == 0) {
        if (!(start >= low && start < high)) end = begin;
        return;
    }
    const double atLow = (low - start) / step + first, atHigh = (high - start) / step + first;
    if (step > 0) {
        begin = std::max(begin, std::ceil(atLow));
        end = std::min(end, std::ceil(atHigh));
    } else {
        begin = std::max(begin, std::floor(atHigh) + 1);
        end = std::min(end, std::floor(atLow) + 1);
    }
}

// A bilinear sample of four neighbours, `wx` and `wy` of 256 towards the right and the lower ones.
inline uint32_t blend(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t wx, uint32_t wy) {
    const uint32_t w11 = (wx * wy) >> 8, w01 = wx - w11, w10 = wy - w11, w00 = 256 - wx - wy + w11;
    const uint32_t rb = ((p00 & 0x00ff00ffu) * w00 + (p01 & 0x00ff00ffu) * w01 + (p10 & 0x00ff00ffu) * w10 +
                         (p11 & 0x00ff00ffu) * w11) >> 8;
    const uint32_t g = (((p00 >> 8) & 0xffu) * w00 + ((p01 >> 8) & 0xffu) * w01 + ((p10 >> 8) & 0xffu) * w10 +
                        ((p11 >> 8) & 0xffu) * w11) >> 8;
    return 0xff000000u | (rb & 0x00ff00ffu) | (g & 0xffu) << 8;
}

// Copies `count` pixels made opaque. The canvas is far larger than the caches and is read next by the
// encoder, not by us: on x86 the copy writes past the caches, which spares reading each line of the
// canvas in before it is overwritten.
inline void copyOpaque(uint32_t* out, const uint32_t* in, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i) out[i] = in[i] | 0xff000000u;
    for (; i + 4 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(pixels, alpha));
    }
#endif
    for (; i < count; ++i) out[i] = in[i] | 0xff000000u;
}

// Streamed stores are ordered before whatever the caller does next (hand the canvas to another thread).
inline void finishCopies() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// The rounded mean of two or four pixels, channel by channel.
inline uint32_t mean2(uint32_t a, uint32_t b) {
    const uint32_t rb = (((a & 0x00ff00ffu) + (b & 0x00ff00ffu) + 0x00010001u) >> 1) & 0x00ff00ffu;
    const uint32_t g = ((((a >> 8) & 0xffu) + ((b >> 8) & 0xffu) + 1) >> 1) & 0xffu;
    return 0xff000000u | rb | g << 8;
}
inline uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t rb = (((a & 0x00ff00ffu) + (b & 0x00ff00ffu) + (c & 0x00ff00ffu) + (d & 0x00ff00ffu) + 0x00020002u) >> 2) &
                        0x00ff00ffu;
    const uint32_t g = ((((a >> 8) & 0xffu) + ((b >> 8) & 0xffu) + ((c >> 8) & 0xffu) + ((d >> 8) & 0xffu) + 2) >> 2) & 0xffu;
    return 0xff000000u | rb | g << 8;
}

// Columns [x0, x1) and rows [y0, y1) of `source` halved by an exact 2:1 box along x and/or y into `out`:
// each pixel the mean of the two (or four) it covers, the last column or row counted twice where the
// extent is odd.
PixelBuffer halved(const PixelBuffer& source, int x0, int y0, int x1, int y1, bool alongX, bool alongY,
                   std::vector<uint32_t>& out) {
    const int w = x1 - x0, h = y1 - y0;
    const int hw = alongX ? (w + 1) / 2 : w, hh = alongY ? (h + 1) / 2 : h;
    out.resize(size_t(hw) * size_t(hh));
    const auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(source.base + size_t(y0 + std::min(y, h - 1)) * size_t(source.bytesPerRow)) + x0;
    };
    for (int y = 0; y < hh; ++y) {
        uint32_t* to = out.data() + size_t(y) * size_t(hw);
        const uint32_t* a = row(alongY ? 2 * y : y);
        const uint32_t* b = row(alongY ? 2 * y + 1 : y);
        for (int x = 0; x < hw; ++x) {
            if (!alongX) {
                to[x] = alongY ? mean2(a[x], b[x]) : a[x];
                continue;
            }
            const int l = 2 * x, r = std::min(2 * x + 1, w - 1);
            to[x] = alongY ? mean4(a[l], a[r], b[l], b[r]) : mean2(a[l], a[r]);
        }
    }
    return PixelBuffer{nullptr, reinterpret_cast<const uint8_t*>(out.data()), hw, hh, hw * 4};
}

void drawPictureAt(int depth, const PaintTarget& target, const PaintRect& clip, const PixelBuffer& source, double cropX,
                   double cropY, double cropWidth, double cropHeight, const PaintAffine& map);

}  // namespace

void fillRect(const PaintTarget& target, const PaintRect& rect, PaintColour colour) {
    const PaintRect r = within(target, rect);
    if (r.isEmpty()) return;
    const uint32_t value = 0xff000000u | uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
    for (int y = r.y; y < r.y + r.height; ++y) std::fill_n(rowOf(target, y) + r.x, r.width, value);
}

void piecesAround(const PaintRect& r, const std::vector<PaintRect>& holes, std::vector<PaintRect>& pieces) {
    pieces.clear();
    if (r.isEmpty()) return;
    // Bands of rows the same holes cross, each cut into the gaps between them.
    std::vector<int> edges{r.y, r.y + r.height};
    for (const auto& hole : holes) {
        const PaintRect h = hole.intersected(r);
        if (h.isEmpty()) continue;
        edges.push_back(h.y);
        edges.push_back(h.y + h.height);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::pair<int, int>> spans;
    for (size_t band = 0; band + 1 < edges.size(); ++band) {
        const int top = edges[band], bottom = edges[band + 1];
        spans.clear();
        for (const auto& hole : holes) {
            const PaintRect h = hole.intersected(r);
            if (!h.isEmpty() && h.y <= top && h.y + h.height >= bottom) spans.emplace_back(h.x, h.x + h.width);
        }
        std::sort(spans.begin(), spans.end());
        int x = r.x;
        for (const auto& [from, to] : spans) {
            if (from > x) pieces.push_back(PaintRect{x, top, from - x, bottom - top});
            x = std::max(x, to);
        }
        if (x < r.x + r.width) pieces.push_back(PaintRect{x, top, r.x + r.width - x, bottom - top});
    }
}

void fillAround(const PaintTarget& target, const PaintRect& rect, const std::vector<PaintRect>& holes, PaintColour colour) {
    const PaintRect r = within(target, rect);
    thread_local std::vector<PaintRect> pieces;
    piecesAround(r, holes, pieces);
    for (const auto& piece : pieces) fillRect(target, piece, colour);
}

bool pictureCovers(const PaintRect& clip, const PixelBuffer& source, double cropX, double cropY, double cropWidth,
                   double cropHeight, const PaintAffine& map) {
    return !source.isEmpty() &&
           pictureCovers(clip, source.width, source.height, cropX, cropY, cropWidth, cropHeight, map);
}

bool pictureCovers(const PaintRect& clip, int sourceWidth, int sourceHeight, double cropX, double cropY, double cropWidth,
                   double cropHeight, const PaintAffine& map) {
    if (clip.isEmpty() || sourceWidth <= 0 || sourceHeight <= 0 || !(cropWidth > 0) || !(cropHeight > 0)) return false;
    const double cx0 = std::max(0.0, cropX), cy0 = std::max(0.0, cropY);
    const double cx1 = std::min(double(sourceWidth), cropX + cropWidth);
    const double cy1 = std::min(double(sourceHeight), cropY + cropHeight);
    const double det = map.xx * map.yy - map.yx * map.xy;
    if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return false;
    // The crop is convex and the map affine: the four corner pixel centres inside mean all are. A small
    // margin keeps a centre right on an edge, which the drawing may round either way, out.
    constexpr double margin = 1e-3;
    for (const double tx : {clip.x + 0.5, clip.x + clip.width - 0.5})
        for (const double ty : {clip.y + 0.5, clip.y + clip.height - 0.5}) {
            const double dx = tx - map.originX, dy = ty - map.originY;
            const double sx = (map.yy * dx - map.yx * dy) / det, sy = (-map.xy * dx + map.xx * dy) / det;
            if (!(sx >= cx0 + margin && sx < cx1 - margin && sy >= cy0 + margin && sy < cy1 - margin)) return false;
        }
    return true;
}

void darkenRect(const PaintTarget& target, const PaintRect& rect, int keep) {
    const PaintRect r = within(target, rect);
    if (r.isEmpty()) return;
    const uint32_t k = uint32_t(std::clamp(keep, 0, 256));
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint32_t* row = rowOf(target, y) + r.x;
        for (int i = 0; i < r.width; ++i) {
            const uint32_t p = row[i];
            const uint32_t rb = (((p & 0x00ff00ffu) * k) >> 8) & 0x00ff00ffu;
            const uint32_t g = (((p >> 8) & 0xffu) * k) >> 8;
            row[i] = 0xff000000u | rb | g << 8;
        }
    }
}

void drawPicture(const PaintTarget& target, const PaintRect& clip, const PixelBuffer& source, double cropX,
                 double cropY, double cropWidth, double cropHeight, const PaintAffine& map) {
    drawPictureAt(0, target, clip, source, cropX, cropY, cropWidth, cropHeight, map);
}

namespace {

void drawPictureAt(int depth, const PaintTarget& target, const PaintRect& clip, const PixelBuffer& source, double cropX,
                   double cropY, double cropWidth, double cropHeight, const PaintAffine& map) {
    const PaintRect r = within(target, clip);
    if (r.isEmpty() || source.isEmpty() || !(cropWidth > 0) || !(cropHeight > 0)) return;
    // Below one half along an axis, the crop is halved along it first, once per halving the map needs.
    constexpr int kMostHalvings = 12;
    const bool halveX = std::hypot(map.xx, map.xy) < 0.5, halveY = std::hypot(map.yx, map.yy) < 0.5;
    if ((halveX || halveY) && depth < kMostHalvings) {
        const int x0 = int(std::floor(std::max(0.0, cropX))), y0 = int(std::floor(std::max(0.0, cropY)));
        const int x1 = int(std::ceil(std::min(double(source.width), cropX + cropWidth)));
        const int y1 = int(std::ceil(std::min(double(source.height), cropY + cropHeight)));
        if (x1 <= x0 || y1 <= y0) return;
        thread_local std::vector<std::vector<uint32_t>> levels;
        if (levels.size() <= size_t(depth)) levels.resize(size_t(depth) + 1);
        const PixelBuffer half = halved(source, x0, y0, x1, y1, halveX, halveY, levels[size_t(depth)]);
        const double fx = halveX ? 2 : 1, fy = halveY ? 2 : 1;
        // A halved pixel h stands for the source's x0 + fx h: the map takes it there and on.
        const PaintAffine halvedMap{map.originX + map.xx * x0 + map.yx * y0, map.originY + map.xy * x0 + map.yy * y0,
                                    map.xx * fx, map.xy * fx, map.yx * fy, map.yy * fy};
        return drawPictureAt(depth + 1, target, clip, half, (cropX - x0) / fx, (cropY - y0) / fy, cropWidth / fx,
                             cropHeight / fy, halvedMap);
    }
    // The crop, kept inside the picture.
    const double cx0 = std::max(0.0, cropX), cy0 = std::max(0.0, cropY);
    const double cx1 = std::min(double(source.width), cropX + cropWidth);
    const double cy1 = std::min(double(source.height), cropY + cropHeight);
    if (!(cx1 > cx0) || !(cy1 > cy0)) return;
    const double det = map.xx * map.yy - map.yx * map.xy;
    if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return;
    // The inverse map: source = inverse × (target − origin).
    const double ixx = map.yy / det, ixy = -map.yx / det;  // source x from target x, target y
    const double iyx = -map.xy / det, iyy = map.xx / det;  // source y from target x, target y
    const int minX = int(std::floor(cx0)), minY = int(std::floor(cy0));
    const int maxX = int(std::ceil(cx1)) - 1, maxY = int(std::ceil(cy1)) - 1;
    const uint8_t* base = source.base;
    const size_t stride = size_t(source.bytesPerRow);
    constexpr double unit = 65536.0;
    bool streamed = false;
    for (int ty = r.y; ty < r.y + r.height; ++ty) {
        const double dy = ty + 0.5 - map.originY;
        const double firstX = r.x + 0.5 - map.originX;
        // Source position of the first pixel centre of the row, and its step along the row.
        const double sx = ixx * firstX + ixy * dy, sy = iyx * firstX + iyy * dy;
        double begin = r.x, end = r.x + r.width;
        narrow(sx, ixx, cx0, cx1, r.x, begin, end);
        narrow(sy, iyx, cy0, cy1, r.x, begin, end);
        if (!(end > begin)) continue;
        const int from = int(begin), to = int(end);
        uint32_t* out = rowOf(target, ty);
        // Fixed point 16.16 of the sampling position (pixel centres at .5), stepped along the row.
        const double offset = from - r.x;
        int64_t fx = int64_t(std::llround((sx + ixx * offset - 0.5) * unit));
        int64_t fy = int64_t(std::llround((sy + iyx * offset - 0.5) * unit));
        const int64_t stepX = int64_t(std::llround(ixx * unit)), stepY = int64_t(std::llround(iyx * unit));
        if (stepY == 0) {
            // Not turned: one pair of source rows serves the whole target row.
            int y0 = int(fy >> 16);
            uint32_t wy = uint32_t(fy >> 8) & 0xffu;
            if (y0 < minY) y0 = minY, wy = 0;
            if (y0 > maxY) y0 = maxY, wy = 0;
            const int y1 = y0 < maxY ? y0 + 1 : y0;
            const auto* top = reinterpret_cast<const uint32_t*>(base + size_t(y0) * stride);
            const auto* bottom = reinterpret_cast<const uint32_t*>(base + size_t(y1) * stride);
            const int64_t lowest = int64_t(minX) << 16, highest = int64_t(maxX) << 16;
            if (stepX == int64_t(unit) && (fx & 0xffff) == 0 && wy == 0 && fx >= lowest &&
                fx + (int64_t(to - from - 1) << 16) <= highest) {
                // Pixel for pixel (a stream captured at the size it is drawn at): a plain copy.
                copyOpaque(out + from, top + (fx >> 16), to - from);
                streamed = true;
                continue;
            }
            for (int tx = from; tx < to; ++tx, fx += stepX) {
                const int64_t clamped = fx < lowest ? lowest : fx > highest ? highest : fx;
                const int x0 = int(clamped >> 16);
                const uint32_t wx = x0 < maxX ? uint32_t(clamped >> 8) & 0xffu : 0;
                const int x1 = x0 < maxX ? x0 + 1 : x0;
                out[tx] = blend(top[x0], top[x1], bottom[x0], bottom[x1], wx, wy);
            }
            continue;
        }
        for (int tx = from; tx < to; ++tx, fx += stepX, fy += stepY) {
            int x0 = int(fx >> 16), y0 = int(fy >> 16);
            uint32_t wx = uint32_t(fx >> 8) & 0xffu, wy = uint32_t(fy >> 8) & 0xffu;
            if (x0 < minX) x0 = minX, wx = 0;
            if (y0 < minY) y0 = minY, wy = 0;
            if (x0 > maxX) x0 = maxX, wx = 0;
            if (y0 > maxY) y0 = maxY, wy = 0;
            const int x1 = x0 < maxX ? x0 + 1 : x0, y1 = y0 < maxY ? y0 + 1 : y0;
            const auto* top = reinterpret_cast<const uint32_t*>(base + size_t(y0) * stride);
            const auto* bottom = reinterpret_cast<const uint32_t*>(base + size_t(y1) * stride);
            out[tx] = blend(top[x0], top[x1], bottom[x0], bottom[x1], wx, wy);
        }
    }
    if (streamed) finishCopies();
}

}  // namespace

}  // namespace velkora
