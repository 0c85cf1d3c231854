// The session's audio path on a recording output: admission and clock-offset gates, AAC through the PCM
// engine, PCM bypass through the timed route, switching between them, and Resync.
#include <gtest/gtest.h>

#include <cstring>

#include "wire/AudioMediaFrame.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/media/ReceiverAudioPath.h"
#include "sender/media/AudioCaptureEncoder.h"
#include "support/FakeAudioOutput.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using testing::LogCapture;

// The rate is written with its highest byte first: 48'000 is 0xBB80, so its four bytes are 00 00
// BB 80.
Bytes pcmConfig(uint32_t rate, uint8_t channels) {
    return {1, 3, uint8_t(rate >> 24), uint8_t(rate >> 16), uint8_t(rate >> 8), uint8_t(rate), channels};
}

// The payload size is given apart from the frame count so that a test can make the two disagree.
Bytes pcmPacket(uint32_t sequence, int64_t capturedAtMs, uint32_t frameCount, size_t payloadBytes) {
    AudioPacketFrame packet{sequence, capturedAtMs, frameCount, Bytes(payloadBytes, 0)};
    Bytes frame{1, 4};
    auto body = packet.encodeBody();
    frame.insert(frame.end(), body->begin(), body->end());
    return frame;
}

class ReceiverAudioPathTest : public ::testing::Test {
protected:
    // Four blocks of silence go through the sender's real encoder, so the path is tested with
    // packets a decoder accepts. The format config is read only after encoding.
    ReceiverAudioPathTest() {
        AudioCaptureEncoder encoder(128'000, [] { return 1'000'000.0; });
        AudioSampleBuffer buffer;
        buffer.format = {48'000, 2, AudioSampleFormat::float32Interleaved};
        buffer.frameCount = 1024;
        // 8 bytes per frame: two channels of 4-byte floats.
        buffer.data.assign(1024 * 8, 0);
        for (int i = 0; i < 4; ++i) {
            buffer.presentationSeconds = i * 1024.0 / 48'000;
            for (auto& packet : encoder.encode(buffer)) aacPackets.push_back(packet);
        }
        auto config = encoder.formatConfig();
        aacConfig = *encodeAudioConfigFrame(config->sampleRate, config->channelCount, config->cookie);
    }
    // The check sits here because a fatal assertion cannot be used in a constructor. Without a
    // packet, aacPacket() would read past the end of an empty vector.
    void SetUp() override { ASSERT_FALSE(aacPackets.empty()); }

    // An empty payload stands for the first real packet; tests pass their own bytes to get a
    // corrupt one.
    Bytes aacPacket(uint32_t sequence, int64_t capturedAtMs, Bytes payload = {}) {
        AudioPacketFrame packet{sequence, capturedAtMs, 21, payload.empty() ? aacPackets[0].payload : payload};
        return *encodeAudioPacketFrame(packet);
    }
    void feed(const Bytes& frame) {
        path.handleAudioPayload(frame);
        // The engine schedules sound in work posted to the queue, so the checks after a feed need
        // that work to have run.
        queue.drain();
    }

    testing::ManualScheduler queue;
    testing::FakeAudioOutput output;
    std::shared_ptr<PCMPlaybackEngine> engine = PCMPlaybackEngine::create(queue, output);
    bool admitted = true;
    std::optional<double> clockOffset;
    int avSync = 0;
    std::optional<ReceiverAudioPresenter::VideoLatency> latency;
    // The gates are callbacks that read the fixture's fields when called, so a test opens or shuts
    // them by plain assignment. The path takes output and engine, which must be declared before
    // it.
    ReceiverAudioPath path{{[this] { return admitted; }, [this] { return clockOffset; }, [this] { return avSync; },
                            [this] { return latency; }},
                           output, engine};
    std::vector<EncodedAudioPacket> aacPackets;
    Bytes aacConfig;
};

TEST_F(ReceiverAudioPathTest, NothingPlaysBeforeAdmissionOrBeforeTheClockOffsetIsKnown) {
    admitted = false;
    clockOffset = 0;
    feed(aacConfig);
    feed(aacPacket(1, 1000));
    EXPECT_EQ(path.codecKind(), std::nullopt);
    EXPECT_TRUE(output.scheduled.empty());

    admitted = true;
    clockOffset.reset();
    // The config sent before admission was not kept, so it has to be sent again.
    feed(aacConfig);
    LogCapture quiet;
    feed(aacPacket(2, 1000));
    EXPECT_EQ(quiet.take().find("audioTrace"), std::string::npos);  // dropped silently
    EXPECT_TRUE(output.scheduled.empty());

    clockOffset = 250;
    feed(aacPacket(3, 1000));
    ASSERT_EQ(output.scheduled.size(), 1u);
    // Host time starts at 500 and the first sound gets a lead of 0.064 s. The clock offset of 250
    // must be known, but it does not move this anchor.
    EXPECT_NEAR(*output.scheduled[0].atHostTime, 500.064, 1e-9);
}

TEST_F(ReceiverAudioPathTest, ACorruptAACPacketIsLoggedWithItsSequence) {
    clockOffset = 0;
    feed(aacConfig);
    LogCapture capture;
    feed(aacPacket(42, 1000, Bytes(120, 0xFF)));
    EXPECT_NE(capture.take().find("audioTrace: ⚠️ PCM engine: decode failed, dropping packet seq=42"), std::string::npos);
    EXPECT_TRUE(output.scheduled.empty());
}

TEST_F(ReceiverAudioPathTest, SwitchingToPCMStopsTheEngineAndResetsTheRendererFirst) {
    clockOffset = 0;
    feed(aacConfig);
    feed(aacPacket(1, 1000));
    feed(aacConfig);  // the same kind again: nothing is reset
    ASSERT_EQ(output.starts.size(), 1u);
    EXPECT_EQ(output.starts[0].stops, 0);

    feed(pcmConfig(48'000, 2));
    EXPECT_EQ(path.codecKind(), ReceiverAudioPath::CodecKind::pcm);
    EXPECT_EQ(output.starts[0].stops, 1);  // the engine stopped before any PCM packet
    latency = ReceiverAudioPresenter::VideoLatency{0.2, 0.1};
    feed(pcmPacket(1, 2000, 480, 480 * 8));
    ASSERT_EQ(output.scheduled.size(), 2u);
    // The video latency of 0.2 s replaces the usual 0.064 s lead, so the first PCM packet is due
    // at 500 + 0.2.
    EXPECT_NEAR(*output.scheduled[1].atHostTime, 500.2, 1e-9);
    // 480 frames of two channels are 960 samples.
    EXPECT_EQ(output.scheduled[1].sampleCount, 960u);
}

// A refused config leaves the codec kind unset. For packets, the payload must match the frame
// count exactly: 480 stereo float frames take 3840 bytes, so 3836 and 3844 are both refused, and
// so is a packet of no frames.
TEST_F(ReceiverAudioPathTest, PCMFormatsAndPacketsOutsideTheBoundsAreRefused) {
    clockOffset = 0;
    LogCapture capture;
    feed(pcmConfig(7'999, 2));
    EXPECT_NE(capture.take().find("PCM bypass format description creation failed: -1"), std::string::npos);
    EXPECT_EQ(path.codecKind(), std::nullopt);

    feed(pcmConfig(48'000, 2));
    feed(pcmPacket(1, 2000, 480, 480 * 8 - 4));  // one sample short
    feed(pcmPacket(2, 2000, 480, 480 * 8 + 4));
    feed(pcmPacket(3, 2000, 0, 0));
    EXPECT_TRUE(output.scheduled.empty());
}

TEST_F(ReceiverAudioPathTest, ResyncAnchorsAfreshAndKeepsTheCodecKind) {
    clockOffset = 0;
    avSync = 150;
    feed(pcmConfig(48'000, 1));
    feed(pcmPacket(1, 2000, 480, 480 * 4));
    feed(pcmPacket(2, 2010, 480, 480 * 4));
    ASSERT_EQ(output.scheduled.size(), 2u);
    EXPECT_NEAR(*output.scheduled[0].atHostTime, 500.064 + 0.150, 1e-9);
    // Captured 10 ms after the first packet, so it is due 10 ms after it, with the same 150 ms
    // offset.
    EXPECT_NEAR(*output.scheduled[1].atHostTime, 500.064 + 0.010 + 0.150, 1e-9);

    path.resync();
    // On the old anchor, capture time 2020 would be due at 500.234, long past. The fresh anchor
    // gives 600 + 0.064 + 0.150 instead, with no new config needed.
    output.now = 600;
    feed(pcmPacket(3, 2020, 480, 480 * 4));
    EXPECT_EQ(path.codecKind(), ReceiverAudioPath::CodecKind::pcm);
    ASSERT_EQ(output.scheduled.size(), 3u);
    EXPECT_NEAR(*output.scheduled[2].atHostTime, 600.064 + 0.150, 1e-9);
}

}  // namespace
}  // namespace velkora
