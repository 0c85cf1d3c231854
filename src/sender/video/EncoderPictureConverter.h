#pragma once
// Captured BGRA pictures in the encoder's format: 8-bit 4:2:0, NV12 or planar, BT.601 matrix in studio
// range (what the stream's decoders and the receiver's window conversion assume). A picture of the
// encoder's own size is converted straight, row by row with the processor's vector units; one of another
// size (an odd side widened by a pixel, a scaled capture) is scaled with libswscale's bilinear filter.
#include "sender/capture/PixelBuffer.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace velkora {

class EncoderPictureConverter {
public:
    EncoderPictureConverter() = default;
    ~EncoderPictureConverter();
    EncoderPictureConverter(const EncoderPictureConverter&) = delete;
    EncoderPictureConverter& operator=(const EncoderPictureConverter&) = delete;

    // `picture` into `frame`, whose size, format (NV12 or YUV420P) and writable planes are set; 0, or a
    // negative libav status with the frame's pixels undefined.
    int convert(const PixelBuffer& picture, AVFrame* frame);

private:
    int scale(const PixelBuffer& picture, AVFrame* frame);

    SwsContext* scaler_ = nullptr;
    // The shape the scaler was made for: source size, then the frame's size and format.
    int scalerShape_[5] = {};
};

}  // namespace velkora
