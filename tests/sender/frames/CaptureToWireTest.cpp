// A session capturing a private X server end to end: the painted picture is encoded, timed and handed to
// the transport, decoded back as a receiver would, within the in-flight limits; and the sound of the
// default output leaves as AAC packets behind their configuration.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "platform/linux/pulse/PulseMonitorAudioCapture.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "wire/AudioMediaFrame.h"
#include "sender/media/MediaFixture.h"
#include "support/AacDecoding.h"
#include "support/TestPulseServer.h"
#include "support/SentVideoCodec.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"
#include "sender/video/TestVideo.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Red fills the top colour byte and the other two are zero, which is what isRed looks for after
// decoding.
constexpr uint32_t kRed = 0xff0000;
constexpr int kSquare = 64;

// Two clocks run side by side. The X server, the capture and the encoder work in real time, while
// the session's queue sees only the manual clock, so tests can let many session seconds pass in a
// fraction of that.
struct CaptureToWire : MediaFixture {
    void SetUp() override {
        // A fatal assertion in SetUp keeps the test body from running, so the tests can rely on
        // the painter, the display id and the capture service.
        ASSERT_FALSE(server.display().empty());
        painter = std::make_unique<XPainter>(server.display(), 640, 480);
        ASSERT_TRUE(painter->ok());
        auto monitors = RandrMonitorList(server.display()).monitors();
        ASSERT_TRUE(monitors.ok() && !monitors->empty());
        displayID = monitors->front().displayID;
        // SetUp runs before the audio test starts its own sound server, so an audio capture built
        // right here would come too early. The factory leaves the building to the service.
        screenCapture = std::make_shared<X11ScreenCaptureService>(
            server.display(), [] { return std::make_unique<PulseMonitorAudioCapture>(); });
    }

