#pragma once
// Captured BGRA pictures in the encoder's format: 8-bit 4:2:0, NV12 or planar, BT.601 matrix in studio
// range (what the stream's decoders and the receiver's window conversion assume). A picture of the
// encoder's own size is converted straight, row by row with the processor's vector units; one of another
// size (an odd side widened by a pixel, a capture at a lower raster) is converted at its own size the same
// way, then each plane is scaled with the vector units' area filter: well under half the processor time
// of libswscale's bilinear scaling into 4:2:0 for a 4K capture at three quarters.
// A picture of the encoder's size that says what changed since the picture before it is converted straight
// into the frame, which remembers (in its `opaque`) the picture it got: when it held one of the last few of
// the run, only what changed since then goes into it, as long as that covers less than most of the picture
// (each rectangle widened to whole chroma samples, so that the result is the whole conversion's to the
// bit); all of it otherwise.
#include <cstdint>
#include <deque>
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
    // negative libav status with the frame's pixels undefined. The frame's planes must hold what the last
    // conversion into it left there (a copy of the frame, its `opaque` with it, holds it too).
    int convert(const PixelBuffer& picture, AVFrame* frame);

private:
    int scale(const PixelBuffer& picture, AVFrame* frame);
    int convertChanges(const PixelBuffer& picture, AVFrame* frame);

    // The picture's planes at its own size, kept for the next one.
    std::vector<uint8_t> luma_, chroma_;
    // The changes of the run's newest pictures over the picture before each, the newest (`newest_`) last.
    static constexpr size_t kRecentPictures = 8;
    std::deque<std::vector<PixelBufferRect>> recent_;
    uint64_t recentRun_ = 0, newest_ = 0;
    int recentWidth_ = 0, recentHeight_ = 0;
    // The pictures of the frames converted last, by the mark each frame was given.
    static constexpr size_t kHeldFrames = 16;
    struct Held {
        uintptr_t mark = 0;
        uint64_t run = 0, sequence = 0;
        int width = 0, height = 0, format = -1;
    };
    std::deque<Held> held_;
};

}  // namespace velkora
