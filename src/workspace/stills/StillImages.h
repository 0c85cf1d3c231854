#pragma once
// The pictures a sender sends its device of its windows and displays (the window browser's stills, the
// workspace engine's backdrops): the sizes of window and display stills, scaling a captured picture (or a
// region of it) to a still's size, and JPEG bytes of a picture. Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/PixelBuffer.h"

namespace velkora {

struct StillSize {
    int width = 0, height = 0;
    bool operator==(const StillSize&) const = default;
};

// A pixel region of a picture, its origin at the top left.
struct StillRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const StillRect&) const = default;
};

// Truncated, rounded down to an even number, 2 when below 3.
int evenStillSide(double side);

// A window `frameWidth` × `frameHeight` points seen `width` pixels wide.
StillSize windowStillSize(double frameWidth, double frameHeight, int width);

// What a display still takes of its display and at which size: the display's whole area for an ordinary
// still `width` pixels wide, or for a detail the region (fractions of the display's width and height, or
// all of it) at its native pixels, its long side at most `maxSide`.
struct DisplayStillPlan {
    StillRect source;  // points of the display, from its top left
    StillSize size;
    bool operator==(const DisplayStillPlan&) const = default;
};
struct DisplayStillDetail {
    int64_t maxSide = 0;
    std::optional<StillRect> region;  // fractions of the display, 0 to 1
};
DisplayStillPlan planDisplayStill(double pointsWidth, double pointsHeight, int pixelsWidth, int pixelsHeight, int width,
                                  const std::optional<DisplayStillDetail>& detail);

// `source` scaled to `size`, the region `crop` (pixels, top left) or all of it; none when the picture or
// the region is empty or the size is not positive.
std::optional<PixelBuffer> scaleStill(const PixelBuffer& source, std::optional<StillRect> crop, StillSize size);
// `source` (or its region `crop`) scaled to `width` pixels wide, the height in proportion (rounded up).
std::optional<PixelBuffer> makeThumbnailImage(const PixelBuffer& source, std::optional<StillRect> crop, int width);

// Baseline JPEG of the picture at `quality` (0 to 1); none when it cannot be encoded.
std::optional<std::vector<uint8_t>> encodeJPEG(const PixelBuffer& picture, double quality);
// A detail still's JPEG: the best of three qualities whose Base64 text fits 700,000 characters.
std::optional<std::vector<uint8_t>> encodeDetailJPEG(const PixelBuffer& picture);

inline constexpr double kWindowStillQuality = 0.62, kDisplayStillQuality = 0.6;
inline constexpr size_t kMaxDetailJPEGBytes = 525'000;

}  // namespace velkora
