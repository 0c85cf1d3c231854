/*
 * Checks how SenderVideoEncoder::annexB swaps the four-byte big-endian length before each unit for
 * the start code 0, 0, 0, 1, and when it puts the parameter sets ahead of the units. Two small
 * builders make the samples, a table pairs each one with the bytes it must give, and a last test
 * pins the sync rule that the key-frame cases lean on.
 */
#include <gtest/gtest.h>

#include "sender/video/VideoEncoder.h"

namespace velkora {
namespace {

using Bytes = std::vector<uint8_t>;

std::shared_ptr<const VideoFormatDescription> description(StreamCodec codec, std::vector<Bytes> sets) {
    auto format = std::make_shared<VideoFormatDescription>();
    format->codec = codec;
    format->parameterSets = std::move(sets);
    return format;
}

// A `data` of nullopt is a sample without data, distinct from an empty one; `notSync` has three
// states, and only true makes a non-key frame.
EncodedSample sample(std::optional<Bytes> data, std::optional<bool> notSync,
                     std::shared_ptr<const VideoFormatDescription> format = nullptr) {
    EncodedSample s;
    s.data = std::move(data);
    s.notSync = notSync;
    s.format = std::move(format);
    return s;
}

TEST(AnnexB, RewritesLengthPrefixedUnits) {
    // The non-key case carries these sets too, so their absence from its output comes from the
    // mark and not from a lack of sets.
    const auto hevcSets = description(StreamCodec::hevc, {{0x40, 0x01}, {0x42, 0x01, 0x01}, {0x44, 0x01}});
    struct Case {
        const char* name;
        EncodedSample input;
        StreamCodec codec;
        std::optional<Bytes> expected;
    };
    // A one-byte unit's length header, 0, 0, 0, 1, equals the start code, so those cases prove
    // only what is added before the unit or dropped after it. The 5, 3 and 2 byte units show the
    // rewrite itself.
    const Case cases[] = {
        {"non-key frame of 5 and 3 bytes: no parameter sets",
         sample(Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 3, 6, 7, 8}, true, hevcSets), StreamCodec::hevc,
         Bytes{0, 0, 0, 1, 1, 2, 3, 4, 5, 0, 0, 0, 1, 6, 7, 8}},
        {"HEVC key frame: VPS, SPS, PPS first", sample(Bytes{0, 0, 0, 2, 0x26, 0x01}, false, hevcSets),
         StreamCodec::hevc,
         Bytes{0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1, 0x44, 0x01, 0, 0, 0, 1, 0x26, 0x01}},
        {"H.264 key frame without the mark",
         sample(Bytes{0, 0, 0, 1, 0x65}, std::nullopt, description(StreamCodec::h264, {{0x67, 9}, {0x68, 8}})),
         StreamCodec::h264, Bytes{0, 0, 0, 1, 0x67, 9, 0, 0, 0, 1, 0x68, 8, 0, 0, 0, 1, 0x65}},
        {"a length past the end stops the rewrite, earlier units stay",
         sample(Bytes{0, 0, 0, 2, 0x41, 1, 0, 0, 0, 9, 0x41, 2}, true), StreamCodec::h264,
         Bytes{0, 0, 0, 1, 0x41, 1}},
        {"a key frame whose description has no sets gets none",
         sample(Bytes{0, 0, 0, 1, 0x65}, false, description(StreamCodec::h264, {})), StreamCodec::h264,
         Bytes{0, 0, 0, 1, 0x65}},
        {"a key frame without a description", sample(Bytes{0, 0, 0, 1, 0x65}, false), StreamCodec::h264,
         Bytes{0, 0, 0, 1, 0x65}},
        {"a header cut short gives nothing after the last whole unit",
         sample(Bytes{0, 0, 0, 1, 0x41, 0, 0}, true), StreamCodec::h264, Bytes{0, 0, 0, 1, 0x41}},
        {"no data", sample(std::nullopt, true), StreamCodec::h264, std::nullopt},
        {"empty data", sample(Bytes{}, true), StreamCodec::h264, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals keeps "nothing to send" apart from an empty buffer: nullopt equals
        // only nullopt.
        EXPECT_EQ(SenderVideoEncoder::annexB(c.input, c.codec), c.expected);
    }
}

TEST(AnnexB, SyncSampleUnlessMarkedNotSync) {
    EXPECT_TRUE(SenderVideoEncoder::isSyncSample(sample(Bytes{1}, std::nullopt)));
    EXPECT_TRUE(SenderVideoEncoder::isSyncSample(sample(Bytes{1}, false)));
    EXPECT_FALSE(SenderVideoEncoder::isSyncSample(sample(Bytes{1}, true)));
}

}  // namespace
}  // namespace velkora
