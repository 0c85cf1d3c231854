/*
 * Turns an RGBA cursor picture into PNG bytes with FFmpeg, either at its own size or scaled down.
 * Both entry points check the picture, fill an RGBA frame by row copy or by libswscale, and hand
 * it to one shared encoder step. A failure at any step gives an empty result, and the owning
 * pointers release what was allocated by then.
 */
#include "sender/pointer/CursorImageDownscale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace velkora {

namespace {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Expects an RGBA frame with its size set, and opens a new encoder for each picture.
std::optional<std::vector<uint8_t>> encodeFrame(const AVFrame& frame) {
    const int width = frame.width, height = frame.height;
    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png) return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(png));
    if (!context) return std::nullopt;
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGBA;
    // The encoder needs a time base to open; for a single picture its value has no effect on the
    // pixels.
    context->time_base = AVRational{1, 1};
    if (avcodec_open2(context.get(), png, nullptr) < 0) return std::nullopt;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet || avcodec_send_frame(context.get(), &frame) < 0) return std::nullopt;
    if (avcodec_receive_packet(context.get(), packet.get()) < 0) return std::nullopt;
    // Copied out because the packet frees its data on return.
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

}  // namespace

std::optional<std::vector<uint8_t>> encodeCursorPNG(const CursorImage& image) {
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    // Widened before multiplying, so large sides do not overflow int. A 64 x 64 picture needs
    // 16384 bytes; a shorter buffer would be read past its end.
    if (image.rgba.size() < size_t(image.width) * size_t(image.height) * 4) return std::nullopt;
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!frame) return std::nullopt;
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = image.width;
    frame->height = image.height;
    // Format and size must be set before this call, which derives the row length from them.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return std::nullopt;
    // Copied row by row because the frame's rows may be padded beyond width * 4 bytes, while the
    // source rows are packed.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(frame->data[0] + size_t(y) * size_t(frame->linesize[0]), image.rgba.data() + size_t(y) * size_t(image.width) * 4,
                    size_t(image.width) * 4);
    return encodeFrame(*frame);
}

std::optional<std::vector<uint8_t>> cursorImagePNG(const CursorImage& image, double maxSide) {
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    if (image.rgba.size() < size_t(image.width) * size_t(image.height) * 4) return std::nullopt;
    const double factor = maxSide / double(std::max(image.width, image.height));
    // Written as a negation so that a NaN factor is refused too. A picture whose larger side
    // equals maxSide has factor 1 and gives nothing.
    if (!(factor < 1)) return std::nullopt;
    // With maxSide 96, 128 x 32 has factor 0.75 and becomes 96 x 24; 200 x 1 would round to a
    // height of 0 and is held at 1.
    const int width = std::max(int(std::lround(double(image.width) * factor)), 1);
    const int height = std::max(int(std::lround(double(image.height) * factor)), 1);

    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!frame) return std::nullopt;
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return std::nullopt;
    std::unique_ptr<SwsContext, ScaleDeleter> scale(sws_getContext(image.width, image.height, AV_PIX_FMT_RGBA, width,
                                                                   height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr,
                                                                   nullptr));
    if (!scale) return std::nullopt;
    const uint8_t* sourcePlanes[] = {image.rgba.data()};
    const int sourceStrides[] = {image.width * 4};
    if (sws_scale(scale.get(), sourcePlanes, sourceStrides, 0, image.height, frame->data, frame->linesize) != height)
        return std::nullopt;

    return encodeFrame(*frame);
}

}  // namespace velkora
