#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestVideo.h"
#include "sender/video/EncoderPictureConverter.h"

namespace velkora {
namespace {

using Rgb = std::array<int, 3>;

// BT.601 in 8-bit studio range, from the definition in real numbers.
double referenceY(double r, double g, double b) { return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255; }
double referenceCb(double r, double g, double b) { return 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255; }
double referenceCr(double r, double g, double b) { return 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255; }

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;

FramePointer encoderFrame(int width, int height, AVPixelFormat format) {
    FramePointer frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

// The chroma pair of the 2x2 block at (cx, cy) in chroma samples, for either layout.
std::array<int, 2> chromaAt(const AVFrame& frame, int cx, int cy) {
    if (frame.format == AV_PIX_FMT_NV12) {
        const uint8_t* row = frame.data[1] + size_t(cy) * size_t(frame.linesize[1]);
        return {row[2 * cx], row[2 * cx + 1]};
    }
    return {frame.data[1][size_t(cy) * size_t(frame.linesize[1]) + size_t(cx)],
            frame.data[2][size_t(cy) * size_t(frame.linesize[2]) + size_t(cx)]};
}

int lumaAt(const AVFrame& frame, int x, int y) { return frame.data[0][size_t(y) * size_t(frame.linesize[0]) + size_t(x)]; }

struct PatternCase {
    const char* name;
    std::function<Rgb(int x, int y)> rgbAt;
};

// Fine detail at the picture's own size: every pixel's luma within a level of the definition, and every
// chroma sample within two of the definition applied to the mean colour of its four pixels.
TEST(EncoderPictureConversion, FineDetailAtTheEncodersSizeMatchesTheDefinition) {
    const PatternCase patterns[] = {
        {"checkerboard", [](int x, int y) { const int v = (x + y) % 2 ? 255 : 0; return Rgb{v, v, v}; }},
        {"one-pixel columns", [](int x, int) { const int v = x % 2 ? 255 : 0; return Rgb{v, v, v}; }},
        {"text", [](int x, int y) {
             const bool ink = (y % 12 < 9) && ((x * 7 + y * 3) % 11 < 3 || (y % 12 == 4 && x % 9 < 6));
             const int v = ink ? 0 : 255;
             return Rgb{v, v, v};
         }},
        {"grey text on white", [](int x, int y) { const int v = (x * 5 + y * 3) % 7 < 2 ? 96 : 255; return Rgb{v, v, v}; }},
        {"alternating primaries", [](int x, int y) {
             const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
             return colours[(x + 2 * y) % 6];
         }},
        {"ramps", [](int x, int y) { return Rgb{(x * 37) % 256, (x * 91 + y * 13) % 256, (x * 11 + y * 71) % 256}; }},
    };
    const int width = 96, height = 64;
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
        for (const auto& pattern : patterns) {
            SCOPED_TRACE(std::string(pattern.name) + (format == AV_PIX_FMT_NV12 ? " NV12" : " planar"));
            auto picture = testing::paintedPicture(width, height, pattern.rgbAt);
            auto frame = encoderFrame(width, height, format);
            ASSERT_TRUE(frame);
            EncoderPictureConverter converter;
            ASSERT_EQ(converter.convert(picture, frame.get()), 0);
            double worstY = 0, worstC = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const auto [r, g, b] = pattern.rgbAt(x, y);
                    worstY = std::max(worstY, std::abs(lumaAt(*frame, x, y) - referenceY(r, g, b)));
                }
            for (int cy = 0; cy < height / 2; ++cy)
                for (int cx = 0; cx < width / 2; ++cx) {
                    double r = 0, g = 0, b = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const auto rgb = pattern.rgbAt(2 * cx + dx, 2 * cy + dy);
                            r += rgb[0] / 4.0, g += rgb[1] / 4.0, b += rgb[2] / 4.0;
                        }
                    const auto [cb, cr] = chromaAt(*frame, cx, cy);
                    worstC = std::max({worstC, std::abs(cb - referenceCb(r, g, b)), std::abs(cr - referenceCr(r, g, b))});
                }
            EXPECT_LE(worstY, 1.5) << "luma off by up to " << worstY << " levels";
            EXPECT_LE(worstC, 2.5) << "chroma off by up to " << worstC << " levels";
        }
    }
}