    // Lets the capture, the encoder and the queue run: the manual clock moves 5 ms a round, and sends
    // complete as they are made unless the test holds them.
    template <class F>
    bool pump(F done, std::chrono::milliseconds limit = 10s, bool advanceClock = true) {
        // The limit is real time, whatever the manual clock does. A false result means that it ran
        // out; callers that pass a predicate which is never true use this as a plain wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (advanceClock) queue->advance(5ms);
            queue->drain();
            // Completions come after the drain so that sends made in this round also finish in it,
            // and before done() so that the predicate sees their effects.
            if (completeSends) completePendingSends();
            mainActor.drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The session's clock moves `span` a second at a time while nothing on the screen changes.
    void stillFor(std::chrono::seconds span) {
        // Each step gives the real threads 50 ms with the session's clock frozen, then jumps one
        // second. Ten seconds take about half a second; the last pump after the loop runs what the
        // final jump made due.
        for (auto passed = 0s; passed < span; passed += 1s) {
            pump([] { return false; }, 50ms, false);
            queue->advance(1s);
        }
        pump([] { return false; }, 50ms, false);
    }
    void completePendingSends(size_t upTo = SIZE_MAX) {
        // upTo is a total since the start of the test, not a number of further sends. The size is
        // read again on each turn because a completion may cause another send.
        while (completed < transport->completions.size() && completed < upTo) {
            // The callback is moved out before it is called, so it runs once only and does not
            // depend on the vector staying in place if new sends make it grow.
            auto completion = std::exchange(transport->completions[completed++], nullptr);
            completion(std::nullopt);
        }
        queue->drain();
    }

    std::shared_ptr<SenderSession> startCapture(DisplayCaptureSettings settings) {
        auto sender = makeStreamingSender();
        // The outer optional says whether the answer has come and the inner one carries its error.
        // A successful start is therefore a set outer value holding an empty inner one.
        std::optional<std::optional<Error>> started;
        onQueue(*sender, [&](SenderSession& s) {
            s.startDisplayCapture(displayID, settings, [&](std::optional<Error> error) { started = error; });
        });
        EXPECT_TRUE(pump([&] { return started.has_value(); }));
        EXPECT_TRUE(started && !*started) << (started && *started ? (*started)->message : "no answer");
        return sender;
    }
    static DisplayCaptureSettings videoSettings() {
        return DisplayCaptureSettings{.targetFPS = 30, .pixelsWide = 640, .pixelsHigh = 480};
    }

    std::vector<std::string> videoFrames() const {
        std::vector<std::string> frames;
        // Frames are told from other payloads on the video channel by the JSON header they begin
        // with. The encoded bytes follow its first closing brace.
        for (const auto& p : sentOn(TransportChannel::video))
            if (p.rfind("{\"cap\":", 0) == 0) frames.push_back(p);
        return frames;
    }
    // The sequence parameter set an access unit carries, empty when it carries none.
    static std::string sequenceParameters(StreamCodec codec, const std::string& annexB) {
        // The length 3 is needed because the literal starts with a zero byte and would otherwise
        // make an empty string. A four-byte start code is found too, since it ends in the
        // three-byte one.
        for (size_t at = annexB.find(std::string("\0\0\1", 3)); at != std::string::npos;
             at = annexB.find(std::string("\0\0\1", 3), at + 3)) {
            // A start code at the very end has no header byte to read.
            if (at + 3 >= annexB.size()) break;
            const auto header = uint8_t(annexB[at + 3]);
            // HEVC keeps the unit type in bits 1 to 6 and H.264 in the low five bits: 0x42 shifted
            // right by one gives 33, and 0x67 masked with 0x1f gives 7.
            const bool sps = codec == StreamCodec::hevc ? ((header >> 1) & 0x3f) == 33 : (header & 0x1f) == 7;
            if (!sps) continue;
            const size_t end = annexB.find(std::string("\0\0\1", 3), at + 3);
            return annexB.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
        }
        return {};
    }
    // Every frame sent so far, decoded in order and sampled at (x, y). As the receiver does, a stream in
    // new parameters (the refinement's encoder has its own) is decoded by a decoder of its own.
    std::vector<DecodedPicture> decoded(StreamCodec codec, int x, int y) const {
        // Every call decodes from the first frame again, because a P frame needs the pictures
        // before it. The codec therefore has to be known before the first call.
        std::unique_ptr<AnnexBDecoder> decoder;
        std::string parameters;
        std::vector<DecodedPicture> pictures;
        for (const auto& frame : videoFrames()) {
            const std::string annexB = frame.substr(frame.find('}') + 1);
            // Parameters that merely repeat keep the decoder, so a further key frame of the same
            // stream does not reset it. The first frame gets a decoder even if it carries no
            // parameters.
            if (auto sps = sequenceParameters(codec, annexB); !decoder || (!sps.empty() && sps != parameters)) {
                decoder = std::make_unique<AnnexBDecoder>(codec);
                // The sampling point belongs to the decoder, so each new one has to be told it
                // again.
                decoder->probeAt(x, y);
                if (!sps.empty()) parameters = sps;
            }
            // A frame that yields no picture leaves no gap in the result. Tests that use a frame's
            // index on the pictures therefore compare both sizes first.
            if (auto picture = decoder->decode(std::vector<uint8_t>(annexB.begin(), annexB.end())))
                pictures.push_back(*picture);
        }
        return pictures;
    }
    // Index 2 is the red sample and index 1 the green one. The green limit is what keeps white,
    // which is also high in red, from passing.
    static bool isRed(const DecodedPicture& picture) { return picture.probe[2] > 200 && picture.probe[1] < 120; }

    // Declared before the painter, so the painter that draws on this server is destroyed first.
    TestXServer server = TestXServer::xvfb(640, 480);
    std::unique_ptr<XPainter> painter;
    uint32_t displayID = 0;
    bool completeSends = true;
    size_t completed = 0;
};

TEST_F(CaptureToWire, ThePaintedSquareArrivesInAKeyFrameFollowsItsMovesAndAStillScreenSendsNothing) {
    // Painted before the capture starts, so the first frame must already show it. The square
    // covers x 200 to 263 and y 100 to 163, which puts the sampled point (232, 132) at its centre.
    painter->fill(200, 100, kSquare, kSquare, kRed);
    auto sender = startCapture(videoSettings());
    ASSERT_TRUE(pump([&] { return !videoFrames().empty(); }));
    const auto codec = sentVideoCodec(videoFrames());
    auto first = decoded(codec, 232, 132);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first.front().keyFrame);
    EXPECT_EQ(first.front().width, 640);
    EXPECT_TRUE(isRed(first.front())) << first.front().probe[0] << "," << first.front().probe[1] << ","
                                      << first.front().probe[2];

