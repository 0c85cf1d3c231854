#pragma once
// A pane of the receiver's picture against the window it shows, both grabbed: the window's own pixels
// scaled to where and how large the pane shows it, found to a fraction of a pixel between whatever strips
// the pane keeps along its top and bottom (its labels' strip, the bands a fitted window leaves, say).
#include <algorithm>
#include <cmath>
#include <optional>

#include "EndToEndRig.h"

namespace velkora::testing {

// The part of `image` inside (x, y, width, height).
inline Image cropped(const Image& image, int x, int y, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height) * 3);
    for (int row = 0; row < height; ++row)
        std::copy_n(image.at(x, y + row), size_t(width) * 3, out.rgb.begin() + std::ptrdiff_t(size_t(row) * size_t(width) * 3));
    return out;
}

struct PaneMatch {
    double psnr = 0;   // dB
    Image shown;       // the part of the pane that shows the window, as fitted
};

// Where a pane shows a window, in the pane's pixels: its left and top edges and its width, each to a
// fraction of a pixel (the height follows from the window's shape).
struct PanePlacement {
    double x = 0, y = 0, width = 0;
};

// The PSNR of the pane's pixels against the window scaled to `placed` (bilinearly, pixel centres on pixel
// centres, as a picture is scaled on its way to the pane), over the middle of the placed window: a
// twentieth in from each side, where no edge's rounding reaches.
inline double placedWindowPsnr(const Image& window, const Image& pane, const PanePlacement& placed) {
    const double height = placed.width * window.height / window.width;
    const double perX = window.width / placed.width, perY = window.height / height;
    const int left = std::max(0, int(std::ceil(placed.x + placed.width / 20)));
    const int right = std::min(pane.width, int(placed.x + placed.width - placed.width / 20));
    const int top = std::max(0, int(std::ceil(placed.y + height / 20)));
    const int bottom = std::min(pane.height, int(placed.y + height - height / 20));
    if (right <= left || bottom <= top) return 0;
    const auto clampedAt = [&](int x, int y) {
        return window.at(std::clamp(x, 0, window.width - 1), std::clamp(y, 0, window.height - 1));
    };
    double squared = 0;
    for (int y = top; y < bottom; ++y) {
        const double fy = (y + 0.5 - placed.y) * perY - 0.5;
        const int y0 = int(std::floor(fy));
        const double ty = fy - y0;
        for (int x = left; x < right; ++x) {
            const double fx = (x + 0.5 - placed.x) * perX - 0.5;
            const int x0 = int(std::floor(fx));
            const double tx = fx - x0;
            const uint8_t *a = clampedAt(x0, y0), *b = clampedAt(x0 + 1, y0), *c = clampedAt(x0, y0 + 1), *d = clampedAt(x0 + 1, y0 + 1);
            const uint8_t* there = pane.at(x, y);
            for (int k = 0; k < 3; ++k) {
                const double wanted = (1 - ty) * ((1 - tx) * a[k] + tx * b[k]) + ty * ((1 - tx) * c[k] + tx * d[k]);
                const double difference = std::round(wanted) - double(there[k]);
                squared += difference * difference;
            }
        }
    }
    const double mse = squared / (double(right - left) * double(bottom - top) * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The pane's picture of the window against the window's own pixels scaled to the size the pane shows it
// at. The window is first found roughly: fitted into the pane between whatever strips it keeps along its
// top and bottom (a row for the app's menus, say), the strips that match best at half the size; then its
// place and width are found to a fraction of a pixel, since a picture scaled on its way lies between the
// pane's pixels and fine text compared a pixel's fraction off would differ everywhere.
inline std::optional<PaneMatch> paneAgainstWindow(const Image& window, const Image& pane) {
    // Each edge may round a pixel either way: the middle of the window, a twentieth in from each side.
    const auto middle = [](const Image& image) {
        return cropped(image, image.width / 20, image.height / 20, image.width - image.width / 10, image.height - image.height / 10);
    };
    const Image wanted = middle(window);
    struct Match {
        double value;
        int top, bottom, side;
        Rect picture;
    };
    std::optional<Match> best;
    // `side`: the pane's edge along its left and right, which its outline keeps clear of the window.
    const auto tryStrips = [&](int top, int bottom, int side = 0) {
        const Rect picture = fitted(Rect{side, top, pane.width - 2 * side, pane.height - top - bottom}, window.width, window.height);
        if (top < 0 || bottom < 0 || picture.width < 20 || picture.height < 20) return;
        // Bands wider than a strip above and an edge below are left only by a window that fills the
        // pane's width: a smaller picture there would match any plain part of the window.
        if ((top > 96 || bottom > 48) && picture.width < pane.width - 2 * side - 2) return;
        const Image there = middle(cropped(pane, picture.x, picture.y, picture.width, picture.height));
        const int width = std::max(1, std::min(there.width / 2, wanted.width));
        const int height = std::max(1, std::min(there.height / 2, wanted.height));
        const double value = psnr(resample(wanted, width, height), resample(there, width, height));
        if (!best || value > best->value) best = Match{value, top, bottom, side, picture};
    };
    // The bands a window fitted into the pane leaves above and below it, up to a third of the pane (at
    // least 40 pixels), and above them a strip of up to 80 (the pane's labels, a row for the app's menus,
    // what lies above the pane where it is read a little high), and the pane's edges left and right:
    // every eighth pixel first, then every second around the best of those, then each around the best.
    const int most = std::max(40, pane.height / 3);
    for (int bottom = 0; bottom <= most; bottom += 8)
        for (int strip = -16; strip <= 80; strip += 8) tryStrips(bottom + strip, bottom);
    if (!best) return std::nullopt;
    constexpr int kWidestSide = 4;
    for (const auto& [reach, step] : {std::pair{8, 2}, std::pair{1, 1}}) {
        const Match around = *best;
        // The sides: all of them at first, then those next to the best.
        const int fromSide = step == 1 ? std::max(0, around.side - 1) : 0, toSide = step == 1 ? around.side + 1 : kWidestSide;
        for (int top = around.top - reach; top <= around.top + reach; top += step)
            for (int bottom = around.bottom - reach; bottom <= around.bottom + reach; bottom += step)
                for (int side = fromSide; side <= std::min(toSide, kWidestSide); side += step) tryStrips(top, bottom, side);
    }
    // From there a pixel's fraction at a time along each of the three, while one of them gets closer.
    PanePlacement placed{double(best->picture.x), double(best->picture.y), double(best->picture.width)};
    double value = placedWindowPsnr(window, pane, placed);
    for (double step = 0.5; step >= 0.125; step /= 2)
        for (bool closer = true; closer;) {
            closer = false;
            for (double PanePlacement::*along : {&PanePlacement::x, &PanePlacement::y, &PanePlacement::width})
                for (const double by : {step, -step}) {
                    PanePlacement moved = placed;
                    moved.*along += by;
                    if (const double there = placedWindowPsnr(window, pane, moved); there > value) {
                        placed = moved;
                        value = there;
                        closer = true;
                    }
                }
        }
    return PaneMatch{value, cropped(pane, best->picture.x, best->picture.y, best->picture.width, best->picture.height)};
}

}  // namespace velkora::testing
