#pragma once
// Decoded pictures (video range, BT.601 or BT.709) made of flat colour columns, in either layout, for tests of what
// shows them.
#include <cmath>
#include <memory>
#include <vector>

#include "receiver/media/DecodedPicture.h"

namespace velkora::testing {

struct Rgb8 {
    int r, g, b;
};

// `width` x `height`, split into equal columns of `colours`, left to right; rows padded to 32 bytes.
inline std::shared_ptr<DecodedPicture> flatPicture(int width, int height, const std::vector<Rgb8>& colours,
                                                   PictureLayout layout = PictureLayout::nv12,
                                                   PictureMatrix matrix = PictureMatrix::bt601) {
    auto picture = std::make_shared<DecodedPicture>();
    picture->makeNv12(width, height);
    picture->matrix = matrix;
    if (layout == PictureLayout::planar) {
        // The same bytes, split: Cb and Cr planes of half the stride each.
        picture->layout = PictureLayout::planar;
        const int half = picture->strides[1] / 2;
        const size_t rows = size_t((height + 1) / 2);
        picture->planes[2] = picture->planes[1] + size_t(half) * rows;
        picture->strides[1] = picture->strides[2] = half;
        picture->planeBytes[1] = picture->planeBytes[2] = size_t(half) * rows;
    }
    auto level = [](double value) { return uint8_t(std::lround(value)); };
    for (int x = 0; x < width; ++x) {
        const Rgb8 c = colours[size_t(x) * colours.size() / size_t(width)];
        // Luma weights of the matrix; chroma is the scaled difference of blue and of red from luma.
        const double kr = matrix == PictureMatrix::bt709 ? 0.2126 : 0.299, kb = matrix == PictureMatrix::bt709 ? 0.0722 : 0.114;
        const double luma = kr * c.r + (1 - kr - kb) * c.g + kb * c.b;
        const uint8_t y = level(16 + 219 * luma / 255);
        const uint8_t cb = level(128 + 224 * (c.b - luma) / (2 * (1 - kb)) / 255);
        const uint8_t cr = level(128 + 224 * (c.r - luma) / (2 * (1 - kr)) / 255);
        for (int row = 0; row < height; ++row) picture->ownPlane(0)[size_t(row) * size_t(picture->strides[0]) + size_t(x)] = y;
        for (int row = 0; row < (height + 1) / 2; ++row) {
            if (layout == PictureLayout::nv12) {
                uint8_t* pair = picture->ownPlane(1) + size_t(row) * size_t(picture->strides[1]) + size_t(x / 2) * 2;
                pair[0] = cb;
                pair[1] = cr;
            } else {
                picture->ownPlane(1)[size_t(row) * size_t(picture->strides[1]) + size_t(x / 2)] = cb;
                picture->ownPlane(2)[size_t(row) * size_t(picture->strides[2]) + size_t(x / 2)] = cr;
            }
        }
    }
    return picture;
}

}  // namespace velkora::testing
