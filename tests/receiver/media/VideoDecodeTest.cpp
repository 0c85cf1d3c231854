// The decoding end of the video path: the display layer and the own-decoder path on real H.264 and HEVC
// from the sender's encoders, the decoder's error accounting on scripted sessions, and the presenter's
// generation and failure rules on a recording layer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "EncodedStream.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/media/DecodingDisplayLayer.h"
#include "receiver/media/ReceiverVideoDecoder.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "receiver/media/VideoFrameAssembler.h"
#include "support/FakeVideoDisplayLayer.h"
#include "support/ManualScheduler.h"
#include "support/RecordingPictureSink.h"
#include "support/ScriptedVideoDecodeSession.h"

namespace velkora {
namespace {

using testing::LogCapture;
using testing::occurrences;

struct RGB {
    int r, g, b;
};

// Eight vertical bars of full-intensity colours, in the usual order.
constexpr std::array<RGB, 8> kBars{{{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};

PixelBuffer colourBars(int width, int height) {
    return testing::paintedPicture(width, height, [&](int x, int) {
        const RGB& c = kBars[size_t(x * 8 / width)];
        return std::array{c.r, c.g, c.b};
    });
}

// The colour at a point of a decoded picture (video range, BT.601).
RGB colourAt(const DecodedPicture& picture, int x, int y) {
    double luma = 1.164 * (picture.lumaAt(x, y) - 16);
    double cb = picture.cbAt(x, y) - 128, cr = picture.crAt(x, y) - 128;
    auto clamp = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {clamp(luma + 1.596 * cr), clamp(luma - 0.392 * cb - 0.813 * cr), clamp(luma + 2.017 * cb)};
}

// Runs the payloads through the frame assembly, as the frame pipeline does, and answers the samples.
std::vector<CompressedVideoSampleRef> assemble(StreamCodec codec, const std::vector<testing::EncodedAccessUnit>& stream) {
    VideoFrameAssembler assembler;
    if (codec == StreamCodec::hevc) {
        std::string message = R"({"type":"streamCodecState","codec":"hevc"})";
        assembler.observeControlMessage(std::vector<uint8_t>(message.begin(), message.end()));
    }
    std::vector<CompressedVideoSampleRef> samples;
    int64_t cap = 1000;
    for (const auto& unit : stream) {
        auto result = assembler.handleVideoPayload(testing::videoPayload(unit.annexB, cap, cap + 5));
        cap += 16;
        if (result.frame) samples.push_back(result.frame->sample);
    }
    return samples;
}

TEST(DecodingDisplayLayer, ShowsColourBarsOfBothCodecsWithinEightLevels) {
    for (StreamCodec codec : {StreamCodec::h264, StreamCodec::hevc}) {
        SCOPED_TRACE(codec == StreamCodec::h264 ? "H.264" : "HEVC");
        const int width = 640, height = 360;
        auto stream = testing::encodeStream(codec, width, height, 3, [&](int) { return colourBars(width, height); });
        auto samples = assemble(codec, stream);
        ASSERT_EQ(samples.size(), 3u);

        testing::ManualScheduler queue;
        auto sink = std::make_shared<testing::RecordingPictureSink>();
        auto layer = DecodingDisplayLayer::create(queue, sink, &VideoDecodeSession::open, &queue);
        for (auto& sample : samples) layer->enqueue(sample);
        queue.drain();
        // All three arrived before the first was decoded: one frame behind is no backlog, all are shown.
        auto pictures = sink->pictures();
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_EQ(layer->status(), VideoDisplayLayer::Status::rendering);
        const DecodedPicture& last = *pictures.back();
        ASSERT_EQ(last.width, width);
        ASSERT_EQ(last.height, height);
        for (size_t bar = 0; bar < kBars.size(); ++bar) {
            int x = int((bar * 2 + 1) * width / 16);
            RGB seen = colourAt(last, x, height / 2);
            SCOPED_TRACE("bar " + std::to_string(bar));
            EXPECT_NEAR(seen.r, kBars[bar].r, 8);
            EXPECT_NEAR(seen.g, kBars[bar].g, 8);
            EXPECT_NEAR(seen.b, kBars[bar].b, 8);
        }
    }
}

// The luma rows of a picture, as bytes of their own.
std::vector<uint8_t> lumaOf(const DecodedPicture& picture) {
    std::vector<uint8_t> rows;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) rows.push_back(picture.lumaAt(x, y));
    return rows;
}

// A picture let go of gives its planes back to be written again for a later frame; one still held is never
// written; a long stream takes no new planes once the decoder's references and the held pictures have theirs.
TEST(VideoDecodeSession, PicturesLetGoOfAreUsedAgainAndHeldOnesStayAsTheyAre) {
    const int width = 320, height = 240;
    const size_t frames = 24;
    auto stream = testing::encodeStream(StreamCodec::h264, width, height, int(frames));  // a bar moving every frame
    auto samples = assemble(StreamCodec::h264, stream);
    ASSERT_EQ(samples.size(), frames);
    auto session = VideoDecodeSession::open(*samples[0]->format);
    ASSERT_TRUE(session);
    auto decode = [&](size_t index) {
        auto output = (*session)->decode(*samples[index]);
        EXPECT_EQ(output.status, 0);
        return output.picture;
    };
    auto held = decode(0);
    ASSERT_TRUE(held);
    const std::vector<uint8_t> heldLuma = lumaOf(*held);
    auto second = decode(1);
    ASSERT_TRUE(second);
    EXPECT_NE(second->planes[0], held->planes[0]);
    EXPECT_NE(lumaOf(*second), heldLuma) << "the second picture is its own frame";
    second.reset();
    // A stream of pictures each let go of before the next: a few planes in turn, however long it runs.
    std::set<const uint8_t*> planes;
    std::set<const DecodedPicture*> pictures;
    for (size_t index = 2; index < frames; ++index) {
        auto picture = decode(index);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, width);
        planes.insert(picture->planes[0]);
        pictures.insert(picture.get());
        EXPECT_NE(picture->planes[0], held->planes[0]) << "a held picture's planes were handed out again";
    }
    EXPECT_LE(planes.size(), 4u) << "new planes for " << frames - 2 << " pictures";
    EXPECT_EQ(pictures.size(), 1u) << "the pictures let go of were not used again";
    EXPECT_EQ(lumaOf(*held), heldLuma) << "a held picture was written";
}

TEST(DecodingDisplayLayer, CorruptFramesFailTheLayerUntilItIsFlushed) {
    auto stream = testing::encodeStream(StreamCodec::h264, 320, 240, 2);
    auto samples = assemble(StreamCodec::h264, stream);
    ASSERT_EQ(samples.size(), 2u);
    auto corrupt = std::make_shared<CompressedVideoSample>(*samples[0]);
    for (size_t i = 8; i < corrupt->data.size(); ++i) corrupt->data[i] = uint8_t(i * 131);

    testing::ManualScheduler queue;
    auto sink = std::make_shared<testing::RecordingPictureSink>();
    auto layer = DecodingDisplayLayer::create(queue, sink);
    layer->enqueue(corrupt);
    layer->enqueue(samples[0]);  // a failed layer shows nothing more
    queue.drain();
    EXPECT_EQ(layer->status(), VideoDisplayLayer::Status::failed);
    ASSERT_TRUE(layer->errorText());
    EXPECT_NE(layer->errorText()->find("decode failed"), std::string::npos);
    EXPECT_TRUE(sink->pictures().empty());

    layer->flush();
    EXPECT_EQ(layer->status(), VideoDisplayLayer::Status::unknown);
    layer->enqueue(samples[0]);
    layer->enqueue(samples[1]);
    queue.drain();
    EXPECT_EQ(sink->pictures().size(), 2u);

    layer->flushAndRemoveImage();
    queue.drain();
    EXPECT_EQ(sink->removals(), 1);
}

// A stream joined after its key frame: the decoder holds the frames back, showing nothing, and each of
// them reports that it needs sync (the receiver then asks for a key frame); one decoded from its key
// frame on never does.
TEST(DecodingDisplayLayer, FramesWithoutTheirKeyFrameReportThatTheDecoderNeedsSync) {
    auto samples = assemble(StreamCodec::h264, testing::encodeStream(StreamCodec::h264, 320, 240, 3));
    ASSERT_EQ(samples.size(), 3u);
    struct Case {
        const char* name;
        size_t from;
        int needsSync;
        size_t shown;
    };
    for (const auto& c : std::vector<Case>{{"from the key frame", 0, 0, 3}, {"after the key frame", 1, 2, 0}}) {
        testing::ManualScheduler queue;
        auto sink = std::make_shared<testing::RecordingPictureSink>();
        int needsSync = 0;
        auto layer = DecodingDisplayLayer::create(queue, sink, &VideoDecodeSession::open, nullptr, [&] { ++needsSync; });
        for (size_t i = c.from; i < samples.size(); ++i) layer->enqueue(samples[i]);
        queue.drain();
        EXPECT_EQ(needsSync, c.needsSync) << c.name;
        EXPECT_EQ(sink->pictures().size(), c.shown) << c.name;
        EXPECT_NE(layer->status(), VideoDisplayLayer::Status::failed) << c.name << ": " << layer->errorText().value_or("");
    }
}

// Every frame is decoded; a picture is left unshown only when its frame waited long with two newer ones
// behind it (a receiver slower than the stream), so the picture shown stays near the newest rather than
// ever further behind. Frames that come in a bunch but are decoded at once are all shown.
TEST(DecodingDisplayLayer, ShowsEveryPictureOnTimeAndSkipsOnlyARealBacklog) {
    struct Case {
        const char* name;
        Duration waited;  // between the bunch of four coming and its decoding
        std::vector<int> shown;
    };
    const std::vector<Case> cases = {
        {"a bunch decoded at once", Duration::zero(), {1, 2, 3, 4, 5, 6}},
        {"a bunch that waited less than the late mark", DecodingDisplayLayer::kLate / 2, {1, 2, 3, 4, 5, 6}},
        {"a backlog that waited the late mark", DecodingDisplayLayer::kLate, {1, 2, 5, 6}},
        {"held longer than the longest hold: one is shown anyway", DecodingDisplayLayer::kLongestHold,
         {1, 2, 3, 5, 6}},
    };
    for (const auto& c : cases) {
        testing::ManualScheduler queue;
        testing::ManualScheduler clock;  // time that passes while the decode queue waits
        auto sink = std::make_shared<testing::RecordingPictureSink>();
        auto log = std::make_shared<testing::ScriptedDecodeLog>();
        for (int width = 1; width <= 6; ++width) {
            auto picture = std::make_shared<DecodedPicture>();
            picture->width = width;  // tells the pictures apart
            log->script.push_back({0, picture});
        }
        auto layer = DecodingDisplayLayer::create(queue, sink, testing::ScriptedVideoDecodeSession::factory(log), &clock);
        auto sample = std::make_shared<CompressedVideoSample>();
        sample->format = std::make_shared<const CompressedVideoFormat>();
        // Keeping up: each picture is shown.
        layer->enqueue(sample);
        queue.drain();
        layer->enqueue(sample);
        queue.drain();
        for (int i = 0; i < 4; ++i) layer->enqueue(sample);
        clock.advance(c.waited);
        queue.drain();
        EXPECT_EQ(log->decodes, 6) << c.name;
        std::vector<int> shown;
        for (const auto& picture : sink->pictures()) shown.push_back(picture->width);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

// Frames a link held up come much later after their capture than the stream's frames usually do: each is
// decoded, but held back a moment, and a newer one takes its place; only a picture nothing newer
// follows within the hold is shown late. A run of late pictures still shows one a second (a route that
// stays slower is learnt meanwhile), and without the lateness known nothing is held back.
TEST(DecodingDisplayLayer, FramesHeldUpOnTheWayAreDecodedAndTheNewestShown) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        bool lateness;
        milliseconds between;         // between two frames of the burst
        std::vector<double> burst;    // how long after its capture each frame of the burst came
        std::vector<int> shown;       // the pictures shown, 1 the frame before the burst
    };
    const std::vector<Case> cases = {
        {"a held-up burst then frames on time", true, milliseconds(5), {3000, 2000, 1000, 30, 25}, {1, 5, 6}},
        {"without the lateness known", false, milliseconds(5), {3000, 2000, 1000, 30, 25}, {1, 2, 3, 4, 5, 6}},
        {"the last late picture, with nothing after it", true, milliseconds(5), {3000, 2990}, {1, 3}},
        {"late frames every 300 ms: each shown after the hold", true, milliseconds(300), {400, 400, 400}, {1, 2, 3, 4}},
        {"a stream that stays late: one a second, and the last", true, milliseconds(50), std::vector<double>(30, 400),
         {1, 22, 31}},
    };
    for (const auto& c : cases) {
        testing::ManualScheduler queue;
        testing::ManualScheduler clock;
        auto sink = std::make_shared<testing::RecordingPictureSink>();
        auto log = std::make_shared<testing::ScriptedDecodeLog>();
        for (int width = 1; width <= int(c.burst.size()) + 1; ++width) {
            auto picture = std::make_shared<DecodedPicture>();
            picture->width = width;
            log->script.push_back({0, picture});
        }
        // Each picture shown is told with its own frame, whose stamp here is the picture's number.
        DecodingDisplayLayer::Observer observer;
        std::vector<int> toldShown;
        observer.shown = [&](const CompressedVideoSample& frame) { toldShown.push_back(int(frame.capturedMs.value_or(0))); };
        auto layer = DecodingDisplayLayer::create(queue, sink, testing::ScriptedVideoDecodeSession::factory(log), &clock,
                                                  nullptr, std::move(observer));
        const auto frame = [](int number) {
            auto sample = std::make_shared<CompressedVideoSample>();
            sample->format = std::make_shared<const CompressedVideoFormat>();
            sample->capturedMs = number;
            return sample;
        };
        const auto late = [&](double ms) { return c.lateness ? std::optional<double>(ms) : std::nullopt; };
        layer->enqueue(frame(1), late(20));
        queue.drain();
        int number = 1;
        for (double ms : c.burst) {
            clock.advance(c.between);
            queue.advance(c.between);
            layer->enqueue(frame(++number), late(ms));
            queue.drain();
        }
        queue.advance(DecodingDisplayLayer::kHeldBack * 2);
        EXPECT_EQ(log->decodes, int(c.burst.size()) + 1) << c.name;
        std::vector<int> shown;
        for (const auto& picture : sink->pictures()) shown.push_back(picture->width);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(toldShown, c.shown) << c.name;
    }
}

class ReceiverVideoDecoderTest : public ::testing::Test {
protected:
    std::shared_ptr<ReceiverVideoDecoder> make(VideoDecodeSession::Factory factory) {
        ReceiverVideoDecoder::OutputEffects effects;
        effects.decodedFrameReady = [this](DecodedPictureRef picture, uint64_t generation, std::optional<double> cap) {
            events.push_back("picture " + std::to_string(picture->width) + " g" + std::to_string(generation) + " cap" +
                             (cap ? std::to_string(int(*cap)) : "-"));
        };
        effects.decodeDurationMs = [this](double ms) { events.push_back(ms >= 0 ? "duration" : "negative duration"); };
        effects.requestKeyframe = [this] { events.push_back("kf"); };
        return ReceiverVideoDecoder::create(queue, effects, std::move(factory));
    }
    static CompressedVideoSampleRef sampleOf(int width) {
        auto format = std::make_shared<CompressedVideoFormat>();
        format->width = width;
        format->height = 100;
        format->parameterSets = {{0x67, uint8_t(width)}, {0x68}};
        auto sample = std::make_shared<CompressedVideoSample>();
        sample->format = format;
        sample->data = {0, 0, 0, 1, 0x65};
        return sample;
    }

