#pragma once
// Captured BGRA pictures in the encoder's format: 8-bit 4:2:0, NV12 or planar, BT.601 matrix in studio
// range (what the stream's decoders and the receiver's window conversion assume). A picture of the
// encoder's own size is converted straight, row by row with the processor's vector units; one of another
// size (an odd side widened by a pixel, a capture at a lower raster) is converted at its own size the same
// way, then each plane is scaled with the vector units' area filter: well under half the processor time
// of libswscale's bilinear scaling into 4:2:0 for a 4K capture at three quarters.
// A picture of the encoder's size that says what changed since the picture before it is converted into a
// picture kept from one to the next: only the changed rectangles when the kept picture is that one and they
// cover less than most of it (each widened to whole chroma samples, so that the result is the whole
// conversion's to the bit), all of it otherwise; the frame gets a copy of the kept picture.
#include <cstdint>
#include <optional>
#include <vector>

#include "sender/capture/PixelBuffer.h"

extern "C" {
struct AVFrame;
}

namespace velkora {

class EncoderPictureConverter {
public:
    EncoderPictureConverter() = default;
    EncoderPictureConverter(const EncoderPictureConverter&) = delete;
    EncoderPictureConverter& operator=(const EncoderPictureConverter&) = delete;

    // `picture` into `frame`, whose size, format (NV12 or YUV420P) and writable planes are set; 0, or a
    // negative libav status with the frame's pixels undefined.
    int convert(const PixelBuffer& picture, AVFrame* frame);

private:
    int scale(const PixelBuffer& picture, AVFrame* frame);
    int convertChanges(const PixelBuffer& picture, AVFrame* frame);

    // The picture's planes at its own size, kept for the next one.
    std::vector<uint8_t> luma_, chroma_;
    // The last picture that said what changed, converted at the encoder's size and format: luma, then the
    // chroma (NV12's one interleaved plane, or planar U and then V).
    struct Kept {
        uint64_t run = 0, sequence = 0;
        int width = 0, height = 0, format = -1;
        std::vector<uint8_t> planes;
    };
    std::optional<Kept> kept_;
};

}  // namespace velkora
