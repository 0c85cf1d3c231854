// Decoded pictures turned into 32-bit pixels at the size they are shown: the colours survive, every pixel
// is opaque, and pictures or targets that do not fit are refused.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <thread>

#include "receiver/media/PictureRgbConverter.h"
#include "support/FlatPicture.h"

namespace velkora::testing {
namespace {

const std::vector<Rgb8> kColumns = {{200, 40, 40}, {40, 180, 60}, {50, 70, 210}, {240, 240, 240}};

TEST(PictureRgbConverter, KeepsEachColumnsColourAndMakesEveryPixelOpaqueAtAnySizeFromEitherLayout) {
    struct Case {
        int width, height;
        PictureLayout layout;
    };
    // The picture's own size, half of it, and a size that divides neither way evenly; the decoder's planar
    // layout and NV12, one after the other through the same converter.
    const Case cases[] = {{128, 64, PictureLayout::nv12},   {64, 32, PictureLayout::nv12},   {100, 37, PictureLayout::nv12},
                          {128, 64, PictureLayout::planar}, {64, 32, PictureLayout::planar}, {100, 37, PictureLayout::planar},
                          {100, 37, PictureLayout::nv12}};
    PictureRgbConverter converter;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.layout == PictureLayout::planar ? " planar" : " NV12"));
        const auto picture = flatPicture(128, 64, kColumns, c.layout);
        const int stride = c.width * 4 + 12;  // rows padded, as an image's may be
        std::vector<uint8_t> pixels(size_t(stride) * size_t(c.height), 0);
        ASSERT_TRUE(converter.convert(*picture, pixels.data(), stride, c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) ASSERT_EQ(pixels[size_t(y) * stride + size_t(x) * 4 + 3], 0xFF) << x << "," << y;
        for (size_t column = 0; column < kColumns.size(); ++column) {
            const int x = int((2 * column + 1) * size_t(c.width) / (2 * kColumns.size()));
            const uint8_t* p = &pixels[size_t(c.height / 2) * stride + size_t(x) * 4];
            EXPECT_NEAR(p[2], kColumns[column].r, 3) << "column " << column;
            EXPECT_NEAR(p[1], kColumns[column].g, 3) << "column " << column;
            EXPECT_NEAR(p[0], kColumns[column].b, 3) << "column " << column;
        }
    }
}

// A flat colour comes out as one colour at its own size, grown, or shrunk by less than half (as a window
// smaller than the picture shows it): a pane drawn again from another conversion of the same picture then
// matches the picture to the level.
TEST(PictureRgbConverter, KeepsAFlatColourOneColourAtItsSizeGrownOrShrunkByLessThanHalf) {
    const int sizes[][2] = {{640, 360}, {1600, 900}, {1280, 700}, {900, 500}, {500, 280}};
    PictureRgbConverter converter;
    for (PictureLayout layout : {PictureLayout::planar, PictureLayout::nv12}) {
        const auto picture = flatPicture(640, 360, kColumns, layout);
        for (const auto& size : sizes) {
            const int width = size[0], height = size[1];
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (layout == PictureLayout::planar ? " planar" : " NV12"));
            std::vector<uint32_t> pixels(size_t(width) * size_t(height));
            ASSERT_TRUE(converter.convert(*picture, reinterpret_cast<uint8_t*>(pixels.data()), width * 4, width, height));
            for (size_t column = 0; column < kColumns.size(); ++column) {
                // The column's inside, clear of its neighbours' and the picture's edges by a few pixels.
                const int left = int(column) * width / 4 + 4, right = int(column + 1) * width / 4 - 4;
                const uint32_t colour = pixels[size_t(height / 2) * size_t(width) + size_t((left + right) / 2)];
                size_t off = 0;
                for (int y = 4; y < height - 4; ++y)
                    for (int x = left; x < right; ++x) off += pixels[size_t(y) * size_t(width) + size_t(x)] != colour;
                EXPECT_EQ(off, 0u) << "column " << column;
            }
        }
    }
}

