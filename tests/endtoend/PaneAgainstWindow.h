#pragma once
// A pane of the receiver's picture against the window it shows, both grabbed: the window is fitted into
// the pane between whatever strips the pane keeps along its top and bottom (a row for the app's menus,
// say), found as the ones that match best.
#include <algorithm>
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

// The pane's picture of the window and the window's own pixels, each cut to the same share of the window
// and scaled alike (to half the pane's picture of it); the PSNR of the best-fitting strips.
inline std::optional<PaneMatch> paneAgainstWindow(const Image& window, const Image& pane) {
    // Each edge may round a pixel either way: the middle of the window, a twentieth in from each side.
    const auto middle = [](const Image& image) {
        return cropped(image, image.width / 20, image.height / 20, image.width - image.width / 10, image.height - image.height / 10);
    };
    const Image wanted = middle(window);
    struct Match {
        double value;
        int top, bottom;
        Rect picture;
    };
    std::optional<Match> best;
    const auto tryStrips = [&](int top, int bottom) {
        const Rect picture = fitted(Rect{0, top, pane.width, pane.height - top - bottom}, window.width, window.height);
        if (top < 0 || bottom < 0 || picture.width < 20 || picture.height < 20) return;
        const Image there = middle(cropped(pane, picture.x, picture.y, picture.width, picture.height));
        // Both at half the size, or at the window's own where the pane shows it larger: a pixel's phase
        // against the other's at a hard edge, or the blur of scaling up, is no part of it.
        const int width = std::max(1, std::min(there.width / 2, wanted.width));
        const int height = std::max(1, std::min(there.height / 2, wanted.height));
        const double value = psnr(resample(wanted, width, height), resample(there, width, height));
        if (!best || value > best->value) best = Match{value, top, bottom, picture};
    };
    // Every fourth pixel first, then the pixels around the best of those.
    for (int top = 0; top <= 40; top += 4)
        for (int bottom = 0; bottom <= 40; bottom += 4) tryStrips(top, bottom);
    if (!best) return std::nullopt;
    const int coarseTop = best->top, coarseBottom = best->bottom;
    for (int top = coarseTop - 3; top <= coarseTop + 3; ++top)
        for (int bottom = coarseBottom - 3; bottom <= coarseBottom + 3; ++bottom) tryStrips(top, bottom);
    return PaneMatch{best->value, cropped(pane, best->picture.x, best->picture.y, best->picture.width, best->picture.height)};
}

}  // namespace velkora::testing