    testing::ManualScheduler queue;
    std::vector<std::string> events;
    std::shared_ptr<testing::ScriptedDecodeLog> script = std::make_shared<testing::ScriptedDecodeLog>();
};

TEST_F(ReceiverVideoDecoderTest, DecodesRealFramesWithTheirGenerationAndCaptureTime) {
    auto samples = assemble(StreamCodec::hevc, testing::encodeStream(StreamCodec::hevc, 320, 240, 2));
    ASSERT_EQ(samples.size(), 2u);
    auto decoder = make(&VideoDecodeSession::open);
    decoder->decode(samples[0], 4, 1000.0);
    decoder->decode(samples[1], 4, std::nullopt);
    queue.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"duration", "picture 320 g4 cap1000", "duration", "picture 320 g4 cap-"}));
}

TEST_F(ReceiverVideoDecoderTest, FailuresAreCountedTogetherAndLoggedOnceInSixty) {
    auto decoder = make(testing::ScriptedVideoDecodeSession::factory(script));
    for (int i = 0; i < 61; ++i) script->script.push_back(i == 1 ? VideoDecodeSession::Output{0, nullptr}
                                                                 : VideoDecodeSession::Output{-22, nullptr});
    LogCapture capture;
    for (int i = 0; i < 61; ++i) decoder->decode(sampleOf(64), 1, std::nullopt);
    queue.drain();
    std::string logged = capture.take();
    EXPECT_EQ(occurrences(logged, "decode call error: -22 (0 total)"), 1u) << logged;
    EXPECT_EQ(occurrences(logged, "decode call error: -22 (60 total)"), 1u) << logged;
    EXPECT_EQ(occurrences(logged, "decode output error"), 0u) << logged;  // the 2nd failure falls in the silent 59
    EXPECT_EQ(std::count(events.begin(), events.end(), "kf"), 61);

    // After a reset the count starts again: an empty output is the first failure and is logged.
    decoder->reset();
    script->script.push_back({0, nullptr});
    LogCapture again;
    decoder->decode(sampleOf(64), 1, std::nullopt);
    queue.drain();
    EXPECT_EQ(occurrences(again.take(), "decode output error: 0"), 1u);
    EXPECT_EQ(script->sessionsMade, 2);
}