    painter->move(200, 100, 360, 260, kSquare, kRed);
    // Frames taken before the move may still be on their way, so this waits for the newest picture
    // to turn red at the new centre, (392, 292).
    ASSERT_TRUE(pump([&] {
        auto pictures = decoded(codec, 392, 292);
        return !pictures.empty() && isRed(pictures.back());
    }));
    EXPECT_FALSE(isRed(decoded(codec, 232, 132).back()));

    // The trailing-edge retry and the refinement may still go out; after that a still screen sends nothing.
    stillFor(2s);
    const size_t settled = videoFrames().size();
    stillFor(5s);
    EXPECT_EQ(videoFrames().size(), settled);
    onQueue(*sender, [](SenderSession& s) {
        // stopCaptureOwnership hands back the stream that was installed, if there was one, and the
        // caller has to stop it. This runs on the session's queue, like the other calls into the
        // session.
        if (auto stream = s.stopCaptureOwnership()) stream->stopCapture();
    });
}

// Fine black-on-white detail, as text is: once the picture stops changing, the last frame goes out once
// more as a key frame of its own (the refinement), then nothing for ten seconds. A small change after it
// (a clock's tick) goes on from the refinement's encoder, without a key frame and with no refinement after
// it; a large change starts from a key frame of the stream's encoder again.
TEST_F(CaptureToWire, AStillScreenOfTextGetsOneRefinementASmallChangeGoesOnFromItAndALargeOneFromAKeyFrame) {
    painter->fill(0, 0, 640, 480, 0xffffff);
    for (int row = 0; row < 12; ++row)
        for (int glyph = 0; glyph < 40; ++glyph) {
            const int x = 20 + glyph * 15, y = 40 + row * 30;
            // Strokes are 1 to 3 pixels wide and 11 high. The last row starts at y 370, so the
            // line drawn later at y 420 falls on untouched white.
            painter->fill(x, y, 1 + (glyph + row) % 3, 11, 0x000000);
            painter->fill(x + 3, y + 4 + glyph % 5, 6, 1, 0x000000);
        }
    auto sender = startCapture(videoSettings());
    ASSERT_TRUE(pump([&] { return !videoFrames().empty(); }));
    const auto codec = sentVideoCodec(videoFrames());
    painter->fill(20, 420, 200, 2, 0x000000);  // one more change, sent as a P frame
    ASSERT_TRUE(pump([&] { return decoded(codec, 30, 421).size() >= 2; }));
    // The boundary for the search below: the stream's opening key frame lies before this index and
    // must not be counted as a refinement.
    const size_t live = videoFrames().size();

    stillFor(10s);
    auto pictures = decoded(codec, 30, 421);
    ASSERT_EQ(pictures.size(), videoFrames().size()) << "every frame decodes";
    std::vector<size_t> keyFrames;
    for (size_t i = live; i < pictures.size(); ++i)
        if (pictures[i].keyFrame) keyFrames.push_back(i);
    ASSERT_EQ(keyFrames.size(), 1u) << "one refinement among " << pictures.size() - live << " frames after the change";
    EXPECT_EQ(keyFrames.front(), pictures.size() - 1) << "nothing follows the refinement";
    // The point (30, 421) was white until the line at y 420 to 421 was drawn, so a dark sample
    // shows that the refinement was made from the last picture and not an earlier one.
    EXPECT_LT(pictures.back().probe[0], 80) << "the refinement shows the last change";
    const size_t refined = videoFrames().size();
    stillFor(10s);
    EXPECT_EQ(videoFrames().size(), refined) << "an unchanged screen sends nothing more";

    // The small change is 64 by 64, or 4096 of 307200 pixels, a little over one percent.
    painter->fill(300, 200, kSquare, kSquare, kRed);
    ASSERT_TRUE(pump([&] { return videoFrames().size() > refined; }));
    ASSERT_TRUE(pump([&] { return isRed(decoded(codec, 332, 232).back()); }));
    stillFor(10s);
    pictures = decoded(codec, 332, 232);
    ASSERT_EQ(pictures.size(), videoFrames().size());
    // The range runs to the end of ten still seconds, so it rules out both a key frame for the
    // small change and a second refinement after it.
    for (size_t i = refined; i < pictures.size(); ++i) EXPECT_FALSE(pictures[i].keyFrame) << "frame " << i;
    EXPECT_TRUE(isRed(pictures.back()));
    const size_t ticked = videoFrames().size();

    // The large change covers 640 by 300 pixels, about 63 percent of the screen.
    painter->fill(0, 0, 640, 300, kRed);
    ASSERT_TRUE(pump([&] { return videoFrames().size() > ticked; }));
    pictures = decoded(codec, 100, 100);
    ASSERT_EQ(pictures.size(), videoFrames().size());
    // ticked is the count before the large change, so it is also the index of the first frame sent
    // after it.
    EXPECT_TRUE(pictures[ticked].keyFrame) << "the stream goes on from a key frame of its own encoder";
    ASSERT_TRUE(pump([&] { return isRed(decoded(codec, 100, 100).back()); }));
    onQueue(*sender, [](SenderSession& s) {
        if (auto stream = s.stopCaptureOwnership()) stream->stopCapture();
    });
}

