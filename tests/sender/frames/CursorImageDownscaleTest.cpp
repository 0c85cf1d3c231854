// Redrawing a large cursor picture at a smaller size, read back with a PNG decoder.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sender/pointer/CursorImageDownscale.h"

namespace velkora {
namespace {

struct PngSize {
    int width = 0;
    int height = 0;
};

std::optional<PngSize> decodedSize(const std::vector<uint8_t>& png) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::optional<PngSize> size;
    if (avcodec_open2(context, decoder, nullptr) == 0 && av_new_packet(packet, int(png.size())) == 0) {
        std::copy(png.begin(), png.end(), packet->data);
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0)
            size = PngSize{frame->width, frame->height};
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return size;
}

CursorImage picture(int width, int height) {
    CursorImage image{width, height, std::vector<uint8_t>(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4, 200)};
    return image;
}

TEST(CursorImageDownscale, ScalesTheLargerSideToTheLimit) {
    struct Case {
        int width, height;
        std::optional<PngSize> expected;
    };
    for (const auto& c : {Case{256, 128, PngSize{96, 48}}, Case{10000, 1, PngSize{96, 1}}, Case{64, 64, std::nullopt},
                          Case{96, 10, std::nullopt}, Case{0, 0, std::nullopt}, Case{0, 500, std::nullopt}}) {
        auto png = cursorImagePNG(picture(c.width, c.height), 96);
        ASSERT_EQ(png.has_value(), c.expected.has_value()) << c.width << "x" << c.height;
        if (!png) continue;
        auto size = decodedSize(*png);
        ASSERT_TRUE(size) << c.width << "x" << c.height;
        EXPECT_EQ(size->width, c.expected->width);
        EXPECT_EQ(size->height, c.expected->height);
    }
}

TEST(CursorImageDownscale, APictureShorterThanItsSizeIsRefused) {
    CursorImage truncated{256, 128, std::vector<uint8_t>(100)};
    EXPECT_FALSE(cursorImagePNG(truncated, 96));
}

}  // namespace
}  // namespace velkora
