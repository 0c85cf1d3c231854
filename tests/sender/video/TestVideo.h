#pragma once
// Test helpers: synthetic BGRA pictures, a collector for encoder answers and a libavcodec decoder that
// reads the Annex-B bytes the sender puts on the video channel.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sender/video/Codec.h"
#include "sender/capture/PixelBuffer.h"
#include "sender/video/VideoEncoderSession.h"

namespace velkora::testing {

// A picture whose every pixel is `rgbAt(x, y)` (red, green, blue).
template <class RgbAt>
PixelBuffer paintedPicture(int width, int height, RgbAt rgbAt) {
    uint8_t* pixels = nullptr;
    auto buffer = PixelBuffer::allocate(width, height, &pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [r, g, b] = rgbAt(x, y);
            uint8_t* p = pixels + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(b);
            p[1] = uint8_t(g);
            p[2] = uint8_t(r);
            p[3] = 255;
        }
    return buffer;
}

// A picture of one colour with a moving bright bar, so consecutive pictures differ.
inline PixelBuffer solidPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r, int barColumn = -1) {
    uint8_t* pixels = nullptr;
    auto buffer = PixelBuffer::allocate(width, height, &pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels + (size_t(y) * width + x) * 4;
            bool bar = barColumn >= 0 && x >= barColumn && x < barColumn + 8;
            p[0] = bar ? 255 : b;
            p[1] = bar ? 255 : g;
            p[2] = bar ? 255 : r;
            p[3] = 255;
        }
    return buffer;
}

struct EncoderAnswer {
    int32_t status = 0;
    std::optional<EncodedSample> sample;
};

// Collects the answers of a session in the order they arrive; handlers stay safe after the collector is gone.
class AnswerCollector {
public:
    VideoEncoderSession::OutputHandler handler() {
        return [state = state_](int32_t status, std::optional<EncodedSample> sample) {
            std::lock_guard guard(state->mutex);
            state->answers.push_back({status, std::move(sample)});
            state->changed.notify_all();
        };
    }
    // Waits (at most 20 s) until `count` answers arrived and returns them.
    std::vector<EncoderAnswer> waitFor(size_t count) {
        std::unique_lock guard(state_->mutex);
        state_->changed.wait_for(guard, std::chrono::seconds(20), [&] { return state_->answers.size() >= count; });
        return state_->answers;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<EncoderAnswer> answers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct DecodedPicture {
    int width = 0;
    int height = 0;
    double meanLuma = 0;  // over the centre quarter of the picture
    bool keyFrame = false;
    std::array<int, 3> probe{};  // Y, Cb, Cr at the probed point of a 4:2:0 picture
    // The planes, row by row, when the decoder keeps them: luma width x height, each chroma plane of a
    // 4:2:0 picture half that each way (rounded up).
    std::vector<uint8_t> luma, cb, cr;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;  // as the stream states them
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// Decodes Annex-B access units, one at a time, with libavcodec's own h264 or hevc decoder.
class AnnexBDecoder {
public:
    explicit AnnexBDecoder(StreamCodec codec) {
        const AVCodec* decoder = avcodec_find_decoder(codec == StreamCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(decoder);
        context_->thread_count = 1;
        opened_ = avcodec_open2(context_, decoder, nullptr) == 0;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~AnnexBDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    bool opened() const { return opened_; }
    // Where later pictures are sampled for `DecodedPicture::probe`.
    void probeAt(int x, int y) { probe_ = {x, y}; }
    // Later pictures carry their whole planes.
    void keepPlanes() { keepPlanes_ = true; }

    // Feeds one access unit; returns the picture it produced, if any (no reordering, so at most one).
    std::optional<DecodedPicture> decode(const std::vector<uint8_t>& accessUnit) {
        if (av_new_packet(packet_, int(accessUnit.size())) < 0) return std::nullopt;
        std::copy(accessUnit.begin(), accessUnit.end(), packet_->data);
        int sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (sent < 0) return std::nullopt;
        if (avcodec_receive_frame(context_, frame_) < 0) return std::nullopt;
        DecodedPicture picture{frame_->width, frame_->height, 0, frame_->key_frame != 0};
        picture.matrix = frame_->colorspace;
        picture.range = frame_->color_range;
        double sum = 0;
        int count = 0;
        for (int y = frame_->height / 4; y < frame_->height * 3 / 4; ++y)
            for (int x = frame_->width / 4; x < frame_->width * 3 / 4; x += 2) {
                sum += frame_->data[0][size_t(y) * frame_->linesize[0] + x];
                ++count;
            }
        picture.meanLuma = count ? sum / count : 0;
        const int px = std::clamp(probe_[0], 0, frame_->width - 1), py = std::clamp(probe_[1], 0, frame_->height - 1);
        picture.probe = {frame_->data[0][size_t(py) * frame_->linesize[0] + px],
                         frame_->data[1][size_t(py / 2) * frame_->linesize[1] + px / 2],
                         frame_->data[2][size_t(py / 2) * frame_->linesize[2] + px / 2]};
        if (keepPlanes_) {
            auto keep = [&](std::vector<uint8_t>& plane, int index, int width, int height) {
                for (int y = 0; y < height; ++y) {
                    const uint8_t* row = frame_->data[index] + size_t(y) * size_t(frame_->linesize[index]);
                    plane.insert(plane.end(), row, row + width);
                }
            };
            keep(picture.luma, 0, frame_->width, frame_->height);
            keep(picture.cb, 1, (frame_->width + 1) / 2, (frame_->height + 1) / 2);
            keep(picture.cr, 2, (frame_->width + 1) / 2, (frame_->height + 1) / 2);
        }
        av_frame_unref(frame_);
        return picture;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool opened_ = false;
    bool keepPlanes_ = false;
    std::array<int, 2> probe_{};
};

}  // namespace velkora::testing