TEST_F(CaptureToWire, WithThreeFramesUnsentTheNextIsDroppedAndTheNewestPixelsFollowACompletedSend) {
    auto sender = startCapture(videoSettings());
    // Held only after the start has been answered. From here on each send stays unfinished and
    // counts against the limit until the test completes it.
    completeSends = false;
    // The three counts are read under one lock so that they belong to the same moment: frames
    // dropped, encodes pending and sends pending, in that order.
    auto pipeline = [&] {
        std::lock_guard guard(sender->pipelineState().lock);
        const auto& p = sender->pipelineState();
        return std::make_tuple(p.dropsNetTotalValue, p.pendingEncodes, p.pendingSends);
    };
    uint32_t colour = 0x0000ff;
    ASSERT_TRUE(pump([&] {
        // The exclusive or switches between blue and green, so every round changes the picture.
        // Neither is red, so a red sample later can only come from the last fill.
        colour ^= 0x00ffff;
        painter->fill(0, 0, 100, 100, colour);
        return std::get<0>(pipeline()) > 0;
    }));
    // An encode still running could add a send after the counts are taken, so they are read only
    // once none is pending.
    ASSERT_TRUE(pump([&] { return std::get<1>(pipeline()) == 0; }));
    const int64_t drops = std::get<0>(pipeline());
    const int unsent = std::get<2>(pipeline());
    ASSERT_GE(unsent, 3);
    const size_t sent = videoFrames().size();

    painter->fill(0, 0, 100, 100, kRed);  // the newest pixels, dropped while the transport is full
    ASSERT_TRUE(pump([&] { return std::get<0>(pipeline()) > drops; }));
    // This wait also moves the manual clock, 5 ms a round, and so puts distance between the
    // dropped frame and its replay. The time stamps checked at the end depend on it.
    pump([&] { return false; }, 300ms);  // the replay keeps trying; nothing leaves
    ASSERT_EQ(videoFrames().size(), sent);

    // Two sends stay unfinished, one below the three that block. With three unsent, a single
    // completion is enough.
    completePendingSends(completed + size_t(unsent - 2));  // room for one
    for (int i = 0; i < 6; ++i) queue->advance(5ms);       // 30 ms
    // The clock stands still here, so the 30 ms just given must be enough for the replay. Exactly
    // one frame is expected, since it fills the only free place.
    ASSERT_TRUE(pump([&] { return videoFrames().size() == sent + 1; }, 5s, false));
    auto pictures = decoded(sentVideoCodec(videoFrames()), 50, 50);
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(isRed(pictures.back()));
    // The replay tells when the picture changed: when the frame dropped came, well before the replay's
    // own submission (the receiver counts the time between as the picture changing, not standing still).
    const auto frames = videoFrames();
    std::smatch stamps;
    const std::string replay = frames.back().substr(0, frames.back().find('}') + 1);
    ASSERT_TRUE(std::regex_match(replay, stamps, std::regex(R"(^\{"cap":([0-9]+),"snd":[0-9]+,"chg":([0-9]+)\}$)"))) << replay;
    // Capture time minus change time, in milliseconds. A replay that gave its own submission as
    // the moment of change would come out near zero.
    EXPECT_GE(std::stoll(stamps[1]) - std::stoll(stamps[2]), 50);
    onQueue(*sender, [](SenderSession& s) {
        if (auto stream = s.stopCaptureOwnership()) stream->stopCapture();
    });
}