// A stream's pictures by either matrix come out in their own colours, also when one follows the other
// through the same converter: BT.709 read as BT.601 puts saturated colours 10 to 40 levels off.
TEST(PictureRgbConverter, ShowsEachPictureByTheMatrixItsStreamStates) {
    const std::vector<Rgb8> saturated = {{220, 30, 40}, {30, 200, 50}, {40, 60, 230}, {230, 200, 30}};
    PictureRgbConverter converter;
    for (PictureMatrix matrix : {PictureMatrix::bt709, PictureMatrix::bt601, PictureMatrix::bt709})
        for (PictureLayout layout : {PictureLayout::planar, PictureLayout::nv12}) {
            SCOPED_TRACE(std::string(matrix == PictureMatrix::bt709 ? "BT.709" : "BT.601") +
                         (layout == PictureLayout::planar ? " planar" : " NV12"));
            const auto picture = flatPicture(128, 64, saturated, layout, matrix);
            std::vector<uint8_t> pixels(size_t(128) * 4 * 64, 0);
            ASSERT_TRUE(converter.convert(*picture, pixels.data(), 128 * 4, 128, 64));
            for (size_t column = 0; column < saturated.size(); ++column) {
                const uint8_t* p = &pixels[size_t(32) * 128 * 4 + ((2 * column + 1) * 128 / 8) * 4];
                EXPECT_NEAR(p[2], saturated[column].r, 3) << "column " << column;
                EXPECT_NEAR(p[1], saturated[column].g, 3) << "column " << column;
                EXPECT_NEAR(p[0], saturated[column].b, 3) << "column " << column;
            }
        }
}

TEST(PictureRgbConverter, RefusesPlanesShorterThanThePictureAndTargetsItCannotFill) {
    PictureRgbConverter converter;
    std::vector<uint8_t> pixels(64 * 4 * 32);
    for (PictureLayout layout : {PictureLayout::nv12, PictureLayout::planar}) {
        auto shortChroma = flatPicture(64, 32, kColumns, layout);
        shortChroma->planeBytes[1] /= 2;
        EXPECT_FALSE(converter.convert(*shortChroma, pixels.data(), 64 * 4, 64, 32));
        auto narrowCr = flatPicture(64, 32, kColumns, layout);
        narrowCr->strides[layout == PictureLayout::planar ? 2 : 1] = 16;  // rows shorter than the picture's
        EXPECT_FALSE(converter.convert(*narrowCr, pixels.data(), 64 * 4, 64, 32));
    }
    const auto good = flatPicture(64, 32, kColumns);
    EXPECT_FALSE(converter.convert(*good, pixels.data(), 64 * 4, 0, 32));
    EXPECT_FALSE(converter.convert(*good, pixels.data(), 63 * 4, 64, 32)) << "rows closer than a row's pixels";
    EXPECT_TRUE(converter.convert(*good, pixels.data(), 64 * 4, 64, 32));
}

// A process that may use one core converts in one slice, and the converters it makes and drops leave no
// memory behind: the leak checker at the end of the run reads what this thread left.
TEST(PictureRgbConverter, ConvertsOnOneCoreAndLeavesNothingBehind) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    bool converted = false;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const auto picture = flatPicture(128, 64, kColumns, PictureLayout::nv12);
        std::vector<uint8_t> pixels(size_t(64) * 32 * 4, 0);
        PictureRgbConverter converter;
        converted = converter.convert(*picture, pixels.data(), 64 * 4, 64, 32) &&
                    converter.convert(*picture, pixels.data(), 64 * 4, 64, 32 - 2);  // a second converter
        EXPECT_EQ(pixels[size_t(16) * 64 * 4 + 3], 0xFF);
    }).join();
    EXPECT_TRUE(converted);
}

}  // namespace
}  // namespace velkora::testing
