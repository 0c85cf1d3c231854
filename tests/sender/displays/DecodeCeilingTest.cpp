// Capture sizes under the receiver's decode ceiling, for a mirrored display, an Extend display and the
// Window-mode canvas.
#include <gtest/gtest.h>

#include "sender/video/DecodeCeiling.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {
namespace {

// Runs the mirror, Extend and Window-mode size calculations on plain numbers and checks the size
// each one returns, together with the log line where the calculation gives one. The limits travel
// in a hello built by ceiling(), which sets nothing else; the Window-mode test then adds the
// screen's pixels and scale to it. The calculations are called directly, without a display or a
// session, so each row stands alone.
DeviceHello ceiling(std::optional<int64_t> wide, std::optional<int64_t> high) {
    DeviceHello hello;
    hello.maxEncodeWide = wide;
    hello.maxEncodeHigh = high;
    return hello;
}

TEST(DecodeCeilingTest, MirrorCaptureSizes) {
    struct Case {
        const char* name;
        int64_t wide, high;
        StreamQuality quality;
        std::optional<DeviceHello> hello;
        CaptureSize size;
        std::optional<std::string> line;
    };
    // Both sides shrink by the smaller ratio and then drop to an even number: 3440x1440 under
    // 1920x1080 scales by 1920/3440, the height comes to 803.7 and ends at 802. With only one
    // bound the ceiling is ignored, and no side goes below 2.
    const Case cases[] = {
        {"both sides at the ceiling", 2560, 1600, StreamQuality::best, ceiling(1920, 1200), {1920, 1200},
         "mirror stream capped at 1920x1200 by the receiver's decode ceiling 1920x1200"},
        {"balanced already fits", 2560, 1600, StreamQuality::balanced, ceiling(1920, 1200), {1920, 1200}, std::nullopt},
        {"only one bound", 2560, 1600, StreamQuality::best, ceiling(1920, std::nullopt), {2560, 1600}, std::nullopt},
        {"ultrawide under 1080p", 3440, 1440, StreamQuality::best, ceiling(1920, 1080), {1920, 802},
         "mirror stream capped at 1920x802 by the receiver's decode ceiling 1920x1080"},
        {"no hello", 2561, 1601, StreamQuality::fast, std::nullopt, {1280, 800}, std::nullopt},
        {"tiny ceiling keeps two pixels", 2560, 1600, StreamQuality::best, ceiling(1, 1), {2, 2},
         "mirror stream capped at 2x2 by the receiver's decode ceiling 1x1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for a receiver that sent no hello; otherwise the pointer leads
        // into the table row, which outlives the call.
        const auto outcome = mirrorCaptureSize(c.wide, c.high, qualityScale(c.quality), c.hello ? &*c.hello : nullptr);
        EXPECT_EQ(outcome.size, c.size);
        EXPECT_EQ(outcome.logLine, c.line);
    }
}

TEST(DecodeCeilingTest, ExtendCaptureSizes) {
    // The display's pixels, whatever its pixels per point.
    const auto none = extendDisplayCaptureSize(2560, 1600, 1.0, nullptr);
    // Comparing the whole outcome also proves that no log line was produced.
    EXPECT_EQ(none, (CeilingOutcome{{2560, 1600}, std::nullopt}));
    const auto oneToOne = extendDisplayCaptureSize(1600, 1000, 1.0, nullptr);
    EXPECT_EQ(oneToOne, (CeilingOutcome{{1600, 1000}, std::nullopt}));
    const auto hello = ceiling(1920, 1080);
    // The width ratio 1920/2732 is the smaller one; it takes 1536 to 1079.5, which ends at the
    // even 1078.
    const auto capped = extendDisplayCaptureSize(2732, 1536, 1.0, &hello);
    EXPECT_EQ(capped.size, (CaptureSize{1920, 1078}));
    EXPECT_EQ(capped.logLine, "stream capped at 1920x1078 by the receiver's decode ceiling 1920x1080");
    // The scale is applied before the ceiling: half of 2732x1536 is 1366x768, which is already
    // inside, so nothing is capped or logged.
    const auto fits = extendDisplayCaptureSize(2732, 1536, 0.5, &hello);
    EXPECT_EQ(fits, (CeilingOutcome{{1366, 768}, std::nullopt}));
}

TEST(DecodeCeilingTest, WindowCanvasSizes) {
    struct Case {
        const char* name;
        int64_t wide, high;
        double statedScale, pixelsPerPoint;
        StreamQuality quality;
        std::optional<int64_t> maxWide, maxHigh;
        CaptureSize size;
    };
    // The pixels are divided by the stated scale and multiplied by the desktop's, then quality and
    // limits apply: 2388 / 3 * 1.5 gives 1194. Sides end even and at least 64, so 100 at fast,
    // which would be 50, becomes 64. A missing or zero limit on one side switches off both.
    const Case cases[] = {
        {"balanced without limits", 2732, 2048, 2, 2, StreamQuality::balanced, std::nullopt, std::nullopt, {2048, 1536}},
        {"the width limit is the smaller ratio", 2732, 2048, 2, 2, StreamQuality::best, 1920, 1440, {1920, 1438}},
        {"tiny at fast", 100, 100, 1, 1, StreamQuality::fast, std::nullopt, std::nullopt, {64, 64}},
        {"only the width limit", 2732, 2048, 2, 2, StreamQuality::best, 1920, std::nullopt, {2732, 2048}},
        {"a zero limit", 2732, 2048, 2, 2, StreamQuality::best, 1920, 0, {2732, 2048}},
        {"already inside", 2732, 2048, 2, 2, StreamQuality::fast, 1920, 1440, {1366, 1024}},
        {"an odd limit", 1920, 1200, 1, 1, StreamQuality::best, 3000, 1081, {1728, 1080}},
        // A screen of 1600 x 1000 points announced at 2x, on desktops of either scale.
        {"a desktop at 1 takes the points as pixels", 3200, 2000, 2, 1, StreamQuality::best, std::nullopt, std::nullopt, {1600, 1000}},
        {"a desktop at 2 keeps twice the points", 3200, 2000, 2, 2, StreamQuality::best, std::nullopt, std::nullopt, {3200, 2000}},
        {"a desktop at 1 at balanced", 3200, 2000, 2, 1, StreamQuality::balanced, std::nullopt, std::nullopt, {1200, 750}},
        {"a device at 3x on a desktop at 1.5", 2388, 1668, 3, 1.5, StreamQuality::best, std::nullopt, std::nullopt, {1194, 834}},
        {"the decode limit after the desktop's scale", 3200, 2000, 2, 1, StreamQuality::best, 1280, 1280, {1280, 800}},
        {"a stated scale of 0 leaves the pixels", 3200, 2000, 0, 1, StreamQuality::best, std::nullopt, std::nullopt, {3200, 2000}},
        {"a side of nothing still fits the limit", 5120, 0, 1.5, 1.5, StreamQuality::best, 1620, 1080, {1620, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh hello for each row keeps one row's limits and scale out of the next.
        DeviceHello hello = ceiling(c.maxWide, c.maxHigh);
        hello.pixelsWide = c.wide;
        hello.pixelsHigh = c.high;
        hello.scale = c.statedScale;
        EXPECT_EQ(windowCaptureSize(hello, c.quality, c.pixelsPerPoint), c.size);
    }
}

}  // namespace
}  // namespace velkora