TEST_F(ReceiverVideoDecoderTest, SessionsFollowTheFormatAndFailedCreationsDropTheFrame) {
    auto decoder = make(testing::ScriptedVideoDecodeSession::factory(script));
    decoder->decode(sampleOf(64), 1, std::nullopt);
    decoder->decode(sampleOf(64), 1, std::nullopt);
    decoder->decode(sampleOf(80), 1, std::nullopt);  // another size: a new session before this frame
    auto noFormat = std::make_shared<CompressedVideoSample>();
    decoder->decode(noFormat, 1, std::nullopt);
    queue.drain();
    EXPECT_EQ(script->sessionsMade, 2);
    EXPECT_EQ(script->decodes, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"duration", "picture 64 g1 cap-", "duration", "picture 64 g1 cap-",
                                                "duration", "picture 80 g1 cap-"}));

    events.clear();
    script->refuseWith = -12;
    LogCapture capture;
    decoder->decode(sampleOf(96), 1, std::nullopt);
    decoder->decode(sampleOf(96), 1, std::nullopt);
    queue.drain();
    EXPECT_EQ(occurrences(capture.take(), "video decoder open failed: -12"), 2u);
    EXPECT_TRUE(events.empty());  // no key frame asked for
}

class ReceiverVideoPresenterTest : public ::testing::Test {
protected:
    ReceiverVideoPresenterTest() {
        ReceiverVideoPresenter::OutputEffects effects;
        effects.decodeViaVideoDecoder = [this](auto, uint64_t g, auto) { events.push_back("decoder g" + std::to_string(g)); };
        effects.decodedFrameReady = [this](auto, uint64_t g, auto) { events.push_back("decoded g" + std::to_string(g)); };
        effects.decodeFlushIncurred = [this] { events.push_back("flushIncurred"); };
        effects.compressedFrameDiscardedBeforeDecode = [this] { events.push_back("discarded"); };
        presenter = ReceiverVideoPresenter::create(mainActor, layer, effects);
    }
    testing::ManualExecutor mainActor;
    std::shared_ptr<testing::FakeVideoDisplayLayer> layer = std::make_shared<testing::FakeVideoDisplayLayer>();
    std::shared_ptr<ReceiverVideoPresenter> presenter;
    std::vector<std::string> events;
    CompressedVideoSampleRef sample = std::make_shared<CompressedVideoSample>();
};

