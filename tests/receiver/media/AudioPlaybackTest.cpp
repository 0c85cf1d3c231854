// The receiver's audio: AAC from the sender's own encoder decoded back, the PCM engine's anchoring,
// re-anchoring and bounds on a recording output, and the PCM route's presentation times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "transport/quicreceiver/LogCapture.h"
#include "receiver/media/PCMPlaybackEngine.h"
#include "receiver/media/ReceiverAudioDecoder.h"
#include "receiver/media/ReceiverAudioPresenter.h"
#include "sender/media/AudioCaptureEncoder.h"
#include "support/FakeAudioOutput.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using testing::LogCapture;
using testing::occurrences;

constexpr double kPi = 3.14159265358979323846;

// AAC packets of a 1 kHz tone at 48 kHz stereo, and the format the sender announces for them.
struct EncodedTone {
    AACStreamFormat format;
    std::vector<EncodedAudioPacket> packets;
};

// One sample counter runs through all blocks and gives both the sine's phase and the presentation
// times, so the tone has no break where blocks meet. The number of packets is up to the encoder
// and need not equal the number of blocks.
EncodedTone encodeTone(int blocks) {
    AudioCaptureEncoder encoder(128'000, [] { return 1'000'000.0; });
    EncodedTone tone;
    const AudioStreamFormat format{48'000, 2, AudioSampleFormat::float32Interleaved};
    uint64_t sample = 0;
    for (int b = 0; b < blocks; ++b) {
        AudioSampleBuffer buffer;
        buffer.format = format;
        buffer.presentationSeconds = double(sample) / 48'000;
        buffer.frameCount = 1024;
        buffer.data.resize(1024 * 2 * 4);
        for (uint64_t i = 0; i < 1024; ++i, ++sample) {
            float v = float(0.5 * std::sin(2 * kPi * 1000 * double(sample) / 48'000));
            // Samples are interleaved, 8 bytes to a frame: frame 3 has its left sample at byte 24
            // and its right one at byte 28. memcpy is used because the buffer holds plain bytes.
            std::memcpy(&buffer.data[i * 8], &v, 4);
            std::memcpy(&buffer.data[i * 8 + 4], &v, 4);
        }
        for (auto& packet : encoder.encode(buffer)) tone.packets.push_back(std::move(packet));
    }
    auto config = encoder.formatConfig();
    EXPECT_TRUE(config);
    if (config) tone.format = {config->sampleRate, config->channelCount, config->cookie};
    return tone;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    // An empty buffer gives 0 rather than a division by zero.
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

TEST(ReceiverAudioDecoder, DecodesTheSendersAACBackToTheTone) {
    auto tone = encodeTone(12);
    ASSERT_GE(tone.packets.size(), 8u);
    ReceiverAudioDecoder decoder;
    std::vector<PCMBuffer> decoded;
    for (const auto& packet : tone.packets)
        if (auto buffer = decoder.decode(packet.payload, tone.format)) decoded.push_back(std::move(*buffer));
    ASSERT_EQ(decoded.size(), tone.packets.size());
    EXPECT_EQ(decoder.decodeAnomalyCount(), 0);
    // The last buffer is measured because AAC output starts with the codec's delay, where the tone
    // is not yet at full level.
    const PCMBuffer& late = decoded.back();
    EXPECT_EQ(late.sampleRate, 48'000);
    EXPECT_EQ(late.channelCount, 2u);
    EXPECT_EQ(late.frameCount, 1024u);
    // The root mean square of a sine is its amplitude divided by the square root of 2, here about
    // 0.354.
    EXPECT_NEAR(rms(late.channels[0]), 0.5 / std::sqrt(2.0), 0.05);  // a sine of amplitude 0.5
}

// Three kinds of bad input are told apart. An empty packet gives nothing and is not counted,
// undecodable bytes are logged and counted, and a format with no channels fails before any
// decoding.
TEST(ReceiverAudioDecoder, BadPacketsAndFormatsAreLoggedAndGiveNothing) {
    auto tone = encodeTone(4);
    ASSERT_FALSE(tone.packets.empty());
    ReceiverAudioDecoder decoder;
    EXPECT_EQ(decoder.decode({}, tone.format), std::nullopt);
    EXPECT_EQ(decoder.decodeAnomalyCount(), 0);

    std::vector<uint8_t> corrupt(200, 0xFF);
    LogCapture capture;
    EXPECT_EQ(decoder.decode(corrupt, tone.format), std::nullopt);
    std::string logged = capture.take();
    EXPECT_NE(logged.find("audioTrace: ⚠️ receiver-local AAC decode failed status=-"), std::string::npos) << logged;
    EXPECT_NE(logged.find("(anomaly #1)"), std::string::npos) << logged;
    // The same decoder must go on working after a corrupt packet, so one bad packet costs only its
    // own sound.
    EXPECT_TRUE(decoder.decode(tone.packets.back().payload, tone.format));

    LogCapture unusable;
    EXPECT_EQ(decoder.decode(tone.packets.back().payload, AACStreamFormat{48'000, 0, tone.format.cookie}), std::nullopt);
    EXPECT_NE(unusable.take().find("audioTrace: ⚠️ could not build receiver-local AAC decoder from received format description"),
              std::string::npos);
}

// Samples are held per channel, one vector of 1024 for each, unlike the interleaved buffers given
// to the encoder.
PCMBuffer silence(double rate = 48'000, uint32_t channels = 2) {
    PCMBuffer buffer;
    buffer.sampleRate = rate;
    buffer.channelCount = channels;
    buffer.frameCount = 1024;
    buffer.channels.assign(channels, std::vector<float>(1024, 0.f));
    return buffer;
}

class PCMPlaybackEngineTest : public ::testing::Test {
protected:
    // Packets arrive in real time: the host clock moves on with their capture times.
    void play(double captureMs, int offsetMs = 0, PCMBuffer buffer = silence()) {
        // The host clock moves by the capture gap, so captures 1000 and 1021.33 arrive 0.02133 s
        // apart. The first call and a capture time that goes back leave the clock alone.
        if (lastCaptureMs && captureMs > *lastCaptureMs) output.now += (captureMs - *lastCaptureMs) / 1000.0;
        lastCaptureMs = captureMs;
        engine->enqueue(std::move(buffer), offsetMs, captureMs);
        queue.drain();
    }
    std::optional<double> lastCaptureMs;
    testing::ManualScheduler queue;
    testing::FakeAudioOutput output;
    std::shared_ptr<PCMPlaybackEngine> engine = PCMPlaybackEngine::create(queue, output);
};

// The lead is 0.064 s plus the offset held between 0 and 1000 ms: 250 gives 0.314, 1500 gives
// 1.064 and -500 stays at 0.064.
TEST_F(PCMPlaybackEngineTest, AnchorsTheFirstBufferALeadAfterItArrivesPlusAPositiveOffset) {
    struct Case {
        int offsetMs;
        double lead;
    };
    const Case cases[] = {{0, 0.064}, {1500, 1.064}, {-500, 0.064}, {250, 0.314}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsetMs);
        // Stopping drops the anchor, so each case starts with a first buffer again.
        engine->stop();
        output.scheduled.clear();
        output.now = 500;
        // From the second case on, the previous capture time is 1021.33, so going back to 1000
        // does not move the clock and the buffer arrives at exactly 500.
        play(1000, c.offsetMs);
        play(1021.33, c.offsetMs);
        ASSERT_EQ(output.scheduled.size(), 2u);
        ASSERT_TRUE(output.scheduled[0].atHostTime);
        EXPECT_NEAR(*output.scheduled[0].atHostTime, 500.0 + c.lead, 1e-9);
        EXPECT_EQ(output.scheduled[1].atHostTime, std::nullopt);  // back to back
        EXPECT_EQ(output.scheduled[0].sampleCount, 2048u);
    }
}

// A buffer is given its own start time only when the engine anchors again; otherwise it has none
// and follows the one before. A forward gap must exceed 100 ms to count as a jump, while any of
// the listed backward or offset changes is enough.
TEST_F(PCMPlaybackEngineTest, CaptureJumpsAndOffsetChangesReanchor) {
    struct Case {
        const char* name;
        double nextCapture;
        int nextOffset;
        bool reanchors;
    };
    const Case cases[] = {
        {"exactly 100 ms later", 1100, 0, false},
        {"100.001 ms later", 1100.001, 0, true},
        {"earlier", 999.5, 0, true},
        {"offset changed", 1021, 25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->stop();
        queue.drain();
        // The engine is shared by all cases and its counts keep growing, so each case compares
        // against the figure from before it.
        auto before = engine->counts();
        output.scheduled.clear();
        output.now += 10;
        play(1000);
        play(c.nextCapture, c.nextOffset);
        ASSERT_EQ(output.scheduled.size(), 2u);
        EXPECT_EQ(output.scheduled[1].atHostTime.has_value(), c.reanchors);
        EXPECT_EQ(engine->counts().reanchors - before.reanchors, c.reanchors ? 1 : 0);
    }
}

TEST_F(PCMPlaybackEngineTest, TheLeadCountsFromArrivalAndAnAnchorNotYetHeardMovesToAFresherBuffer) {
    // The first packet (capture 1000) reached the receiver `firstArrivedAgo` s before it is scheduled
    // at host 500; the second (capture `secondCapture`) arrives `secondAfter` s later, on arrival.
    struct Case {
        const char* name;
        double firstArrivedAgo;
        double secondCapture;
        double secondAfter;
        bool reanchors;
    };
    // An unheard anchor moves when a buffer arrives clearly fresher than the timeline expects.
    // Capture 1042.67 arriving together with 1000 would be due at 500.10667, yet its own lead ends
    // at 500.064, so the engine anchors again. Capture 1004 gains only 4 ms, which is below the 5
    // ms needed. With 1080, arrival at 500.063 is just before the first sound at 500.064 and still
    // moves it; arrival at 500.065 is too late.
    const Case cases[] = {
        {"in real time", 0.0, 1021.33, 0.02133, false},
        {"decoding and opening the device took 50 ms", 0.05, 1021.33, 0.0, false},
        {"the first was held up: a fresher one arrives with it", 0.0, 1042.67, 0.0, true},
        {"fresher by less than 5 ms", 0.0, 1004, 0.0, false},
        {"fresher, just before the anchored sound starts", 0.0, 1080, 0.063, true},
        {"fresher, but the anchored sound has started: no gap is cut into it", 0.0, 1080, 0.065, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case hides the fixture's own one, so the re-anchor count starts at
        // zero and can be compared directly.
        auto engine = PCMPlaybackEngine::create(queue, output);
        output.scheduled.clear();
        output.now = 500;
        // The last argument is the arrival time. The lead counts from there, so with an arrival 50
        // ms ago the sound is due at 500.014 and not at 500.064.
        engine->enqueue(silence(), 0, 1000, 500 - c.firstArrivedAgo);
        queue.drain();
        output.now += c.secondAfter;
        engine->enqueue(silence(), 0, c.secondCapture, output.now);
        queue.drain();
        ASSERT_EQ(output.scheduled.size(), 2u);
        ASSERT_TRUE(output.scheduled[0].atHostTime);
        EXPECT_NEAR(*output.scheduled[0].atHostTime, 500 - c.firstArrivedAgo + 0.064, 1e-9);
        EXPECT_EQ(engine->counts().reanchors, c.reanchors ? 1 : 0);
        ASSERT_EQ(output.scheduled[1].atHostTime.has_value(), c.reanchors);
        if (c.reanchors) {
            EXPECT_NEAR(*output.scheduled[1].atHostTime, output.now + 0.064, 1e-9);
            EXPECT_EQ(output.starts.back().stops, 1);  // the stale buffer is dropped unheard
        }
        engine->stop();
        queue.drain();
    }
}

TEST_F(PCMPlaybackEngineTest, AChangedOffsetMovesTheSoundByTheChangeHoweverLateItsPacketCame) {
    // Anchored at host 500.064 for capture 1000 (offset `from`); the next packet (capture 1021.33, offset
    // `to`) arrives `late` s after its time.
    struct Case {
        int from, to;
        double late;
        double at;
    };
    // The new time is the old timeline plus the change in offset, not a fresh lead from arrival.
    // For 0 to 150 with a packet 40 ms late, a fresh lead would give 500.27533, but the sound must
    // be at 500.23533 as if the packet had been on time. The offsets are held between 0 and 1000
    // ms first, so 200 to 1500 moves by 800 ms and 0 to -300 does not move at all.
    const Case cases[] = {
        {0, 150, 0.0, 500.064 + 0.02133 + 0.150},
        {0, 150, 0.040, 500.064 + 0.02133 + 0.150},
        {150, 0, 0.0, 500.214 + 0.02133 - 0.150},
        {0, -300, 0.0, 500.064 + 0.02133},  // video is delayed instead
        {200, 1500, 0.0, 500.264 + 0.02133 + 0.800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        auto engine = PCMPlaybackEngine::create(queue, output);
        output.scheduled.clear();
        output.now = 500;
        engine->enqueue(silence(), c.from, 1000, output.now);
        queue.drain();
        output.now += 0.02133 + c.late;
        engine->enqueue(silence(), c.to, 1021.33, output.now);
        queue.drain();
        ASSERT_EQ(output.scheduled.size(), 2u);
        ASSERT_TRUE(output.scheduled[1].atHostTime);
        EXPECT_NEAR(*output.scheduled[1].atHostTime, c.at, 1e-9);
        engine->stop();
        queue.drain();
    }
}

TEST_F(PCMPlaybackEngineTest, AtMostTwentyFourBuffersArePending) {
    // The recording output finishes a buffer only when told to, so all of these stay pending. The
    // 25th finds 24 waiting and is dropped, which adds to the overflow count and leaves the
    // pending figure as it is.
    for (int i = 0; i < 25; ++i) play(1000 + 21.33 * i);
    EXPECT_EQ(output.scheduled.size(), 24u);
    EXPECT_EQ(engine->counts().overflowDrops, 1);
    EXPECT_EQ(engine->counts().pending, 24);

    // Completions free room; the last one running dry counts a starvation.
    for (size_t i = 0; i < 24; ++i) output.finish(i);
    // Completions take effect when the queue runs. Only the one that empties the engine counts as
    // a starvation, so 24 completions add just one.
    queue.drain();
    EXPECT_EQ(engine->counts().pending, 0);
    EXPECT_EQ(engine->counts().starvation, 1);
    play(1000 + 21.33 * 25);
    EXPECT_EQ(output.scheduled.size(), 25u);
}

// Discarded buffers can still report completion later. If those reports were counted, the one
// buffer pending after the jump would seem finished and a starvation would be noted while sound is
// still waiting.
TEST_F(PCMPlaybackEngineTest, CompletionsFromBeforeAReanchorAreIgnored) {
    play(1000);
    play(1021);
    play(2000);  // a jump: what was scheduled is discarded
    EXPECT_EQ(engine->counts().pending, 1);
    output.finish(0);
    output.finish(1);
    queue.drain();
    EXPECT_EQ(engine->counts().pending, 1);
    EXPECT_EQ(engine->counts().starvation, 0);
    EXPECT_EQ(output.starts[0].stops, 1);
}

TEST_F(PCMPlaybackEngineTest, ANewFormatRebuildsTheOutputAndAFailedStartDropsTheBuffer) {
    play(1000);
    // The capture time moves on by only 21 ms and the offset is unchanged, so the new start time
    // below can come only from the change of format.
    play(1021, 0, silence(44'100, 1));
    ASSERT_EQ(output.starts.size(), 2u);
    EXPECT_EQ(output.starts[1].sampleRate, 44'100);
    EXPECT_EQ(output.starts[1].channelCount, 1u);
    EXPECT_TRUE(output.scheduled[1].atHostTime);  // the rebuilt output anchors afresh

    // The engine has to be stopped first, as a start can fail only when the output must be started
    // again.
    engine->stop();
    output.failStarts = "no sound server";
    LogCapture capture;
    play(1042);
    EXPECT_NE(capture.take().find("audioTrace: ⚠️ PCM engine start failed: no sound server"), std::string::npos);
    EXPECT_EQ(output.scheduled.size(), 2u);
    output.failStarts.reset();
    // The failed start left nothing behind that blocks the engine: the next buffer tries again,
    // starts the output and gets an anchor of its own.
    play(1063);
    EXPECT_EQ(output.scheduled.size(), 3u);
    EXPECT_TRUE(output.scheduled[2].atHostTime);
}

// The first packet's lead is the video latency held between 0.064 and 0.3 s, provided the figure
// is fresh: one aged 0.1 s is used, one aged 1.0 s is ignored in favour of 0.064. After that the
// anchor is fixed.
TEST(ReceiverAudioPresenter, AnchorsOnTheFreshVideoLatencyAndPlacesLaterPacketsByCaptureTime) {
    struct Case {
        const char* name;
        std::optional<ReceiverAudioPresenter::VideoLatency> latency;
        double lead;
    };
    const Case cases[] = {
        {"no video latency", std::nullopt, 0.064},
        {"fresh 0.2 s", ReceiverAudioPresenter::VideoLatency{0.2, 0.1}, 0.2},
        {"fresh 0.5 s is limited to 0.3 s", ReceiverAudioPresenter::VideoLatency{0.5, 0.1}, 0.3},
        {"fresh 0.01 s is raised to the preroll", ReceiverAudioPresenter::VideoLatency{0.01, 0.1}, 0.064},
        {"a figure a second old", ReceiverAudioPresenter::VideoLatency{0.2, 1.0}, 0.064},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeAudioOutput output;
        ReceiverAudioPresenter presenter(output);
        presenter.ensureRenderer();
        EXPECT_NEAR(presenter.presentationHostTime(5000, c.latency, 0), 500.0 + c.lead, 1e-9);
        output.now += 3;  // the anchor stays: later packets follow their capture times
        // The clock has moved 3 s and no latency is given, yet neither matters now. Capture 5020
        // is 20 ms after the anchor's 5000, so it is due 20 ms after the first packet.
        EXPECT_NEAR(presenter.presentationHostTime(5020, std::nullopt, 0), 500.0 + c.lead + 0.020, 1e-9);
        EXPECT_NEAR(presenter.presentationHostTime(5040, std::nullopt, -300), 500.0 + c.lead + 0.040, 1e-9);
        // The offset is held between 0 and 1000 ms here as well, so 1500 adds 1 s, and -300 in the
        // line before adds nothing.
        EXPECT_NEAR(presenter.presentationHostTime(5060, std::nullopt, 1500), 500.0 + c.lead + 0.060 + 1.0, 1e-9);
    }
}

// A buffer is accepted only between ensureRenderer() and reset(). Outside that span enqueue()
// returns false, so a caller must set up the renderer again after a reset.
TEST(ReceiverAudioPresenter, ResetDropsTheRendererAndTheAnchor) {
    testing::FakeAudioOutput output;
    ReceiverAudioPresenter presenter(output);
    EXPECT_FALSE(presenter.enqueue(silence(), 1.0));  // no renderer yet
    presenter.ensureRenderer();
    double at = presenter.presentationHostTime(100, std::nullopt, 0);
    ASSERT_TRUE(presenter.enqueue(silence(), at));
    ASSERT_EQ(output.scheduled.size(), 1u);
    // Compared for equality and not within a tolerance, because the presenter must hand the given
    // time on unchanged.
    EXPECT_EQ(output.scheduled[0].atHostTime, at);
    EXPECT_TRUE(output.starts[0].playing);

    presenter.reset();
    // Dropping the anchor along with the renderer keeps later packets from being placed on the old
    // timeline.
    EXPECT_EQ(presenter.audioAnchor(), std::nullopt);
    EXPECT_EQ(output.starts[0].stops, 1);
    EXPECT_FALSE(presenter.enqueue(silence(), at));
}

}  // namespace
}  // namespace velkora
