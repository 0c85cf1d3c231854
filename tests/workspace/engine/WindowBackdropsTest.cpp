// Reading a backdrop request, the JPEG of a frame's content within the message budget, the reply and the
// per-tile throttle.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "foundation/text/Base64.h"
#include "support/JpegPicture.h"
#include "workspace/engine/windows/WindowBackdrops.h"

namespace velkora {
namespace {

using nlohmann::json;
using testing::JpegPicture;

// `width` x `height` pixels of noise, which JPEG cannot squeeze.
PixelBuffer backdropNoise(int width, int height) {
    uint8_t* pixels = nullptr;
    PixelBuffer picture = PixelBuffer::allocate(width, height, &pixels);
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < size_t(width) * size_t(height) * 4; ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixels[i] = uint8_t(state);
    }
    return picture;
}

TEST(WindowBackdrops, ARequestNamesItsTileAndClampsItsWidth) {
    struct Case {
        const char* name;
        json message;
        std::optional<BackdropRequest> read;
    };
    const Case cases[] = {
        {"no tile", {{"max", 400}}, std::nullopt},
        {"a tile that is not text", {{"tile", 3}}, std::nullopt},
        {"defaults", {{"tile", "t1"}}, BackdropRequest{"t1", 1024, std::nullopt}},
        {"narrow", {{"tile", "t1"}, {"max", 100}, {"req", 7}}, BackdropRequest{"t1", 160, 7}},
        {"wide", {{"tile", "t1"}, {"max", 5000}}, BackdropRequest{"t1", 1600, std::nullopt}},
        {"within", {{"tile", "t1"}, {"max", 900.0}}, BackdropRequest{"t1", 900, std::nullopt}},
        {"max as text", {{"tile", "t1"}, {"max", "300"}, {"req", "4"}}, BackdropRequest{"t1", 1024, std::nullopt}},
        {"fractions", {{"tile", "t1"}, {"max", 300.5}, {"req", 1.5}}, BackdropRequest{"t1", 1024, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseBackdropRequest(c.message), c.read) << c.name;
}

// Noise of these sizes fits the budget only after the quality is lowered, after the width is too, after
// it is halved, or never.
TEST(WindowBackdrops, QualityGoesDownBeforeTheWidthAndTheWidthAtMostToHalf) {
    struct Case {
        const char* name;
        int width, height, budget;
        std::optional<int> pictureWidth;
    };
    const Case cases[] = {
        {"lower quality at full width", 1100, 1100, 1100, 1100},
        {"seven tenths of the width", 1600, 1600, 1600, 1120},
        {"half the width", 1600, 4000, 1600, 800},
        {"too much even at half", 1000, 14000, 1000, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto jpeg = encodeBackdropJPEG(backdropNoise(c.width, c.height), {0, 0, double(c.width), double(c.height)}, c.budget);
        ASSERT_EQ(jpeg.has_value(), c.pictureWidth.has_value()) << c.name;
        if (!jpeg) continue;
        EXPECT_LE(base64Encode(*jpeg).size(), 700'000u) << c.name;
        const auto picture = JpegPicture::decode(*jpeg);
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->width, *c.pictureWidth) << c.name;
    }
}

// A frame with margins around its content: the picture is the content alone, never wider than it.
TEST(WindowBackdrops, ThePictureIsTheFramesContentAtMostAsWideAsIt) {
    uint8_t* pixels = nullptr;
    const PixelBuffer frame = PixelBuffer::allocate(600, 300, &pixels);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 600; ++x) {
            uint8_t* p = pixels + (size_t(y) * 600 + size_t(x)) * 4;
            const bool content = x >= 100 && x < 500 && y >= 50 && y < 250;
            p[0] = content ? 0 : 255, p[1] = 0, p[2] = content ? 255 : 0, p[3] = 255;  // red content, blue margins
        }
    const auto jpeg = makeBackdrop(frame, {100, 50, 400, 200}, 1024);
    ASSERT_TRUE(jpeg);
    const auto picture = JpegPicture::decode(*jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 400);
    EXPECT_EQ(picture->height, 200);
    for (auto [x, y] : {std::pair{1, 1}, {398, 198}, {200, 100}})
        EXPECT_TRUE(testing::near(picture->at(x, y), 0xFF0000, 40)) << x << "," << y << " " << std::hex << picture->at(x, y);

    const auto narrow = makeBackdrop(frame, {100, 50, 400, 200}, 160);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(JpegPicture::decode(*narrow)->width, 160);
    EXPECT_FALSE(makeBackdrop(frame, {0, 0, 0, 0}, 1024)) << "no content, no picture";
}

TEST(WindowBackdrops, TheReplyCarriesRequestNumberAndStaleOnlyWhenThereAreAny) {
    BackdropReply reply{"t1", 7, 12, {0xFF, 0xD8, 0xFF}, std::nullopt, false};
    EXPECT_EQ(json(reply.message()), json({{"type", "workspaceBackdrop"}, {"tile", "t1"}, {"window", 7}, {"gen", 12}, {"jpeg", "/9j/"}}));
    reply.req = 3;
    reply.stale = true;
    const auto message = reply.message();
    EXPECT_EQ(message["req"], 3);
    EXPECT_EQ(message["stale"], true);
}

TEST(WindowBackdrops, OneBackdropPerTileStartsEveryFourTenthsOfASecond) {
    BackdropThrottle throttle;
    EXPECT_TRUE(throttle.admit("t1", 10.0));
    EXPECT_FALSE(throttle.admit("t1", 10.3));
    EXPECT_TRUE(throttle.admit("t2", 10.3)) << "each tile has its own turn";
    EXPECT_TRUE(throttle.admit("t1", 10.4));
    EXPECT_FALSE(throttle.admit("t1", 10.7)) << "counted from the last one that started";
    throttle.keepOnly([](const std::string& tile) { return tile == "t2"; });
    EXPECT_TRUE(throttle.admit("t1", 10.7)) << "a tile no longer assigned starts afresh";
    EXPECT_FALSE(throttle.admit("t2", 10.5));
}

}  // namespace
}  // namespace velkora
