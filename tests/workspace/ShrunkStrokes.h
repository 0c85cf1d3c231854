#pragma once
// A window's picture of fine strokes, as text and rules are, and how well a shrunk drawing of it keeps
// them: against the picture's exact area mean over each pixel it is drawn into, as the eye averages it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/PixelBuffer.h"
#include "workspace/layout/TileContentTransform.h"

namespace velkora::testing {

// One-pixel strokes, dark on light: columns every 7 pixels broken in runs, rows every 11, and a diagonal
// hatch, so a shrink that drops or doubles a line shows.
inline uint8_t strokeShade(int x, int y) {
    const bool ink = (x % 7 == 0 && (y / 3) % 5 != 0) || (y % 11 == 0 && (x / 2) % 3 != 0) || ((x + y) % 13 == 0 && (y / 4) % 2 == 0);
    return ink ? 20 : 235;
}

// The mean of the strokes over [x0, x1) × [y0, y1) of the picture's pixels, each weighed by its share
// of the span; a span reaching past the picture counts its edge pixels again.
inline double strokesMean(double x0, double x1, double y0, double y1, int width, int height) {
    double sum = 0, weights = 0;
    for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        if (wy <= 0) continue;
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
            const double wx = std::min(x1, x + 1.0) - std::max(x0, double(x));
            if (wx <= 0) continue;
            sum += wx * wy * strokeShade(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
            weights += wx * wy;
        }
    }
    return weights > 0 ? sum / weights : 0;
}

// The PSNR of a canvas's drawing of the `width` x `height` strokes through `placed` (unturned, unzoomed),
// over the middle of where it lies (a twentieth in from each side, where no edge's rounding reaches),
// every channel against the area mean.
inline double shrunkStrokesPsnr(const PixelBuffer& canvas, const TileContentTransform& placed, int width, int height) {
    const WorkspaceRect at = placed.contentRect();
    const double k = placed.scale();
    const int left = int(std::ceil(at.x + at.width / 20)), right = int(at.x + at.width - at.width / 20);
    const int top = int(std::ceil(at.y + at.height / 20)), bottom = int(at.y + at.height - at.height / 20);
    double squared = 0;
    long count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const double wanted = strokesMean((x - at.x) / k, (x + 1 - at.x) / k, (y - at.y) / k, (y + 1 - at.y) / k, width, height);
            const uint8_t* p = canvas.base + size_t(y) * size_t(canvas.bytesPerRow) + size_t(x) * 4;
            for (int c = 0; c < 3; ++c) squared += (p[c] - wanted) * (p[c] - wanted);
            count += 3;
        }
    const double mse = count ? squared / double(count) : 0;
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The panes a 640 x 480 window of strokes is shrunk into, and the least PSNR each drawing keeps: near its
// size and at a half, as good as text stays readable; at a third and a fifth, where a bilinear alone
// falls far below, still most of the strokes.
struct ShrinkCase {
    const char* name;
    int paneWidth, paneHeight;
    double least;  // dB
};
inline constexpr int kStrokesWidth = 640, kStrokesHeight = 480;
inline constexpr ShrinkCase kShrinkCases[] = {
    {"into 588 x 440", 588, 440, 30},
    {"to a half", 320, 240, 30},
    {"to a third", 213, 160, 20},
    {"to a fifth, stacked", 128, 300, 20},
};

}  // namespace velkora::testing