// A picture of another size than the encoder's is scaled; its colours come out in the same matrix and range
// as those of a picture converted at its own size.
TEST(EncoderPictureConversion, ScaledPicturesKeepTheSameMatrixAndRange) {
    const Rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 120, 40}};
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
        for (const auto& colour : colours) {
            SCOPED_TRACE(::testing::Message() << colour[0] << "," << colour[1] << "," << colour[2]
                                            << (format == AV_PIX_FMT_NV12 ? " NV12" : " planar"));
            const auto [r, g, b] = colour;
            EncoderPictureConverter converter;
            // An odd picture widened by a pixel each way, and one halved.
            for (auto [pictureWidth, pictureHeight, width, height] : {std::array{63, 41, 64, 42}, std::array{128, 96, 64, 48}}) {
                auto picture = testing::paintedPicture(pictureWidth, pictureHeight, [&](int, int) { return colour; });
                auto frame = encoderFrame(width, height, format);
                ASSERT_TRUE(frame);
                ASSERT_EQ(converter.convert(picture, frame.get()), 0);
                for (int y = 0; y < height; y += 7)
                    for (int x = 0; x < width; x += 5) {
                        EXPECT_NEAR(lumaAt(*frame, x, y), referenceY(r, g, b), 1.5) << x << "," << y;
                        const auto [cb, cr] = chromaAt(*frame, x / 2, y / 2);
                        EXPECT_NEAR(cb, referenceCb(r, g, b), 2.5) << x << "," << y;
                        EXPECT_NEAR(cr, referenceCr(r, g, b), 2.5) << x << "," << y;
                    }
            }
        }
    }
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// A page of fine text scaled to three quarters (a capture at a lower raster keeps what a reader sees): each
// 6 x 6 block of the scaled picture has the mean luma of the 8 x 8 source block it shows, within two
// levels, where dropping or doubling columns would be off by far more.
TEST(EncoderPictureConversion, AScaledPageOfTextKeepsTheLevelsOfWhatEachPixelCovers) {
    auto ink = [](int x, int y) {
        const bool dark = (y % 12 < 9) && ((x * 7 + y * 3) % 11 < 3 || (y % 12 == 4 && x % 9 < 6));
        const int v = dark ? 0 : 255;
        return Rgb{v, v, v};
    };
    const int width = 256, height = 192, scaledWidth = 192, scaledHeight = 144;
    auto picture = testing::paintedPicture(width, height, ink);
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
        SCOPED_TRACE(format == AV_PIX_FMT_NV12 ? "NV12" : "planar");
        auto frame = encoderFrame(scaledWidth, scaledHeight, format);
        ASSERT_TRUE(frame);
        EncoderPictureConverter converter;
        ASSERT_EQ(converter.convert(picture, frame.get()), 0);
        double worst = 0;
        for (int by = 0; by < scaledHeight / 6; ++by)
            for (int bx = 0; bx < scaledWidth / 6; ++bx) {
                double shown = 0, covered = 0;
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 6; ++x) shown += lumaAt(*frame, bx * 6 + x, by * 6 + y) / 36.0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const auto [r, g, b] = ink(bx * 8 + x, by * 8 + y);
                        covered += referenceY(r, g, b) / 64.0;
                    }
                worst = std::max(worst, std::abs(shown - covered));
            }
        EXPECT_LE(worst, 2.0) << "a block off by " << worst << " levels";
    }
}

// The planes of a converted frame, row by row without their padding.
std::vector<uint8_t> planesOf(const AVFrame& frame) {
    std::vector<uint8_t> bytes;
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    const auto rows = [&](int plane, int width, int height) {
        for (int row = 0; row < height; ++row) {
            const uint8_t* at = frame.data[plane] + size_t(row) * size_t(frame.linesize[plane]);
            bytes.insert(bytes.end(), at, at + width);
        }
    };
    rows(0, frame.width, frame.height);
    if (frame.format == AV_PIX_FMT_NV12) {
        rows(1, 2 * chromaWidth, chromaHeight);
    } else {
        rows(1, chromaWidth, chromaHeight);
        rows(2, chromaWidth, chromaHeight);
    }
    return bytes;
}

// A canvas of four tiles whose pixels are a pattern `shift` lets move: shifts of 0 and 1 differ everywhere.
Rgb tiledCanvasAt(int x, int y, int shift) {
    return Rgb{(x * 37 + shift * 101) % 256, (x * 91 + y * 13 + shift * 29) % 256, (x * 11 + y * 71 + shift * 53) % 256};
}

