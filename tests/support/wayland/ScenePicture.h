#pragma once
// The still picture the Wayland test client shows, computed the same way by the client and by the tests
// that compare a received picture against it: the end-to-end tests' scene (a band of 16 counter cells,
// black or white, most significant bit first, over a grey ramp in stripes with three coloured squares).
#include <cstdint>
#include <vector>

namespace velkora::testing {

// width x height BGRx pixels, rows top down without padding.
inline std::vector<uint32_t> scenePicture(int width, int height, uint32_t counter) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    auto fill = [&](int x, int y, int w, int h, uint32_t rgb) {
        for (int row = std::max(0, y); row < std::min(height, y + h); ++row)
            for (int column = std::max(0, x); column < std::min(width, x + w); ++column)
                pixels[size_t(row) * size_t(width) + size_t(column)] = rgb;
    };
    constexpr int kBits = 16;
    const int band = height / 12, cell = width / kBits, stripe = 16;
    for (int x = 0; x < width; x += stripe) {
        const uint32_t level = uint32_t(40 + 160 * x / width);
        fill(x, band, stripe, height - band, level << 16 | level << 8 | level);
    }
    for (int bit = 0; bit < kBits; ++bit)
        fill(bit * cell, 0, cell, band, (counter >> (kBits - 1 - bit) & 1) ? 0xffffff : 0x000000);
    const int size = height / 6, travel = width - size;
    const uint32_t colours[] = {0xd02020, 0x20b040, 0x2040e0};
    for (int i = 0; i < 3; ++i) {
        const int step = int((counter * uint32_t(4 + 3 * i)) % uint32_t(2 * travel));
        const int x = step < travel ? step : 2 * travel - step;
        fill(x, band + size / 2 + i * (size + size / 2), size, size, colours[i]);
    }
    return pixels;
}

}  // namespace velkora::testing
