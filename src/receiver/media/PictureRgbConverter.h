#pragma once
// Turns decoded pictures (planar or NV12, video range, BT.601) into 32-bit pixels for painting, in one
// pass scaled to the size they are shown at: per pixel the bytes blue, green, red, 0xFF (a little-endian
// 0xffRRGGBB word). libyuv scales a picture shown at another size (grown, or shrunk to a little over half),
// several times faster than libswscale's scaled conversion; libswscale, in slices on the process's cores,
// converts it, and scales what libyuv does not. Keeps its conversion
// state while the layout and sizes stay the same; one thread at a time.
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

    // Writes `height` rows of `width` pixels, `stride` bytes apart: the picture scaled to that size (or
    // only converted when it is the picture's own size); false when it cannot.
    bool convert(const DecodedPicture& picture, uint8_t* pixels, int stride, int width, int height);
    // At the picture's own size.
    bool convert(const DecodedPicture& picture, uint8_t* pixels, int stride) {
        return convert(picture, pixels, stride, picture.width, picture.height);
    }

private:
    static bool validPlanes(const DecodedPicture& picture);
    bool convertByLibswscale(const DecodedPicture& picture, uint8_t* pixels, int stride, int width, int height);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velkora