// Pictures that say what changed since the one before: a picture where one tile of four changed converts
// to the very planes of a whole conversion, at even and at odd sizes, the changed rectangle on odd
// coordinates; what lies outside the changed rectangles is the kept picture's, taken as it was; a picture
// whose sequence skips one, or of another run, is converted whole.
TEST(EncoderPictureConversion, APictureThatSaysWhatChangedConvertsToTheWholeConversionsPlanes) {
    const auto changing = [](PixelBuffer picture, uint64_t run, uint64_t sequence, std::vector<PixelBufferRect> changed) {
        picture.changes = std::make_shared<const PixelChanges>(PixelChanges{run, sequence, std::move(changed)});
        return picture;
    };
    const auto whole = [](const PixelBuffer& picture, AVPixelFormat format) {
        auto frame = encoderFrame(picture.width, picture.height, format);
        EncoderPictureConverter converter;
        EXPECT_EQ(converter.convert(picture, frame.get()), 0);
        return planesOf(*frame);
    };
    const uint64_t run = PixelChanges::newRun();
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P})
        for (const auto& [width, height] : {std::pair{96, 64}, std::pair{97, 65}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (format == AV_PIX_FMT_NV12 ? " NV12" : " planar"));
            // The lower right tile, from an odd corner to the picture's edge.
            const PixelBufferRect tile{width / 2 + 1, height / 2 + 1, width - width / 2 - 1, height - height / 2 - 1};
            const auto inTile = [&](int x, int y) { return x >= tile.x && y >= tile.y; };
            const auto first = testing::paintedPicture(width, height, [](int x, int y) { return tiledCanvasAt(x, y, 0); });
            const auto second = testing::paintedPicture(width, height, [&](int x, int y) { return tiledCanvasAt(x, y, inTile(x, y)); });
            const auto moved = testing::paintedPicture(width, height, [](int x, int y) { return tiledCanvasAt(x, y, 1); });
            EncoderPictureConverter converter;
            auto frame = encoderFrame(width, height, format);
            ASSERT_TRUE(frame);
            ASSERT_EQ(converter.convert(changing(first, run, 1, {{0, 0, width, height}}), frame.get()), 0);
            EXPECT_EQ(planesOf(*frame), whole(first, format));
            ASSERT_EQ(converter.convert(changing(second, run, 2, {tile}), frame.get()), 0);
            EXPECT_EQ(planesOf(*frame), whole(second, format)) << "one tile of four changed";
            ASSERT_EQ(converter.convert(changing(second, run, 2, {}), frame.get()), 0);
            EXPECT_EQ(planesOf(*frame), whole(second, format)) << "the same picture again";

            // Said to have changed only in the tile, though all of it did: the tile is the new picture's,
            // the rest the kept one's.
            ASSERT_EQ(converter.convert(changing(moved, run, 3, {tile}), frame.get()), 0);
            const auto mixed = testing::paintedPicture(width, height, [&](int x, int y) {
                return tiledCanvasAt(x, y, x >= (tile.x & ~1) && y >= (tile.y & ~1) ? 1 : 0);
            });
            EXPECT_EQ(planesOf(*frame), whole(mixed, format)) << "only the changed rectangle is converted";

            ASSERT_EQ(converter.convert(changing(first, run, 5, {tile}), frame.get()), 0);
            EXPECT_EQ(planesOf(*frame), whole(first, format)) << "a picture skipped";
            ASSERT_EQ(converter.convert(changing(moved, run + 1, 6, {tile}), frame.get()), 0);
            EXPECT_EQ(planesOf(*frame), whole(moved, format)) << "another run";
            ASSERT_EQ(converter.convert(second, frame.get()), 0);
            EXPECT_EQ(planesOf(*frame), whole(second, format)) << "no changes said";
        }
}

