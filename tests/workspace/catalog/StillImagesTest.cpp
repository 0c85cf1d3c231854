// The sizes of window and monitor stills, scaling a picture or a region of it, and its JPEG bytes.
#include <gtest/gtest.h>

#include "support/JpegPicture.h"
#include "workspace/stills/StillImages.h"

namespace velkora {
namespace {

using testing::JpegPicture;
using testing::near;

// A picture whose left half is one colour and right half another, each 0xRRGGBB.
PixelBuffer halves(int width, int height, uint32_t left, uint32_t right) {
    // `allocate` hands back the writable bytes through `pixels`, which are filled before the
    // picture is returned.
    uint8_t* pixels = nullptr;
    PixelBuffer picture = PixelBuffer::allocate(width, height, &pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division puts the seam at `width / 2`, and with an odd width the middle
            // column takes the right colour: at width 5, columns 0 and 1 are left.
            const uint32_t colour = x < width / 2 ? left : right;
            uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
            // Bytes lie as blue, green, red, alpha, so 0xFF0000 is stored as 0, 0, 255, 255.
            // Checks on raw pixels must read red at index 2.
            p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16), p[3] = 255;
        }
    return picture;
}

TEST(StillImages, WindowAndMonitorStillsTakeTheirSizesFromTheAskedWidth) {
    // 3 points of height at 240 / 1000 come to 0.72, yet the still is 2 high: a very flat window
    // never shrinks to nothing. The next case is a plain 0.3 scale, 600 to 180.
    EXPECT_EQ(windowStillSize(1000, 3, 240), (StillSize{240, 2}));
    EXPECT_EQ(windowStillSize(800, 600, 240), (StillSize{240, 180}));
    EXPECT_EQ(windowStillSize(0, 50, 64), (StillSize{64, 3200}));  // a zero width counts as one point

    struct Case {
        const char* name;
        double w, h;
        int pixelsW, pixelsH;
        std::optional<DisplayStillDetail> detail;
        DisplayStillPlan plan;
    };
    // A detail's region is given in fractions of the monitor, the plan's in points: 0.5, 0.5,
    // 0.25, 0.25 of 1920 x 1080 is 960, 540, 480, 270. The asked width is a ceiling, so 480 native
    // pixels stay 480 though 960 were asked.
    const Case cases[] = {
        {"ordinary, 135 rounded down to even", 2560, 1440, 5120, 2880, std::nullopt, {{0, 0, 2560, 1440}, {240, 134}}},
        {"detail of all of it", 2560, 1440, 5120, 2880, DisplayStillDetail{1280, std::nullopt}, {{0, 0, 2560, 1440}, {1280, 720}}},
        {"left half, native below the limit", 1920, 1080, 1920, 1080, DisplayStillDetail{1600, StillRect{0, 0, 0.5, 1}},
         {{0, 0, 960, 1080}, {960, 1080}}},
        {"a small region at its native size", 1920, 1080, 1920, 1080, DisplayStillDetail{960, StillRect{0.5, 0.5, 0.25, 0.25}},
         {{960, 540, 480, 270}, {480, 270}}},
    };
    // The 240 is the ordinary still width. It decides only the case without a detail; the others
    // follow the width inside `DisplayStillDetail`.
    for (const Case& c : cases) EXPECT_EQ(planDisplayStill(c.w, c.h, c.pixelsW, c.pixelsH, 240, c.detail), c.plan) << c.name;
}

TEST(StillImages, ScalingTakesTheAskedRegionAtTheAskedSize) {
    const PixelBuffer picture = halves(400, 100, 0xFF0000, 0x0000FF);
    auto whole = makeThumbnailImage(picture, std::nullopt, 200);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 200);
    EXPECT_EQ(whole->height, 50);
    // A region at the bottom right holds only the right half's colour.
    auto region = scaleStill(picture, StillRect{300, 50, 100, 50}, {40, 20});
    ASSERT_TRUE(region);
    EXPECT_EQ(region->width, 40);
    EXPECT_EQ(region->height, 20);
    // The last row is read at both edges and in the middle, stepping by the result's own
    // `bytesPerRow`. Blue is 255 and red 0 at each, so no column came from left of the seam at
    // 200.
    for (int x : {0, 20, 39}) {
        const uint8_t* p = region->base + size_t(19) * size_t(region->bytesPerRow) + size_t(x) * 4;
        EXPECT_EQ(p[0], 255) << x;
        EXPECT_EQ(p[2], 0) << x;
    }
    EXPECT_FALSE(scaleStill(picture, StillRect{500, 0, 10, 10}, {10, 10}));  // outside the picture
    // With no pixels to read or no width to fill, the result is empty rather than a picture of
    // size zero.
    EXPECT_FALSE(scaleStill(PixelBuffer{}, std::nullopt, {10, 10}));
    EXPECT_FALSE(scaleStill(picture, std::nullopt, {0, 10}));
}

TEST(StillImages, JpegBytesDecodeToThePicture) {
    const PixelBuffer picture = halves(240, 134, 0xE02020, 0x20A040);
    auto bytes = encodeJPEG(picture, kWindowStillQuality);
    ASSERT_TRUE(bytes);
    auto decoded = JpegPicture::decode(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 240);
    EXPECT_EQ(decoded->height, 134);
    // JPEG is lossy, so colours are compared with a tolerance, and both points lie well away from
    // the seam at column 120, where the halves blur into each other.
    EXPECT_TRUE(near(decoded->at(30, 60), 0xE02020)) << std::hex << decoded->at(30, 60);
    EXPECT_TRUE(near(decoded->at(200, 60), 0x20A040)) << std::hex << decoded->at(200, 60);
    EXPECT_FALSE(encodeJPEG(PixelBuffer{}, 0.6));

    // Noise that no quality fits under the detail limit gives no detail still; a plain picture does.
    uint8_t* pixels = nullptr;
    PixelBuffer noise = PixelBuffer::allocate(1600, 1600, &pixels);
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t(1600) * 1600 * 4; ++i) {
        // A fixed seed gives the same noise on each run, with the unsigned arithmetic wrapping at
        // 32 bits. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245u + 12345u;
        pixels[i] = uint8_t(state >> 24);
    }
    EXPECT_FALSE(encodeDetailJPEG(noise));
    auto plain = encodeDetailJPEG(halves(1600, 900, 0x808080, 0x404040));
    ASSERT_TRUE(plain);
    EXPECT_LE(plain->size(), kMaxDetailJPEGBytes);
}

}  // namespace
}  // namespace velkora