TEST_F(ReceiverVideoPresenterTest, StaleCompressedFramesAskForOneKeyFramePerGeneration) {
    presenter->presentSample(sample, 0, false, std::nullopt);
    presenter->advanceGeneration();
    for (int i = 0; i < 3; ++i) presenter->presentSample(sample, 0, false, std::nullopt);
    presenter->presentSample(sample, 1, false, std::nullopt);
    presenter->advanceGeneration();
    presenter->presentSample(sample, 1, false, std::nullopt);
    presenter->presentDecoded(std::make_shared<DecodedPicture>(), 1, std::nullopt);  // stale: silently dropped
    presenter->presentDecoded(std::make_shared<DecodedPicture>(), 2, std::nullopt);
    mainActor.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"discarded", "discarded", "decoded g2"}));
    EXPECT_EQ(layer->enqueued.size(), 2u);
}

TEST_F(ReceiverVideoPresenterTest, AFailedLayerIsFlushedAndStillGetsTheFrame) {
    layer->failWith(std::nullopt);
    LogCapture capture;
    presenter->presentSample(sample, 0, false, std::nullopt);
    mainActor.drain();
    EXPECT_NE(capture.take().find("display layer failed (nil) — flushing"), std::string::npos);
    EXPECT_EQ(events, (std::vector<std::string>{"flushIncurred"}));
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"flush", "enqueue"}));

    layer->failWith("decode failed (-22)");
    LogCapture second;
    presenter->presentSample(sample, 0, false, std::nullopt);
    mainActor.drain();
    EXPECT_NE(second.take().find("display layer failed (decode failed (-22)) — flushing"), std::string::npos);
}

TEST_F(ReceiverVideoPresenterTest, DecoderPathFramesSkipTheLayer) {
    presenter->presentSample(sample, 0, true, 5.0);
    presenter->flushAndRemoveImage();
    mainActor.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"decoder g0"}));
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"flushAndRemoveImage"}));
}

}  // namespace
}  // namespace velkora