// Frames taken in turn, as the encoder's spare frames are, each holding a picture a few conversions old: a
// frame gets what changed since its own picture, and comes out as the whole conversion's planes to the bit,
// whichever tile each picture changed; a frame made anew, one whose picture is older than the changes kept,
// one copied while the encoder held it (as making it writable again copies it) and one a picture without
// changes went into each come out whole too.
TEST(EncoderPictureConversion, FramesTakenInTurnEachGetWhatChangedSinceTheirOwnPicture) {
    constexpr int kWidth = 97, kHeight = 65;
    const auto whole = [](const PixelBuffer& picture, AVPixelFormat format) {
        auto frame = encoderFrame(picture.width, picture.height, format);
        EncoderPictureConverter converter;
        EXPECT_EQ(converter.convert(picture, frame.get()), 0);
        return planesOf(*frame);
    };
    // The four tiles, the lower right one from an odd corner; picture k changes tile k % 4.
    const std::vector<PixelBufferRect> tiles = {{0, 0, kWidth / 2 + 1, kHeight / 2 + 1},
                                                {kWidth / 2 + 1, 0, kWidth - kWidth / 2 - 1, kHeight / 2 + 1},
                                                {0, kHeight / 2 + 1, kWidth / 2 + 1, kHeight - kHeight / 2 - 1},
                                                {kWidth / 2 + 1, kHeight / 2 + 1, kWidth - kWidth / 2 - 1, kHeight - kHeight / 2 - 1}};
    const auto tileOf = [&](int x, int y) { return (x >= tiles[3].x ? 1 : 0) + (y >= tiles[3].y ? 2 : 0); };
    // Each tile shows the number of times it changed up to picture `k`.
    const auto pictureAt = [&](uint64_t run, int k) {
        auto picture = testing::paintedPicture(kWidth, kHeight, [&](int x, int y) {
            const int tile = tileOf(x, y);
            return tiledCanvasAt(x, y, (k - tile + 4) / 4);
        });
        picture.changes = std::make_shared<const PixelChanges>(
            PixelChanges{run, uint64_t(k), k == 0 ? std::vector<PixelBufferRect>{{0, 0, kWidth, kHeight}} : std::vector{tiles[size_t(k % 4)]}});
        return picture;
    };
    struct Turn {
        const char* name;
        int frames;  // taken in turn
        int pictures;
        std::function<void(int k, std::vector<FramePointer>& frames, AVPixelFormat format)> before;  // before picture k
    };
    const std::vector<Turn> turns = {
        {"three frames in turn", 3, 14, {}},
        {"a frame made anew at the sixth picture", 3, 10,
         [](int k, std::vector<FramePointer>& frames, AVPixelFormat format) {
             if (k == 6) frames[size_t(k % 3)] = encoderFrame(kWidth, kHeight, format);
         }},
        {"more frames than changes are kept", 10, 24, {}},
        {"a frame copied while the encoder held it", 2, 8,
         [](int k, std::vector<FramePointer>& frames, AVPixelFormat) {
             if (k != 5) return;
             FramePointer held(av_frame_alloc());
             ASSERT_EQ(av_frame_ref(held.get(), frames[size_t(k % 2)].get()), 0);
             ASSERT_EQ(av_frame_make_writable(frames[size_t(k % 2)].get()), 0);
         }},
    };
    for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P})
        for (const Turn& turn : turns) {
            SCOPED_TRACE(std::string(turn.name) + (format == AV_PIX_FMT_NV12 ? " NV12" : " planar"));
            const uint64_t run = PixelChanges::newRun();
            EncoderPictureConverter converter;
            std::vector<FramePointer> frames;
            for (int i = 0; i < turn.frames; ++i) frames.push_back(encoderFrame(kWidth, kHeight, format));
            for (int k = 0; k < turn.pictures; ++k) {
                SCOPED_TRACE("picture " + std::to_string(k));
                if (turn.before) turn.before(k, frames, format);
                AVFrame* frame = frames[size_t(k % turn.frames)].get();
                const auto picture = pictureAt(run, k);
                ASSERT_EQ(converter.convert(picture, frame), 0);
                ASSERT_EQ(planesOf(*frame), whole(picture, format));
            }
            // A picture without changes goes into the next frame; the run's next picture still comes out whole in it.
            AVFrame* plain = frames[size_t(turn.pictures % turn.frames)].get();
            const auto other = testing::paintedPicture(kWidth, kHeight, [](int x, int y) { return tiledCanvasAt(x, y, 7); });
            ASSERT_EQ(converter.convert(other, plain), 0);
            const auto next = pictureAt(run, turn.pictures);
            ASSERT_EQ(converter.convert(next, plain), 0);
            EXPECT_EQ(planesOf(*plain), whole(next, format)) << "after a picture without changes";
        }
}

}  // namespace
}  // namespace velkora
