/*
 * Pins the choice between H.264 and HEVC for a stream, along with the frame rate limit and the raw
 * names it works with. The decision table runs chooseCodec over preference, encoder and receiver
 * support, stream size and an earlier runtime failure; its automatic rows turn on the limits that
 * the h264SafeFrameRate test fixes separately. The last test covers the conversions between enum
 * values and strings.
 */
#include <gtest/gtest.h>

#include <climits>

#include "sender/video/Codec.h"

namespace velkora {
namespace {

using Codecs = std::optional<std::vector<std::string>>;
constexpr auto kAuto = CodecPreference::automatic;

TEST(CodecChoice, DecisionTable) {
    struct Case {
        CodecPreference preference;
        bool hevcAvailable;
        // An absent list counts as no HEVC support, like a list without "hevc"; the match is
        // case-sensitive, so "HEVC" does not count.
        Codecs receiverCodecs;
        int64_t width, height, fps;
        bool failedAtRuntime;
        StreamCodec codec;
        const char* reason;
    };
    const Codecs both = std::vector<std::string>{"h264", "hevc"};
    const Codecs h264Only = std::vector<std::string>{"h264"};
    // The limit is inclusive: 1920x1080 has a safe rate of 253, so 253 stays on H.264 and 254
    // moves to HEVC. An explicit H.264 preference ignores the limit, as 7680x4320 at 120 shows
    // against a safe rate of 15. A runtime failure has its own reason text, even where encoder and
    // receiver both offer HEVC.
    const Case cases[] = {
        {kAuto, true, both, 1920, 1080, 60, false, StreamCodec::h264, "h264 safe configuration satisfies requested stream"},
        {kAuto, true, both, 1920, 1080, 253, false, StreamCodec::h264, "h264 safe configuration satisfies requested stream"},
        {kAuto, true, both, 1920, 1080, 254, false, StreamCodec::hevc, "h264 safe configuration would reduce requested stream"},
        {kAuto, true, both, 3840, 2160, 60, false, StreamCodec::h264, "h264 safe configuration satisfies requested stream"},
        {kAuto, true, both, 3840, 2160, 120, false, StreamCodec::hevc, "h264 safe configuration would reduce requested stream"},
        {kAuto, true, h264Only, 3840, 2160, 120, false, StreamCodec::h264, "hevc unavailable — using safest valid h264 configuration"},
        {kAuto, false, both, 3840, 2160, 120, false, StreamCodec::h264, "hevc unavailable — using safest valid h264 configuration"},
        {kAuto, true, std::vector<std::string>{"HEVC"}, 3840, 2160, 120, false, StreamCodec::h264,
         "hevc unavailable — using safest valid h264 configuration"},
        {kAuto, true, std::nullopt, 3840, 2160, 120, false, StreamCodec::h264, "hevc unavailable — using safest valid h264 configuration"},
        {kAuto, true, both, 3840, 2160, 120, true, StreamCodec::h264, "hevc unavailable at runtime — recovered to h264"},
        {kAuto, true, both, 0, 1080, 1, false, StreamCodec::h264, "h264 safe configuration satisfies requested stream"},
        {kAuto, true, both, 0, 1080, 2, false, StreamCodec::hevc, "h264 safe configuration would reduce requested stream"},
        {kAuto, true, both, INT64_MAX, INT64_MAX, 2, false, StreamCodec::hevc, "h264 safe configuration would reduce requested stream"},
        {CodecPreference::h264, true, both, 7680, 4320, 120, false, StreamCodec::h264, "explicit preference"},
        {CodecPreference::hevc, true, both, 640, 480, 30, false, StreamCodec::hevc, "explicit preference"},
        {CodecPreference::hevc, true, h264Only, 640, 480, 30, false, StreamCodec::h264, "receiver does not advertise hardware HEVC decode"},
        {CodecPreference::hevc, false, both, 640, 480, 30, false, StreamCodec::h264, "receiver does not advertise hardware HEVC decode"},
        {CodecPreference::hevc, true, both, 640, 480, 30, true, StreamCodec::h264, "hevc unavailable at runtime — recovered to h264"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.preference) << " " << c.width << "x" << c.height << "@" << c.fps);
        // The reason is compared too, so rewording one in chooseCodec means changing the rows
        // here.
        EXPECT_EQ(chooseCodec(c.preference, c.hevcAvailable, c.receiverCodecs, c.width, c.height, c.fps, c.failedAtRuntime),
                  (CodecDecision{c.codec, c.reason}));
    }
}

TEST(CodecChoice, H264SafeFrameRate) {
    struct Case {
        int64_t width, height;
        int safe;
    };
    // The values fit 2,073,600 blocks of 16x16 a second, divided by the picture's blocks, less one
    // and at least 1. 1920x1080 is 120 by 68 blocks, the height rounded up from 67.5: 2,073,600 /
    // 8,160 gives 254, so 253. With 1440 by 721 blocks the quotient is 1, and the floor lifts 0
    // back to 1. Zero and negative sizes give 1 as well, and INT64_MAX guards the rounding up,
    // where adding to the width before dividing would overflow.
    for (auto c : {Case{1920, 1080, 253}, Case{3840, 2160, 63}, Case{7680, 4320, 15}, Case{0, 1080, 1},
                   Case{1920, -1, 1}, Case{16, 16, 2'073'599}, Case{16 * 1440, 16 * 720, 1},
                   Case{16 * 1440, 16 * 721, 1}, Case{INT64_MAX, 32, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(h264SafeFrameRate(c.width, c.height), c.safe);
    }
}

TEST(CodecChoice, RawValuesRoundTrip) {
    for (auto codec : allStreamCodecs) EXPECT_EQ(streamCodecFromRaw(rawValue(codec)), codec);
    for (auto preference : allCodecPreferences) EXPECT_EQ(codecPreferenceFromRaw(rawValue(preference)), preference);
    // The raw name differs from the enumerator's, which is why "automatic" is refused below.
    EXPECT_EQ(rawValue(CodecPreference::automatic), "auto");
    EXPECT_EQ(streamCodecFromRaw("HEVC"), std::nullopt);
    EXPECT_EQ(codecPreferenceFromRaw("automatic"), std::nullopt);
    EXPECT_EQ(streamQualityFromRaw("balanced"), StreamQuality::balanced);
    // Needs an HEVC encoder where the test runs, or it fails.
    EXPECT_TRUE(hevcEncoderAvailable());
}

}  // namespace
}  // namespace velkora
