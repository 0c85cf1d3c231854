#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "TestVideo.h"
#include "sender/video/VideoEncoder.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using testing::AnnexBDecoder;
using testing::AnswerCollector;
using testing::solidPicture;

// NAL unit types of an Annex-B stream written with 4-byte start codes.
std::vector<int> nalTypes(const std::vector<uint8_t>& bytes, StreamCodec codec) {
    std::vector<int> types;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) {
            uint8_t header = bytes[i + 4];
            types.push_back(codec == StreamCodec::hevc ? (header >> 1) & 0x3F : header & 0x1F);
            i += 4;
        }
    }
    return types;
}

// Expected 8-bit studio-range luma of a BGRA colour.
double lumaOf(uint8_t b, uint8_t g, uint8_t r) { return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255; }

struct RoundTripCase {
    const char* name;
    StreamCodec codec;
    bool lowLatency;
    int width, height;
    int decodedWidth, decodedHeight;
    std::vector<int> parameterSetTypes;
    std::vector<int> idrTypes;
};

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EncoderRoundTrip, KeyFramesCarryParameterSetsAndTheStreamDecodes) {
    const auto& c = GetParam();
    SenderVideoEncoder encoder;
    ASSERT_EQ(encoder.configure(c.width, c.height, 30, 2'000'000, c.codec, c.lowLatency), 0);
    auto current = encoder.current();
    ASSERT_TRUE(current.session);
    ASSERT_EQ(encoder.outputCodec(current.token), c.codec);

    constexpr int kFrames = 6;
    constexpr int kForcedKey = 3;
    const uint8_t b = 40, g = 200, r = 90;
    AnswerCollector answers;
    for (int i = 0; i < kFrames; ++i) {
        auto picture = solidPicture(c.width, c.height, b, g, r, i * 16);
        ASSERT_EQ(current.session->encodeFrame(picture, 1000 + i, i == kForcedKey, answers.handler()), 0);
    }
    auto got = answers.waitFor(kFrames);
    ASSERT_EQ(got.size(), size_t(kFrames));

    std::vector<std::vector<uint8_t>> units;
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i].status, 0);
        ASSERT_TRUE(got[i].sample);
        EXPECT_EQ(got[i].sample->presentationTime, 1000 + i);
        bool key = i == 0 || i == kForcedKey;
        EXPECT_EQ(SenderVideoEncoder::isSyncSample(*got[i].sample), key);
        auto bytes = SenderVideoEncoder::annexB(*got[i].sample, c.codec);
        ASSERT_TRUE(bytes);
        auto types = nalTypes(*bytes, c.codec);
        bool hasIDR = std::any_of(types.begin(), types.end(), [&](int t) {
            return std::count(c.idrTypes.begin(), c.idrTypes.end(), t) > 0;
        });
        bool hasSets = std::any_of(types.begin(), types.end(), [&](int t) {
            return std::count(c.parameterSetTypes.begin(), c.parameterSetTypes.end(), t) > 0;
        });
        if (key) {
            ASSERT_GE(types.size(), c.parameterSetTypes.size());
            EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + ptrdiff_t(c.parameterSetTypes.size())),
                      c.parameterSetTypes);
            EXPECT_TRUE(hasIDR);
        } else {
            EXPECT_FALSE(hasSets);
            EXPECT_FALSE(hasIDR);
        }
        units.push_back(std::move(*bytes));
    }

    AnnexBDecoder fromStart(c.codec);
    ASSERT_TRUE(fromStart.opened());
    std::optional<testing::DecodedPicture> last;
    for (int i = 0; i < kFrames; ++i) {
        last = fromStart.decode(units[i]);
        ASSERT_TRUE(last) << "frame " << i << " did not decode";
        EXPECT_EQ(last->width, c.decodedWidth);
        EXPECT_EQ(last->height, c.decodedHeight);
        // The pictures were converted with BT.601 at studio range, and the stream must say so.
        EXPECT_EQ(last->matrix, AVCOL_SPC_SMPTE170M);
        EXPECT_EQ(last->range, AVCOL_RANGE_MPEG);
    }
    EXPECT_NEAR(last->meanLuma, lumaOf(b, g, r), 8);

    // A receiver that joins at the requested key frame needs nothing sent before it.
    AnnexBDecoder fromKey(c.codec);
    for (int i = kForcedKey; i < kFrames; ++i) {
        auto picture = fromKey.decode(units[i]);
        ASSERT_TRUE(picture) << "frame " << i << " did not decode after the key frame";
        if (i == kForcedKey) {
            EXPECT_TRUE(picture->keyFrame);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncoderRoundTrip,
    ::testing::Values(
        RoundTripCase{"h264", StreamCodec::h264, true, 320, 240, 320, 240, {7, 8}, {5}},
        RoundTripCase{"hevc", StreamCodec::hevc, true, 320, 240, 320, 240, {32, 33, 34}, {19, 20}},
        RoundTripCase{"h264_odd_size_plain_rate_control", StreamCodec::h264, false, 321, 181, 322, 182, {7, 8}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// A receiver decodes a frame's slices side by side: at 1080p each H.264 frame comes in at least four
// slices, also from a computer with fewer cores, and still each picture is answered before the next is
// handed in (slice threads hold nothing back).
TEST(VideoEncoder, FullHDFramesComeInAtLeastFourSlicesWithoutDelay) {
    cpu_set_t allowed, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
    struct Case {
        const char* cores;
        const cpu_set_t* set;
    };
    for (const auto& c : {Case{"every core allowed", &allowed}, Case{"two cores", &two}}) {
        SCOPED_TRACE(c.cores);
        // The encoder's threads start on this one and take its cores.
        ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), c.set), 0);
        SenderVideoEncoder encoder;
        const int status = encoder.configure(1920, 1080, 60, 8'000'000, StreamCodec::h264, true);
        ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
        ASSERT_EQ(status, 0);
        auto current = encoder.current();
        ASSERT_TRUE(current.session);
        AnswerCollector answers;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(current.session->encodeFrame(solidPicture(1920, 1080, 40, 200, 90, i * 64), i, i == 0, answers.handler()), 0);
            auto got = answers.waitFor(size_t(i + 1));
            ASSERT_EQ(got.size(), size_t(i + 1)) << "the picture was held back";
            ASSERT_TRUE(got[i].sample);
            auto bytes = SenderVideoEncoder::annexB(*got[i].sample, StreamCodec::h264);
            ASSERT_TRUE(bytes);
            auto types = nalTypes(*bytes, StreamCodec::h264);
            EXPECT_GE(std::count_if(types.begin(), types.end(), [](int t) { return t == 1 || t == 5; }), 4);
        }
    }
}