TEST_F(CaptureToWire, TheFirstStatisticsComeWithTheFirstSendAtLeastOneSecondIn) {
    // Read before the session exists, and on the manual clock, so the second measured below does
    // not depend on how fast the machine is.
    const Instant created = queue->now();
    auto sender = startCapture(videoSettings());
    std::vector<std::pair<Instant, int64_t>> stats;
    sender->statusSink().onStats = [&](int64_t frames, double mbps) {
        EXPECT_GT(mbps, 0);
        stats.emplace_back(queue->now(), frames);
    };
    uint32_t colour = 0x0000ff;
    // The picture changes in every round because the figures come with a send, and a still screen
    // would soon send nothing.
    ASSERT_TRUE(pump([&] {
        colour ^= 0x00ffff;
        painter->fill(0, 0, 100, 100, colour);
        return !stats.empty();
    }));
    EXPECT_GE(stats.front().first - created, 1s);
    // More than one frame shows that the first report covers the frames gathered since the start
    // and not just the send that set it off.
    EXPECT_GT(stats.front().second, 1);
    onQueue(*sender, [](SenderSession& s) {
        if (auto stream = s.stopCaptureOwnership()) stream->stopCapture();
    });
}

TEST_F(CaptureToWire, OutputOfAnOlderCaptureGenerationIsNeverSent) {
    auto sender = startCapture(videoSettings());
    ASSERT_TRUE(pump([&] { return !videoFrames().empty(); }));
    // Only the recorded payloads are cleared. The completions stay, because the fixture's
    // completed counter indexes into them.
    transport->sent.clear();
    onQueue(*sender, [](SenderSession& s) {
        auto pixels = PixelBuffer::allocate(640, 480, nullptr);
        uint64_t generation;
        {
            std::lock_guard guard(s.pipelineState().lock);
            generation = s.pipelineState().captureGeneration;
        }
        // Submitted under the generation that is still current, so the frame is accepted for
        // encoding. Raising the number afterwards is what makes its output belong to an older
        // capture.
        s.encodeFrame(pixels, 1, generation, kGeneration, FrameSubmitKind::live);
        std::lock_guard guard(s.pipelineState().lock);
        ++s.pipelineState().captureGeneration;  // a rebuilt capture
    });
    // With no encode pending and a success on record, an empty list means that the output was held
    // back, not that it had yet to be made.
    ASSERT_TRUE(pump([&] {
        std::lock_guard guard(sender->pipelineState().lock);
        return sender->pipelineState().pendingEncodes == 0 && sender->pipelineState().encodeLastSuccessGeneration;
    }));
    EXPECT_TRUE(videoFrames().empty());
    onQueue(*sender, [](SenderSession& s) {
        if (auto stream = s.stopCaptureOwnership()) stream->stopCapture();
    });
}

