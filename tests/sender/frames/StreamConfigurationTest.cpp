// Capture settings as a stream configuration, and the pixel format override.
#include <gtest/gtest.h>

#include "sender/capture/StreamConfiguration.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

TEST(StreamConfiguration, AnAudioOnlyStreamIsTinySlowAndWithoutCursor) {
    // The settings ask for 120 frames a second, a 3840 by 2160 picture and the cursor;
    // audioCarrierOnly overrides all three. An interval of 0.5 s means at most two pictures a
    // second.
    DisplayCaptureSettings settings{.targetFPS = 120, .capturesAudio = true, .pixelsWide = 3840, .pixelsHigh = 2160,
                                    .showsCursor = true, .audioCarrierOnly = true};
    auto configuration = makeStreamConfiguration(settings);
    EXPECT_EQ(configuration.width, 64);
    EXPECT_EQ(configuration.height, 36);
    EXPECT_DOUBLE_EQ(configuration.minimumFrameInterval, 0.5);
    EXPECT_FALSE(configuration.showsCursor);
    EXPECT_TRUE(configuration.soundOnly) << "its pictures go unused";
    EXPECT_TRUE(configuration.capturesAudio);
    EXPECT_EQ(configuration.sampleRate, 48000);
    EXPECT_EQ(configuration.channelCount, 2);
}

TEST(StreamConfiguration, GrabsAtMostAtTheFrameRate) {
    struct Case {
        int fps;
        double interval;
    };
    // The interval is one second divided by the rate. A rate of 0 or -3 gives 1.0, the interval of
    // one frame a second, so neither a division by zero nor a negative interval comes out.
    for (auto c : {Case{60, 1.0 / 60}, Case{0, 1.0}, Case{-3, 1.0}, Case{30, 1.0 / 30}}) {
        auto configuration = makeStreamConfiguration(DisplayCaptureSettings{.targetFPS = c.fps, .pixelsWide = 1920,
                                                                            .pixelsHigh = 1080, .showsCursor = true});
        EXPECT_DOUBLE_EQ(configuration.minimumFrameInterval, c.interval) << c.fps;
        EXPECT_EQ(configuration.width, 1920);
        EXPECT_EQ(configuration.height, 1080);
        EXPECT_EQ(configuration.queueDepth, 8);
        EXPECT_TRUE(configuration.showsCursor);
        EXPECT_FALSE(configuration.soundOnly);
    }
    // One second divided by 2147483647 is about 4.7e-10, which must not end up as 0.
    auto huge = makeStreamConfiguration(DisplayCaptureSettings{.targetFPS = INT32_MAX});
    EXPECT_GT(huge.minimumFrameInterval, 0);
}

TEST(StreamConfiguration, OnlyExactlyBgraSelectsBGRA) {
    struct Case {
        std::optional<std::string> stored;
        uint32_t format;
    };
    // The comparison is case-sensitive, and an absent or unknown value falls back to 420v.
    for (const auto& c : {Case{std::nullopt, kPixelFormat420v}, Case{"bgra", kPixelFormatBGRA},
                          Case{"BGRA", kPixelFormat420v}, Case{"argb", kPixelFormat420v}}) {
        testing::MemoryDefaults defaults;
        // For the absent case the key is left unset, which is not the same as storing an empty
        // string.
        if (c.stored) defaults.set("pixfmt", *c.stored);
        EXPECT_EQ(capturePixelFormat(defaults), c.format) << c.stored.value_or("(absent)");
    }
    testing::MemoryDefaults numeric;
    // A number under the key is not read as a format name and takes the same fallback.
    numeric.set("pixfmt", 7);
    EXPECT_EQ(capturePixelFormat(numeric), kPixelFormat420v);
}

TEST(StreamConfiguration, SettingsDifferingOnlyInPixelFormatAreNotEqual) {
    DisplayCaptureSettings a{.pixelFormat = kPixelFormatBGRA};
    DisplayCaptureSettings b{.pixelFormat = kPixelFormat420v};
    EXPECT_NE(a, b);
    // The format must also reach the built configuration, or two configurations that differ only
    // there would compare equal.
    EXPECT_NE(makeStreamConfiguration(a), makeStreamConfiguration(b));
}

}  // namespace
}  // namespace velkora
