#pragma once
// Turns decoded NV12 pictures (video range, BT.601) into 32-bit pixels for painting: per pixel the bytes
// blue, green, red, 0xFF (a little-endian 0xffRRGGBB word). Keeps its conversion state between pictures
// of one size; one thread at a time.
#include <cstdint>
#include <memory>

#include "receiver/media/DecodedPicture.h"

namespace velkora {

class PictureRgbConverter {
public:
    PictureRgbConverter();
    ~PictureRgbConverter();
    PictureRgbConverter(const PictureRgbConverter&) = delete;
    PictureRgbConverter& operator=(const PictureRgbConverter&) = delete;

    // Writes picture.height rows of picture.width pixels, `stride` bytes apart; false when it cannot.
    bool convert(const DecodedPicture& picture, uint8_t* pixels, int stride);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velkora
