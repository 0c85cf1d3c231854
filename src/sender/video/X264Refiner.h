#pragma once
// A refinement encoder of H.264 driven through libx264 itself rather than through libavcodec: a picture
// handed to it can say which macroblocks did not change since the one before, and the encoder skips those
// without analysing them (libavcodec's wrapper here passes no such map on). The lossless refinement's
// encoder, whose frames a ticking clock then goes on from at the cost of its own few macroblocks. NV12
// pictures, 8-bit BT.601 at studio range as the stream's; Annex-B output. One thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
struct AVFrame;
struct AVPacket;
}

struct x264_t;

namespace velkora {

struct X264RefinerSettings {
    int width = 0, height = 0;  // even
    int frameRate = 60;
    int quantiser = 0;  // 0: without loss
    const char* preset = "superfast";
    const char* profile = "high444";
    int threads = 4;  // slice threads
};

class X264Refiner {
public:
    // The encoder, or null when libx264 refuses the settings.
    static std::unique_ptr<X264Refiner> open(const X264RefinerSettings& settings);
    ~X264Refiner();
    X264Refiner(const X264Refiner&) = delete;
    X264Refiner& operator=(const X264Refiner&) = delete;

    // The stream's headers (its parameter sets, and what else libx264 puts before the first frame), in
    // Annex-B.
    const std::vector<uint8_t>& headers() const { return headers_; }
    int macroblocksWide() const { return (width_ + 15) / 16; }
    int macroblocksHigh() const { return (height_ + 15) / 16; }

    // `frame` (NV12 of the encoder's size) as a key frame, or as a frame that refers to the one before
    // whose macroblocks marked non-zero in `unchanged` (one byte each, row by row; empty: none) are
    // skipped. 0 with the access unit's Annex-B bytes in `out` (its key flag set for a key frame), or a
    // negative libav status.
    int encode(const AVFrame& frame, bool key, const std::vector<uint8_t>& unchanged, AVPacket* out);

private:
    X264Refiner() = default;

    x264_t* encoder_ = nullptr;
    int width_ = 0, height_ = 0;
    int64_t nextPts_ = 0;
    std::vector<uint8_t> headers_;
    std::vector<uint8_t> map_;  // the map handed to libx264, which reads it while it encodes
};

}  // namespace velkora
