// The fixture's pictures through libx264 and FFmpeg's h264 decoder, as a stream carries them: the probe
// reads every decoded picture's frame ID, in order, none missing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabFrameIDProbe.h"
#include "support/QtTestApplication.h"
#include "views/perflab/PerformanceLabFixtureView.h"

namespace velkora {
namespace {

// Width and height are even, so each chroma sample has a full 2 x 2 block.
constexpr int kWidth = 1280, kHeight = 720, kFrames = 40;

// BT.601 video range, chroma from the top-left pixel of each 2 x 2 block.
void toYuv420(const QImage& image, AVFrame* frame) {
    for (int y = 0; y < kHeight; ++y) {
        // Reading the row as QRgb relies on the image being Format_RGB32, with 32 bits per pixel.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            // White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16. Rows are
            // addressed through linesize because the frame may pad them.
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            if (x % 2 == 0 && y % 2 == 0) {
                // The weights of each chroma formula add up to 0, so any grey gives 128 in both
                // planes.
                frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            }
        }
    }
}

// Draws 40 numbered pictures, encodes and decodes each, and compares the IDs read from the decoded
// luma with 1 to 40.
TEST(PerformanceLabFixtureCodec, EveryDecodedPictureReadsBackItsFrameID) {
    testing::application();
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* encoderCodec = avcodec_find_encoder_by_name("libx264");
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_TRUE(encoderCodec && decoderCodec);
    AVCodecContext* encoder = avcodec_alloc_context3(encoderCodec);
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 60};
    encoder->framerate = {60, 1};
    encoder->bit_rate = 4'000'000;  // what a stream of this size gets on a modest link
    // Longer than the 40 pictures, so no further keyframe falls due by interval and later pictures
    // can build on earlier ones.
    encoder->gop_size = 600;
    // Without B-frames pictures are decoded in the order they were drawn, which the comparison of
    // read with expected needs.
    encoder->max_b_frames = 0;
    av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
    // Keeps the encoder from holding pictures back for lookahead, so a packet can follow each
    // picture sent.
    av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    ASSERT_EQ(avcodec_open2(encoder, encoderCodec, nullptr), 0);
    AVCodecContext* decoder = avcodec_alloc_context3(decoderCodec);
    ASSERT_EQ(avcodec_open2(decoder, decoderCodec, nullptr), 0);

    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::receiver, on, 0);
    PerformanceLabFrameIDProbe probe;
    std::vector<uint32_t> read;
    int decoded = 0;
    AVFrame* source = av_frame_alloc();
    source->format = AV_PIX_FMT_YUV420P;
    source->width = kWidth;
    source->height = kHeight;
    ASSERT_EQ(av_frame_get_buffer(source, 0), 0);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Moves all waiting output along: each packet goes to the decoder, whose pictures are taken
    // before the next packet is fetched. Either loop ends when its codec has nothing more to give
    // for now.
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            EXPECT_EQ(avcodec_send_packet(decoder, packet), 0);
            av_packet_unref(packet);
            while (avcodec_receive_frame(decoder, picture) == 0) {
                ++decoded;
                // Only the luma plane is read. The last field is false here, while BGRA rows are
                // passed with true.
                const PerformanceLabLumaRows rows{picture->data[0], picture->width, picture->height, picture->linesize[0], false};
                probe.handlePicture(recorder, 1, rows, 1000 + decoded * 16.7);
                std::vector<uint8_t> buffer;
                // This search starts afresh on every picture, apart from the probe's own tracking.
                // A strip that is not found adds nothing, so read would come out shorter than
                // expected.
                if (auto found = PerformanceLabFrameIDProbe::search(rows, buffer)) read.push_back(found->reading.frameID);
            }
        }
    };

    PerformanceLabFixtureView view(PerformanceLabWorkload::workload(PerformanceLabWorkloadID::frameCounter));
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int i = 0; i < kFrames; ++i) {
        // Each step moves the time on by a sixtieth of a second and is painted once, so every
        // picture takes the next ID.
        view.step(i / 60.0);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter painter(&image);
            view.render(painter, QSizeF(kWidth, kHeight));
        }
        // The encoder may still hold a reference to the previous picture's buffer; this gives
        // source a buffer of its own before it is overwritten.
        ASSERT_EQ(av_frame_make_writable(source), 0);
        toYuv420(image, source);
        // Counted in time_base units of 1/60 s, and rising with every picture.
        source->pts = i;
        ASSERT_EQ(avcodec_send_frame(encoder, source), 0);
        drain();
    }
    // A null frame tells the encoder that the input has ended, so drain can collect whatever it
    // still holds.
    avcodec_send_frame(encoder, nullptr);
    drain();
    // A null packet flushes the decoder in the same way. Pictures that come out here are counted
    // but not searched for an ID.
    avcodec_send_packet(decoder, nullptr);
    while (avcodec_receive_frame(decoder, picture) == 0) ++decoded;

    EXPECT_EQ(decoded, kFrames);
    std::vector<uint32_t> expected;
    // IDs start at 1, so the 40 pictures carry 1 to 40.
    for (uint32_t id = 1; id <= uint32_t(kFrames); ++id) expected.push_back(id);
    EXPECT_EQ(read, expected);
    // The probe found the strip on the first picture and followed it through all of them.
    EXPECT_EQ(probe.tally(), (PerformanceLabFrameIDTally{kFrames, kFrames, 0, 0, 0, 0}));

    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&source);
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
}

}  // namespace
}  // namespace velkora