// Fine text at a low bit rate: the key frame of the stream blurs it, the refinement keeps it, and comes
// with parameter sets of its own.
TEST(VideoEncoder, ARefinementIsAKeyFrameOfItsOwnThatKeepsFineTextSharp) {
    for (StreamCodec codec : {StreamCodec::h264, StreamCodec::hevc}) {
        SCOPED_TRACE(codec == StreamCodec::hevc ? "HEVC" : "H.264");
        const int width = 320, height = 240;
        auto text = testing::paintedPicture(width, height, [](int x, int y) {
            const bool ink = (y % 12 < 9) && ((x * 7 + y * 3) % 11 < 3 || (y % 12 == 4 && x % 9 < 6));
            const int level = ink ? 0 : 255;
            return std::array{level, level, level};
        });
        SenderVideoEncoder encoder;
        ASSERT_EQ(encoder.configure(width, height, 30, 150'000, codec, true), 0);
        auto session = encoder.current().session;
        ASSERT_TRUE(session);
        AnswerCollector answers;
        ASSERT_EQ(session->encodeFrame(text, 1, true, answers.handler()), 0);
        ASSERT_EQ(session->refineFrame(text, 2, answers.handler()), 0);
        auto got = answers.waitFor(2);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_TRUE(got[0].sample && got[1].sample);
        EXPECT_EQ(got[1].sample->presentationTime, 2);
        EXPECT_TRUE(SenderVideoEncoder::isSyncSample(*got[1].sample));
        ASSERT_TRUE(got[1].sample->format);
        EXPECT_NE(got[1].sample->format->parameterSets, got[0].sample->format->parameterSets);

        std::vector<double> source;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = text.base + size_t(y) * size_t(text.bytesPerRow) + size_t(x) * 4;
                source.push_back(lumaOf(p[0], p[1], p[2]));
            }
        auto psnr = [&](const std::vector<uint8_t>& luma) {
            double squared = 0;
            for (size_t i = 0; i < source.size(); ++i) squared += (luma[i] - source[i]) * (luma[i] - source[i]);
            return 10 * std::log10(255.0 * 255.0 / std::max(squared / double(source.size()), 1e-9));
        };
        std::vector<double> quality;
        for (const auto& answer : got) {
            AnnexBDecoder decoder(codec);  // a receiver opens a decoder of its own for new parameter sets
            decoder.keepLuma();
            auto bytes = SenderVideoEncoder::annexB(*answer.sample, codec);
            ASSERT_TRUE(bytes);
            auto picture = decoder.decode(*bytes);
            ASSERT_TRUE(picture && picture->keyFrame);
            EXPECT_EQ(picture->matrix, AVCOL_SPC_SMPTE170M);
            EXPECT_EQ(picture->range, AVCOL_RANGE_MPEG);
            ASSERT_EQ(picture->luma.size(), source.size());
            quality.push_back(psnr(picture->luma));
        }
        EXPECT_GT(quality[1], quality[0] + 6) << quality[0] << " dB, refined " << quality[1] << " dB";
        // At its quantiser the refinement keeps such text at about 47-49 dB; a lossy conversion before the
        // encoder caps it near 30 dB at any quantiser.
        EXPECT_GT(quality[1], 42) << "refined " << quality[1] << " dB";
        session->invalidate();
    }
}

TEST(VideoEncoder, TokensMarkReplacedSessions) {
    std::atomic<int> attempts{0};
    std::atomic<bool> failNext{false};
    SenderVideoEncoder encoder([&](const VideoEncoderSettings& settings) {
        ++attempts;
        if (failNext) return std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>{-12902, nullptr};
        return VideoEncoderSession::create(settings);
    });

    EXPECT_FALSE(encoder.hasSession());
    EXPECT_EQ(encoder.sessionToken(), 0u);
    encoder.invalidate();
    encoder.invalidate();
    EXPECT_EQ(encoder.sessionToken(), 2u);

    uint64_t beforeConfigure = encoder.sessionToken();
    ASSERT_EQ(encoder.configure(64, 64, 30, 500'000, StreamCodec::hevc, true), 0);
    auto first = encoder.current();
    EXPECT_EQ(first.token, beforeConfigure + 2);  // the old session ended, then the new one came in
    EXPECT_EQ(encoder.outputCodec(first.token), StreamCodec::hevc);
    EXPECT_EQ(encoder.outputCodec(beforeConfigure), std::nullopt);

    failNext = true;
    EXPECT_EQ(encoder.configure(64, 64, 30, 500'000, StreamCodec::h264, true), -12902);
    EXPECT_FALSE(encoder.hasSession());
    EXPECT_FALSE(first.session->isValid()) << "the old session ends even when its replacement fails";
    EXPECT_EQ(encoder.outputCodec(first.token), std::nullopt);
    EXPECT_EQ(attempts.load(), 2);
}

TEST(VideoEncoder, InvalidationAnswersEveryQueuedPictureOnce) {
    auto [status, session] = VideoEncoderSession::create({640, 360, 30, 1'000'000, StreamCodec::h264, true});
    ASSERT_EQ(status, 0);
    AnswerCollector answers;
    constexpr int kQueued = 8;
    for (int i = 0; i < kQueued; ++i)
        ASSERT_EQ(session->encodeFrame(solidPicture(640, 360, 10, 20, 30, i), i, false, answers.handler()), 0);
    session->invalidate();

    bool lateHandlerRan = false;
    EXPECT_EQ(session->encodeFrame(solidPicture(640, 360, 0, 0, 0), 99, false,
                                   [&](int32_t, std::optional<EncodedSample>) { lateHandlerRan = true; }),
              kEncoderSessionInvalid);

    auto got = answers.waitFor(kQueued);
    ASSERT_EQ(got.size(), size_t(kQueued));
    for (const auto& answer : got) {
        if (answer.status == 0) {
            EXPECT_TRUE(answer.sample);
        } else {
            EXPECT_EQ(answer.status, kEncoderSessionInvalid);
        }
    }
    session.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers.waitFor(kQueued).size(), size_t(kQueued)) << "no picture is answered twice";
    EXPECT_FALSE(lateHandlerRan);
}

TEST(VideoEncoder, RefusesWhatItCannotEncode) {
    auto [status, session] = VideoEncoderSession::create({64, 64, 30, 500'000, StreamCodec::h264, false});
    ASSERT_EQ(status, 0);
    bool ran = false;
    EXPECT_NE(session->encodeFrame(PixelBuffer{}, 0, false, [&](int32_t, std::optional<EncodedSample>) { ran = true; }), 0);
    EXPECT_FALSE(ran);

    for (auto settings : {VideoEncoderSettings{0, 64, 30, 500'000, StreamCodec::h264, false},
                          VideoEncoderSettings{64, -2, 30, 500'000, StreamCodec::hevc, false},
                          VideoEncoderSettings{64, 64, 0, 500'000, StreamCodec::h264, false}}) {
        auto [refused, none] = VideoEncoderSession::create(settings);
        EXPECT_LT(refused, 0);
        EXPECT_FALSE(none);
    }
}

TEST(VideoEncoder, WarmUpLogsTheLastCreationStatus) {
    struct Case {
        int32_t failure;  // 0: creation works
        std::string expectedPrefix;
        int expectedAttempts;
    };
    for (const auto& c : {Case{0, "encoder warm-up: status=0 ms=", 1}, Case{-12915, "encoder warm-up: status=-12915 ms=", 2}}) {
        velkora::testing::ManualScheduler queue;
        int attempts = 0;
        warmUpEncoder(queue, std::chrono::seconds(2), [&](const VideoEncoderSettings& settings) {
            ++attempts;
            EXPECT_EQ(settings.codec, StreamCodec::hevc);
            EXPECT_EQ(settings.lowLatencyRateControl, attempts == 1);
            if (c.failure) return std::pair<int32_t, std::shared_ptr<VideoEncoderSession>>{c.failure, nullptr};
            return VideoEncoderSession::create(settings);
        });
        ::testing::internal::CaptureStdout();
        queue.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(attempts, 0);
        queue.advance(std::chrono::milliseconds(1));
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(attempts, c.expectedAttempts);
        EXPECT_NE(out.find(c.expectedPrefix + "0"), std::string::npos) << out;  // manual time stands still
    }
}

}  // namespace
}  // namespace velkora