TEST_F(CaptureToWire, TheDefaultOutputsToneLeavesAsAacBehindItsConfiguration) {
    // Started before the capture, so that there is a default output to record when the session
    // begins.
    TestPulseServer pulse;
    ASSERT_FALSE(pulse.server().empty());
    auto settings = videoSettings();
    settings.capturesAudio = true;
    auto sender = startCapture(settings);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, &error);
    ASSERT_NE(player, nullptr) << error;
    // 4800 sample pairs, left and right in turn, are a tenth of a second at 48 kHz.
    std::vector<float> tone(4800 * 2);
    uint64_t played = 0;
    ASSERT_TRUE(pump([&] {
        // played is never set back between rounds, so the sine runs on without a jump from one
        // block to the next.
        for (size_t i = 0; i < 4800; ++i, ++played)
            tone[2 * i] = tone[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000 * double(played) / 48000));
        pa_simple_write(player, tone.data(), tone.size() * sizeof(float), &error);
        // More than 60 payloads are the configuration and at least 60 packets. At 1024 samples a
        // packet, usual for AAC, that is 61440 samples, well above the 24000 examined below.
        return sentOn(TransportChannel::audio).size() > 60;
    }, 20s));
    pa_simple_free(player);

    auto payloads = sentOn(TransportChannel::audio);
    // The configuration has to be the very first payload, since the packets cannot be decoded
    // without its cookie.
    auto config = decodeAudioMediaFrame(std::span(reinterpret_cast<const uint8_t*>(payloads[0].data()), payloads[0].size()));
    ASSERT_TRUE(config && std::holds_alternative<AudioConfigFrame>(*config));
    const auto& cookie = std::get<AudioConfigFrame>(*config);
    EXPECT_EQ(cookie.sampleRate, 48000u);
    EXPECT_EQ(cookie.channelCount, 2);
    std::vector<EncodedAudioPacket> packets;
    // Packet numbers start at 1 and rise by one, so a lost, repeated or reordered packet fails
    // here, before the sound is judged.
    uint32_t expected = 1;
    for (size_t i = 1; i < payloads.size(); ++i) {
        auto frame = decodeAudioMediaFrame(std::span(reinterpret_cast<const uint8_t*>(payloads[i].data()), payloads[i].size()));
        ASSERT_TRUE(frame && std::holds_alternative<AudioPacketFrame>(*frame)) << i;
        const auto& packet = std::get<AudioPacketFrame>(*frame);
        EXPECT_EQ(packet.sequence, expected++);
        packets.push_back(EncodedAudioPacket{packet.payload, packet.capturedAtMs, packet.durationMs});
    }
    auto sound = decodeAAC(AudioFormatConfig{cookie.sampleRate, cookie.channelCount, cookie.cookie}, packets);
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_EQ(sound.channels, 2);
    // The last half second is the tone.
    ASSERT_GT(sound.firstChannel.size(), 24000u);
    // Only the end is measured: the beginning may hold silence from before the player was heard
    // and the codec's own run-in.
    std::vector<float> tail(sound.firstChannel.end() - 24000, sound.firstChannel.end());
    auto [hz, level] = frequencyAndLevel(tail, 48000);
    EXPECT_NEAR(hz, 1000, 50);
    // The tone was played at an amplitude of 0.5, so this limit tells it from silence without
    // demanding an exact level.
    EXPECT_GT(level, 0.1);
    onQueue(*sender, [](SenderSession& s) {
        if (auto stream = s.stopCaptureOwnership()) stream->stopCapture();
    });
}

}  // namespace
}  // namespace velkora::testing
