#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "sender/media/AudioCaptureEncoder.h"
#include "support/AacDecoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velkora {
namespace {

using testing::decodeAAC;
using testing::frequencyAndLevel;

constexpr double kPi = 3.14159265358979323846;

// Contiguous blocks of a sine tone, in the format a capture stream would deliver.
class ToneSource {
public:
    ToneSource(AudioStreamFormat format, double hz = 440.0, double amplitude = 0.5)
        : format_(format), hz_(hz), amplitude_(amplitude) {}

    AudioSampleBuffer next(uint64_t frames, double skipSeconds = 0) {
        at_ += skipSeconds;
        AudioSampleBuffer buffer;
        buffer.format = format_;
        buffer.presentationSeconds = 100.0 + at_;
        buffer.frameCount = frames;
        const uint32_t channels = format_.channelCount;
        buffer.data.resize(frames * channels * format_.bytesPerSample());
        for (uint64_t i = 0; i < frames; ++i) {
            float v = float(amplitude_ * std::sin(2 * kPi * hz_ * double(sample_ + i) / format_.sampleRate));
            for (uint32_t ch = 0; ch < channels; ++ch) {
                switch (format_.sampleFormat) {
                case AudioSampleFormat::float32Interleaved:
                    std::memcpy(&buffer.data[(i * channels + ch) * 4], &v, 4);
                    break;
                case AudioSampleFormat::float32Planar:
                    std::memcpy(&buffer.data[(ch * frames + i) * 4], &v, 4);
                    break;
                case AudioSampleFormat::int16Interleaved: {
                    int16_t s = int16_t(std::lround(v * 32767));
                    std::memcpy(&buffer.data[(i * channels + ch) * 2], &s, 2);
                    break;
                }
                }
            }
        }
        sample_ += frames;
        at_ += double(frames) / format_.sampleRate;
        return buffer;
    }

private:
    AudioStreamFormat format_;
    double hz_, amplitude_;
    uint64_t sample_ = 0;
    double at_ = 0;
};


struct EncoderFixture : ::testing::Test {
    double wallMs = 1'700'000'000'123.75;
    AudioCaptureEncoder encoder{128'000, [this] { return wallMs; }};

    std::vector<EncodedAudioPacket> feed(ToneSource& source, int blocks, uint64_t frames) {
        std::vector<EncodedAudioPacket> all;
        for (int i = 0; i < blocks; ++i) {
            auto packets = encoder.encode(source.next(frames));
            all.insert(all.end(), packets.begin(), packets.end());
        }
        return all;
    }
};

const AudioStreamFormat kStereo48k{48'000, 2, AudioSampleFormat::float32Interleaved};

TEST_F(EncoderFixture, StereoToneDecodesBackWithTheCookie) {
    ToneSource source(kStereo48k);
    auto packets = feed(source, 100, 480);  // one second in 10 ms blocks
    ASSERT_GE(packets.size(), 44u);
    auto config = encoder.formatConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (AudioFormatConfig{48'000, 2, {0x11, 0x90}}));

    EXPECT_EQ(packets.front().capturedAtMs, 1'700'000'000'123);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].durationMs, 21u);
        EXPECT_FALSE(packets[i].payload.empty());
        if (i > 0) {
            auto step = packets[i].capturedAtMs - packets[i - 1].capturedAtMs;
            EXPECT_TRUE(step == 21 || step == 22) << "step " << step << " at " << i;
        }
    }

    auto decoded = decodeAAC(*config, packets);
    EXPECT_EQ(decoded.sampleRate, 48'000);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.firstChannel.size(), packets.size() * 1024);
    std::vector<float> settled(decoded.firstChannel.begin() + 4096, decoded.firstChannel.end());
    auto [hz, level] = frequencyAndLevel(settled, 48'000);
    EXPECT_NEAR(hz, 440.0, 5.0);
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.04);
}

TEST(AudioSpecificConfig, CookieTable) {
    struct Case {
        uint32_t channels;
        double rate;
        std::optional<Bytes> cookie;
    };
    for (const auto& c : {Case{2, 48'000, Bytes{0x11, 0x90}}, Case{1, 44'100, Bytes{0x12, 0x08}},
                          Case{2, 44'100, Bytes{0x12, 0x10}}, Case{2, 44'099.5, Bytes{0x12, 0x10}},
                          Case{7, 96'000, Bytes{0x10, 0x38}}, Case{1, 7'350, Bytes{0x16, 0x08}},
                          Case{2, 45'000, std::nullopt}, Case{8, 48'000, std::nullopt}, Case{0, 48'000, std::nullopt}}) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels at " << c.rate);
        EXPECT_EQ(AudioCaptureEncoder::audioSpecificConfig(c.channels, c.rate), c.cookie);
    }
}

TEST_F(EncoderFixture, TimestampJumpReanchorsOnTheWallClock) {
    ToneSource source(kStereo48k);
    auto first = feed(source, 20, 480);
    ASSERT_FALSE(first.empty());

    // A 40 ms gap stays on the old origin: the next packet continues the 21/22 ms steps.
    wallMs += 5'000;
    auto kept = encoder.encode(source.next(2048, 0.04));
    ASSERT_FALSE(kept.empty());
    auto step = kept.front().capturedAtMs - first.back().capturedAtMs;
    EXPECT_TRUE(step == 21 || step == 22) << step;

    // A 60 ms gap re-anchors: the next packet starts at the new wall-clock origin.
    wallMs += 10'000.9;
    auto jumped = encoder.encode(source.next(2048, 0.06));
    ASSERT_FALSE(jumped.empty());
    EXPECT_EQ(jumped.front().capturedAtMs, int64_t(wallMs));
    EXPECT_EQ(jumped.at(1).capturedAtMs - jumped.front().capturedAtMs, 21);
}

TEST_F(EncoderFixture, SlowRatesDoNotReanchorOnTheEncodersLookAhead) {
    // At 16 kHz the samples an AAC encoder holds back span more than 50 ms; contiguous audio must
    // still keep one origin.
    ToneSource source({16'000, 1, AudioSampleFormat::int16Interleaved});
    const double start = wallMs;
    std::vector<EncodedAudioPacket> packets;
    for (int i = 0; i < 50; ++i) {
        auto more = encoder.encode(source.next(320));
        packets.insert(packets.end(), more.begin(), more.end());
        wallMs += 20;  // a re-anchor would show as a jump to this clock
    }
    ASSERT_GT(packets.size(), 10u);
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].capturedAtMs, int64_t(start + double(i) * 64.0)) << i;
}

TEST_F(EncoderFixture, UnusableBuffersChangeNothing) {
    ToneSource source(kStereo48k);
    auto invalid = source.next(480);
    invalid.valid = false;
    auto empty = source.next(0);
    auto truncated = source.next(480);
    truncated.data.resize(truncated.data.size() - 1);
    for (auto* buffer : {&invalid, &empty, &truncated}) EXPECT_TRUE(encoder.encode(*buffer).empty());
    EXPECT_FALSE(encoder.formatConfig());

    // The origin was not set by the refused buffers: the first packet takes the wall time of now.
    wallMs = 2'000'000'000'000.0;
    auto packets = feed(source, 10, 480);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.front().capturedAtMs, 2'000'000'000'000);
}

TEST_F(EncoderFixture, ChannelCountsWithoutACookieStillEncode) {
    ToneSource source({48'000, 8, AudioSampleFormat::float32Planar});
    auto packets = feed(source, 10, 1024);
    EXPECT_FALSE(packets.empty());
    EXPECT_FALSE(encoder.formatConfig());
}

TEST_F(EncoderFixture, RatesTheEncoderCannotCodeGiveNothing) {
    ToneSource source({45'000, 2, AudioSampleFormat::float32Interleaved});
    EXPECT_TRUE(feed(source, 10, 1024).empty());
    EXPECT_FALSE(encoder.formatConfig());
}

TEST_F(EncoderFixture, ResetStartsANewStreamInANewFormat) {
    ToneSource stereo(kStereo48k);
    ASSERT_FALSE(feed(stereo, 10, 480).empty());

    // Audio in another format is not fed to the stream's encoder.
    const AudioStreamFormat mono44k{44'100, 1, AudioSampleFormat::int16Interleaved};
    ToneSource mono(mono44k, 1'000.0);
    EXPECT_TRUE(feed(mono, 10, 441).empty());
    EXPECT_EQ(encoder.formatConfig()->sampleRate, 48'000u);

    encoder.reset();
    EXPECT_FALSE(encoder.formatConfig());
    auto packets = feed(mono, 100, 441);
    auto config = encoder.formatConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (AudioFormatConfig{44'100, 1, {0x12, 0x08}}));
    EXPECT_EQ(packets.front().durationMs, 23u);
    auto decoded = decodeAAC(*config, packets);
    EXPECT_EQ(decoded.sampleRate, 44'100);
    EXPECT_EQ(decoded.channels, 1);
    std::vector<float> settled(decoded.firstChannel.begin() + 4096, decoded.firstChannel.end());
    EXPECT_NEAR(frequencyAndLevel(settled, 44'100).first, 1'000.0, 10.0);
}

}  // namespace
}  // namespace velkora
