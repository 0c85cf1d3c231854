#pragma once
// Decoded NV12 pictures (video range, BT.601) made of flat colour columns, for tests of what shows them.
#include <cmath>
#include <memory>
#include <vector>

#include "receiver/media/DecodedPicture.h"

namespace velkora::testing {

struct Rgb8 {
    int r, g, b;
};

// `width` x `height`, split into equal columns of `colours`, left to right; rows padded to 32 bytes.
inline DecodedPictureRef flatNv12Picture(int width, int height, const std::vector<Rgb8>& colours) {
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = width;
    picture->height = height;
    picture->lumaStride = picture->chromaStride = (width + 31) & ~31;
    picture->luma.assign(size_t(picture->lumaStride) * size_t(height), 0);
    picture->chroma.assign(size_t(picture->chromaStride) * size_t((height + 1) / 2), 128);
    auto level = [](double value) { return uint8_t(std::lround(value)); };
    for (int x = 0; x < width; ++x) {
        const Rgb8 c = colours[size_t(x) * colours.size() / size_t(width)];
        const uint8_t y = level(16 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256);
        const uint8_t cb = level(128 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256);
        const uint8_t cr = level(128 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256);
        for (int row = 0; row < height; ++row) picture->luma[size_t(row) * size_t(picture->lumaStride) + size_t(x)] = y;
        for (int row = 0; row < (height + 1) / 2; ++row) {
            uint8_t* pair = picture->chroma.data() + size_t(row) * size_t(picture->chromaStride) + size_t(x / 2) * 2;
            pair[0] = cb;
            pair[1] = cr;
        }
    }
    return picture;
}

}  // namespace velkora::testing
