/*
 * Drives a sender session's video path from a submitted picture to the bytes on the transport, and
 * checks what gets encoded, dropped, repeated or logged along the way. Session calls run as turns
 * on a queue whose clock the tests move by hand, while the encoder answers on real threads. A test
 * therefore waits for an answer with drainUntil, and reaches a session timer with queue->advance.
 * The fake capture stream holds a configuration change until the test calls complete() on it. Log
 * lines are read by capturing stdout around the step that should or should not print them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "sender/video/EncoderSafetyNet.h"
#include "sender/video/SenderVideoPipeline.h"
#include "MediaFixture.h"
#include "sender/video/VideoEncoder.h"
#include "support/SentVideoCodec.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Fills an opaque square whose bytes depend on the shade alone, so two shades give two different
// pictures. Shade 40 gives 40 to 46 in the first byte of a pixel, 40 in the second and 215 in the
// third. The pixels are written as one run, which counts on rows without padding between them.
PixelBuffer picture(int size, uint8_t shade) {
    uint8_t* pixels = nullptr;
    auto buffer = PixelBuffer::allocate(size, size, &pixels);
    for (int i = 0; i < size * size; ++i) {
        pixels[i * 4] = uint8_t(shade + i % 7);
        pixels[i * 4 + 1] = shade;
        pixels[i * 4 + 2] = uint8_t(255 - shade);
        pixels[i * 4 + 3] = 255;
    }
    return buffer;
}

// The H.264 NAL unit types of a video frame after its timing prefix.
std::vector<int> frameNalTypes(const std::string& frame) {
    std::vector<int> types;
    // The scan begins behind the closing brace of the JSON prefix. With no brace, npos + 1 wraps
    // to 0 and the whole string is scanned.
    size_t start = frame.find('}') + 1;
    // The bound keeps the byte after a four-byte start code inside the frame, so a start code at
    // the very end is not counted.
    for (size_t i = start; i + 4 < frame.size(); ++i)
        if (frame.compare(i, 4, std::string("\0\0\0\1", 4)) == 0) {
            // The low five bits of the header byte are the type: 0x67 gives 7, a sequence
            // parameter set, and 0x65 gives 5, a slice of an IDR picture.
            types.push_back(uint8_t(frame[i + 4]) & 0x1F);
            i += 4;
        }
    return types;
}

// Fixture of the encoding tests: a streaming sender with a fake capture and a real encoder, plus
// helpers that submit pictures and read back what went out.
struct VideoPath : MediaFixture {
    // Shared with the session that installs it, so a test can answer its configuration updates and
    // read them afterwards.
    std::shared_ptr<FakeCaptureStream> stream = std::make_shared<FakeCaptureStream>();

    // Takes a streaming sender to the point where it accepts pictures: stream installed, capture
    // phase running, encoder made at the same size and rate. All of it happens in one queue turn,
    // so no other queued work sees a half-prepared session.
    std::shared_ptr<SenderSession> encodingSender(SenderSettings settings = {}, int size = 64, int fps = 30) {
        auto sender = makeStreamingSender(std::move(settings));
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(stream, DisplayCaptureSettings{fps, false}, size, size);
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
            // ASSERT leaves only this lambda. A failed encoder marks the test as failed, but
            // encodingSender still returns its sender.
            ASSERT_TRUE(s.createEncoder(size, size, fps).ok());
        });
        // Forgets what the start itself sent, so tests can count messages from zero.
        transport->sent.clear();
        return sender;
    }
    // Picks the pictures by their timing prefix, because the video channel also carries JSON
    // messages such as streamCodecState.
    std::vector<std::string> videoFrames() const {
        std::vector<std::string> frames;
        for (const auto& p : sentOn(TransportChannel::video))
            if (p.rfind("{\"cap\":", 0) == 0) frames.push_back(p);
        return frames;
    }
    // Hands a picture straight to the encoder entry point, past the handling of captured samples.
    // The defaults match a fresh session: capture generation 0 and the fixture's connection. An
    // empty PixelBuffer is the way these tests provoke a failed submission.
    void submit(SenderSession& sender, const PixelBuffer& buffer, uint64_t captureGeneration = 0,
                uint64_t connection = kGeneration) {
        onQueue(sender, [&](SenderSession& s) {
            s.encodeFrame(buffer, 0, captureGeneration, connection, FrameSubmitKind::live);
        });
    }
    // Reads the count under the pipeline's lock, since encoder threads give slots back at the same
    // time. Don't call it with that lock already held.
    int pendingEncodes(SenderSession& s) {
        std::lock_guard guard(s.pipelineState().lock);
        return s.pipelineState().pendingEncodes;
    }
};

// Where an earlier refinement exists, the rows turn on how far the third instant lies from the
// first: 900 ms does not start a refinement, exactly 1 s does. The row with 100 ms and 4 s shows
// that an early second instant alone does not prevent one.
TEST(StillScreen, ARefinementStartsAStillScreenUnlessThePictureOnlyFlickeredSinceTheLastOne) {
    const Instant t0{};
    struct Case {
        const char* name;
        StillScreenFacts facts;
        bool starts;
    };
    const Case cases[] = {
        {"the stream's first refinement", {std::nullopt, std::nullopt, t0 + 5s}, true},
        {"a cursor blink: changed soon after, for one frame", {t0, t0 + 200ms, t0 + 200ms}, false},
        {"a clock tick a moment later", {t0, t0 + 700ms, t0 + 900ms}, false},
        {"a change after the screen stood still a while", {t0, t0 + 3s, t0 + 3s}, true},
        {"motion right after, lasting a while", {t0, t0 + 100ms, t0 + 4s}, true},
        {"the flicker's limit itself starts one", {t0, t0 + 1s, t0 + 1s}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(stillScreenStarts(c.facts), c.starts) << c.name;
}

TEST_F(VideoPath, AnOwedKeyFrameGivesAnIDRWithItsParameterSets) {
    auto sender = encodingSender();
    for (int i = 0; i < 3; ++i) {
        // Only the third picture is owed a key frame, which leaves the second as the
        // counterexample with no IDR slice.
        if (i == 2) sender->setNeedsKeyframe(true);
        submit(*sender, picture(64, uint8_t(40 * i)));
        // Waiting after each submission keeps frame i the answer to picture i, so the indexes used
        // below are reliable.
        ASSERT_TRUE(drainUntil([&] { return videoFrames().size() == size_t(i + 1); })) << "frame " << i;
        // takeNeedsKeyframe clears the flag as it reads it, so a false here means encodeFrame had
        // already consumed it.
        EXPECT_FALSE(sender->takeNeedsKeyframe()) << "the submission took the owed key frame";
    }
    auto frames = videoFrames();
    std::regex prefix(R"(^\{"cap":[0-9]+,"snd":[0-9]+\})");
    for (const auto& f : frames) EXPECT_TRUE(std::regex_search(f, prefix));
    auto types1 = frameNalTypes(frames[1]);
    auto types2 = frameNalTypes(frames[2]);
    EXPECT_EQ(std::count(types1.begin(), types1.end(), 5), 0) << "no key frame was owed";
    // Must be an ASSERT: the next two lines index the vector, and an IDR frame needs at least both
    // parameter sets and one slice.
    ASSERT_GE(types2.size(), 3u);
    EXPECT_EQ(types2[0], 7);
    EXPECT_EQ(types2[1], 8);
    EXPECT_GT(std::count(types2.begin(), types2.end(), 5), 0);
    // A frame is posted before its encode slot is returned, so seeing the third frame does not yet
    // mean the count is 0.
    EXPECT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
    // Nothing in this test reports a send as finished, so the three frames that went out still
    // hold three send slots.
    EXPECT_EQ(sender->pipelineState().pendingSends, 3);

    // This capture generation has encoded frames: failures no longer call for the safety net.
    ::testing::internal::CaptureStdout();
    // One more than the 30 failures that call the safety net in a generation without a frame, so a
    // net that ignored the earlier successes would show up here.
    for (int i = 0; i < 31; ++i) submit(*sender, PixelBuffer{});
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("safety net"), std::string::npos);
}

TEST_F(VideoPath, FramesOfAReplacedSessionOnlyGiveTheirSlotBack) {
    // The encoder answers on threads of its own while the queue turn that replaces it runs. The old
    // session's pictures are answered before the replacement (their frames then wait on the queue), or,
    // replaced at once, some may still be in its conversion and encoding queues (answered as invalid).
    for (bool answeredBeforeReplacement : {true, false}) {
        SCOPED_TRACE(answeredBeforeReplacement ? "answered before the replacement" : "replaced at once");
        auto sender = encodingSender();
        ::testing::internal::CaptureStdout();
        // Starts out true because the round that replaces the encoder at once never measures it.
        bool answered = true;
        // Pictures, wait and replacement share one queue turn. Frames the encoder posts meanwhile
        // cannot be delivered until the turn ends, and by then their session has been replaced.
        onQueue(*sender, [&](SenderSession& s) {
            for (int i = 0; i < 4; ++i)
                s.encodeFrame(picture(64, uint8_t(i * 30)), i, 0, kGeneration, FrameSubmitKind::live);
            if (answeredBeforeReplacement) {
                // Uses the real clock, since the encoder's threads do not follow the queue's
                // clock. The limit turns a stuck encoder into a failed check instead of a hang.
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (pendingEncodes(s) > 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                answered = pendingEncodes(s) == 0;
            }
            ASSERT_TRUE(s.createEncoder(64, 64, 30).ok());  // the frames above belong to the replaced session
        });
        EXPECT_TRUE(answered) << "the old session answered its pictures";
        // An answer posts its frame to the queue before it gives its slot back: once every slot is back,
        // the queue holds all there is to send.
        EXPECT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
        queue->drain();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(videoFrames().empty());
        EXPECT_EQ(out.find("encoder output rejected"), std::string::npos) << out;
    }
}

// Each case spoils one condition of admission and leaves the others good. A dropped picture must
// take no encode slot, leave the owed key frame in place and send nothing.
TEST_F(VideoPath, FramesThatMayNotBeEncodedAreDroppedSilently) {
    struct Case {
        const char* name;
        uint64_t captureGeneration;
        uint64_t connection;
        bool admitted;
    };
    for (const auto& c : {Case{"a capture generation behind", 0, kGeneration, true},
                          Case{"produced for connection 4", 1, 4, true}, Case{"not admitted", 1, kGeneration, false}}) {
        SCOPED_TRACE(c.name);
        auto sender = encodingSender();
        {
            std::lock_guard guard(sender->pipelineState().lock);
            // Moves the pipeline on to generation 1, so a picture submitted with 0 comes from an
            // earlier capture while one with 1 is current.
            sender->pipelineState().captureGeneration = 1;
        }
        if (!c.admitted)
            onQueue(*sender, [](SenderSession& s) { answerDeviceInvitation(s, "declined"); });
        // Set before the submission so that the check afterwards can tell a drop from an accepted
        // picture, which would have cleared it.
        sender->setNeedsKeyframe(true);
        submit(*sender, picture(64, 10), c.captureGeneration, c.connection);
        EXPECT_EQ(pendingEncodes(*sender), 0);
        EXPECT_TRUE(sender->takeNeedsKeyframe()) << "a dropped frame takes no key frame";
        // Real time for the encoder's threads: a picture accepted by mistake gets the chance to
        // produce a frame before the test looks for none.
        std::this_thread::sleep_for(50ms);
        queue->drain();
        EXPECT_TRUE(videoFrames().empty());
    }
}

// Failures are counted per capture generation, and the net acts when the count reaches 30, not on
// each failure after it. The first generation gives up HEVC; the second has no codec left to give
// up and lowers the frame rate instead.
TEST_F(VideoPath, ThirtyFailuresOfOneGenerationCallTheSafetyNetOnce) {
    SenderSettings settings;
    // Starting on HEVC gives the net its first remedy, the fall back to H.264.
    settings.codecPreference = CodecPreference::hevc;
    ::testing::internal::CaptureStdout();
    auto sender = encodingSender(settings);
    const std::string started = ::testing::internal::GetCapturedStdout();
    // Confirms that HEVC is really running; otherwise the fall back expected below could not
    // happen.
    ASSERT_NE(started.find("encoder ready: 64x64@30 HEVC"), std::string::npos) << started;

    const std::string fallBack = "encoder failure safety net: HEVC produced no frames after 30 attempts at 64x64 — "
                                 "falling back to H.264 for this session";
    ::testing::internal::CaptureStdout();
    // Stops one short of the limit, so the next submission alone is the thirtieth and its output
    // can be read separately.
    for (int i = 0; i < 29; ++i) submit(*sender, PixelBuffer{});
    const std::string first29 = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(first29.find("safety net"), std::string::npos) << first29;
    ::testing::internal::CaptureStdout();
    submit(*sender, PixelBuffer{});
    const std::string thirtieth = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(thirtieth.find(fallBack), std::string::npos) << thirtieth;
    ::testing::internal::CaptureStdout();
    submit(*sender, PixelBuffer{});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("safety net"), std::string::npos) << "the 31st failure runs nothing: " << out;
    EXPECT_EQ(out.find("capture recovery starting"), std::string::npos) << "the 31st failure runs nothing";
    EXPECT_EQ(pendingEncodes(*sender), 0);

    // Answers the update the fall back asked of the stream. Until then the new configuration has
    // not been taken.
    stream->complete();  // the H.264 encoder comes with the re-applied configuration
    queue->drain();

    // A new capture generation counts afresh; HEVC is already given up, so the net steps the rate down.
    {
        std::lock_guard guard(sender->pipelineState().lock);
        sender->pipelineState().captureGeneration = 1;
    }
    const int fps = sender->captureTargetFPS();
    // Derived from the current rate, so the expected text follows the tier table instead of
    // repeating a number from it.
    const int lower = nextLowerFrameRateTier(fps).value_or(0);
    ::testing::internal::CaptureStdout();
    // The generation is passed explicitly: with the default 0 these pictures would be dropped as
    // stale and would not count as failures.
    for (int i = 0; i < 30; ++i) submit(*sender, PixelBuffer{}, 1);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no successful frames after 30 attempts at 64x64@" + std::to_string(fps) +
                       " — recovering once at " + std::to_string(lower) + " FPS"),
              std::string::npos)
        << out;
    // Guards back(), which must not be called on an empty vector.
    ASSERT_FALSE(stream->updates.empty());
    EXPECT_EQ(stream->updates.back().targetFPS, lower);
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::running);
}

// The first failure is logged at once. The second, 300 ms later, is held back and reported when
// the clock reaches 300 + 700 = 1000 ms, again with a count of 1.
TEST_F(VideoPath, FailedSubmissionsAreLoggedOnceASecond) {
    auto sender = encodingSender();
    ::testing::internal::CaptureStdout();
    submit(*sender, PixelBuffer{});
    queue->advance(300ms);
    submit(*sender, PixelBuffer{});
    std::string immediate = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    queue->advance(700ms);
    std::string delayed = ::testing::internal::GetCapturedStdout();
    const std::string line = "encoder refused the picture: -22 (1 since last report)";
    EXPECT_NE(immediate.find(line), std::string::npos) << immediate;
    // Equal first and last positions mean the line occurs exactly once, so the failure at 300 ms
    // printed nothing yet.
    EXPECT_EQ(immediate.find(line), immediate.rfind(line)) << immediate;
    EXPECT_NE(delayed.find(line), std::string::npos) << delayed;
}

TEST_F(VideoPath, ASuccessfulSubmissionCancelsTheDropReplay) {
    auto sender = encodingSender();
    // A captured frame meets a full transport: the newest pixels are to be replayed 30 ms later.
    {
        std::lock_guard guard(sender->pipelineState().lock);
        // Fills the send slots by hand, so the sample handled next finds no room and is kept for a
        // replay.
        sender->pipelineState().pendingSends = sender->pipelineState().maxPendingSends;
    }
    ScreenSample sample;
    sample.status = ScreenSampleStatus::complete;
    sample.pixels = picture(64, 40);
    onQueue(*sender, [&](SenderSession& s) { s.handleScreenSample(stream, sample); });
    {
        std::lock_guard guard(sender->pipelineState().lock);
        // Makes room again before the direct submission; with the slots still full it would meet
        // the same obstacle as the sample.
        sender->pipelineState().pendingSends = 0;
    }
    submit(*sender, picture(64, 80));
    ASSERT_TRUE(drainUntil([&] { return videoFrames().size() == 1; }));
    // Well past the replay's 30 ms, and before a still screen's refinement of the last frame is due.
    queue->advance(200ms);
    ASSERT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
    // The encoder works in real time, so a replay that did run gets a moment to deliver its frame
    // before the count is taken.
    std::this_thread::sleep_for(20ms);
    queue->drain();
    EXPECT_EQ(videoFrames().size(), 1u) << "the replay was cancelled";
}

// A still screen is refined once, a second after its last change (a change within that second puts it
// off), as a key frame of an encoder of its own: with a sequence parameter set of its own.
TEST_F(VideoPath, AStillScreenIsRefinedOnceASecondAfterItsLastChange) {
    auto sender = encodingSender();
    auto show = [&](uint8_t shade) {
        ScreenSample sample;
        sample.status = ScreenSampleStatus::complete;
        sample.pixels = picture(64, shade);
        // Stamped with the queue's clock, the same one that advance moves, so the time since the
        // last change is exact.
        sample.presentationSeconds = queue->uptimeSeconds();
        onQueue(*sender, [&](SenderSession& s) { s.handleScreenSample(stream, sample); });
    };
    // What went out once the encoder answered everything handed to it.
    auto sent = [&] {
        EXPECT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
        queue->drain();
        return videoFrames();
    };
    show(40);
    // The second change comes at 600 ms, which moves the refinement from 1000 ms to 1600 ms. The
    // steps below look at 1599 ms and then at 1600 ms.
    queue->advance(600ms);
    show(80);
    ASSERT_EQ(sent().size(), 2u);
    queue->advance(999ms);
    EXPECT_EQ(sent().size(), 2u) << "refined before a second passed since the last change";
    queue->advance(1ms);
    auto frames = sent();
    ASSERT_EQ(frames.size(), 3u) << "no refinement a second after the last change";
    const auto types = frameNalTypes(frames[2]);
    EXPECT_EQ(types.front(), 7);
    EXPECT_GT(std::count(types.begin(), types.end(), 5), 0) << "the refinement is a key frame";
    auto sequenceParameterSet = [](const std::string& frame) {
        const std::string startCode("\0\0\0\1", 4);
        // 0x67 is the header byte of a sequence parameter set as this encoder writes it; its low
        // five bits are 7.
        const size_t begin = frame.find(startCode + "\x67");
        // The set runs up to the next start code, searched from behind its own. If none follows,
        // substr stops at the end of the frame; if there is no set, the result is empty.
        return begin == std::string::npos ? std::string() : frame.substr(begin, frame.find(startCode, begin + 4) - begin);
    };
    EXPECT_NE(sequenceParameterSet(frames[2]), sequenceParameterSet(frames[0]));
    // Without this, a first frame that had no parameter set at all would also satisfy the
    // inequality above.
    EXPECT_FALSE(sequenceParameterSet(frames[0]).empty());
    queue->advance(10s);
    EXPECT_EQ(sent().size(), 3u) << "an unchanged screen was refined again";
}

// A picture of fine noise, which no frame within the stream's share shows: its first frame is starved.
PixelBuffer noise(int size) {
    uint8_t* pixels = nullptr;
    auto buffer = PixelBuffer::allocate(size, size, &pixels);
    uint32_t seed = 7;
    // Walks over bytes, not pixels, so each colour byte gets a value of its own and neighbours
    // have little in common for the encoder to exploit.
    for (int i = 0; i < size * size * 4; ++i) {
        // Unsigned arithmetic wraps by definition, and the fixed seed makes the picture the same
        // on each run.
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte, as the low bits of such a generator repeat after short cycles. Each
        // fourth byte is 255, which keeps the picture opaque.
        pixels[i] = i % 4 == 3 ? 255 : uint8_t(seed >> 24);
    }
    return buffer;
}

// A starved still picture, at 60 frames a second: the stream's encoder gets it again once it stood still a
// period and a quarter (a frame that refers to the one before), the refinement's quick step goes 25 ms
// after its capture and
// the exact one 50 ms after it, each a key frame of an encoder of its own; then nothing.
TEST_F(VideoPath, AStarvedStillPictureConvergesUntilItsQuickRefinementAndIsThenRefinedExactly) {
    // At 60 frames a second a period is about 16.7 ms, so a period and a quarter is about 20.8 ms.
    // The clock below stops at 17, 21, 26, 46 and 51 ms, on either side of the limits at 20.8, 25
    // and 50 ms.
    auto sender = encodingSender({}, 256, 60);
    ScreenSample sample;
    sample.status = ScreenSampleStatus::complete;
    sample.pixels = noise(256);
    sample.presentationSeconds = queue->uptimeSeconds();
    onQueue(*sender, [&](SenderSession& s) { s.handleScreenSample(stream, sample); });
    auto sent = [&] {
        EXPECT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
        queue->drain();
        return videoFrames();
    };
    // Slices of a picture that refers to the one before, each.
    auto refersBack = [](const std::string& frame) {
        const auto types = frameNalTypes(frame);
        // The emptiness check matters because all_of is true for an empty list, and a frame
        // without NAL units would pass. Type 1 is a slice of a picture that is not an IDR.
        return !types.empty() && std::all_of(types.begin(), types.end(), [](int type) { return type == 1; });
    };
    auto keyFrame = [](const std::string& frame) {
        const auto types = frameNalTypes(frame);
        return std::count(types.begin(), types.end(), 5) > 0;
    };
    auto sequenceParameterSet = [](const std::string& frame) {
        const std::string startCode("\0\0\0\1", 4);
        const size_t begin = frame.find(startCode + "\x67");
        return begin == std::string::npos ? std::string() : frame.substr(begin, frame.find(startCode, begin + 4) - begin);
    };
    ASSERT_EQ(sent().size(), 1u);
    queue->advance(17ms);
    EXPECT_EQ(sent().size(), 1u) << "a picture that may still move gets no convergence frame";
    queue->advance(4ms);
    ASSERT_EQ(sent().size(), 2u) << "a convergence frame once the picture stood still a period and a quarter";
    EXPECT_TRUE(refersBack(videoFrames()[1]));
    queue->advance(5ms);
    ASSERT_EQ(sent().size(), 3u) << "the quick step 25 ms after the capture";
    EXPECT_TRUE(keyFrame(videoFrames()[2]));
    queue->advance(20ms);
    EXPECT_EQ(sent().size(), 3u) << "no convergence frame after the quick step, no exact one before 50 ms";
    queue->advance(5ms);
    auto frames = sent();
    ASSERT_EQ(frames.size(), 4u) << "the exact step 50 ms after the capture";
    EXPECT_TRUE(keyFrame(frames[3]));
    EXPECT_NE(sequenceParameterSet(frames[2]), sequenceParameterSet(frames[0]));
    // Compared with the quick step and not with the stream, to show that the exact step has an
    // encoder of its own too.
    EXPECT_NE(sequenceParameterSet(frames[3]), sequenceParameterSet(frames[2]));
    EXPECT_FALSE(sequenceParameterSet(frames[3]).empty());
    queue->advance(10s);
    EXPECT_EQ(sent().size(), 4u) << "nothing after the exact refinement";
}

TEST_F(VideoPath, FrameRateChangesFollowTheReceiverCeiling) {
    SenderSettings settings;
    settings.streamingProfile = StreamingProfile::performance;
    auto sender = encodingSender(settings, 96);
    ReceiverMaxFPSPreference reported;
    // The callback arrives through the main actor, so reported changes only once mainActor.drain()
    // has run.
    sender->statusSink().onMaxFPSChanged = [&](ReceiverMaxFPSPreference p) { reported = p; };

    // A preference equal to the stored one only re-sends the state.
    onQueue(*sender, [](SenderSession& s) { s.handleMaxFPSRequest(false, 60); });
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(transport->sent[0].payload)["type"], "maxFPSState");
    EXPECT_TRUE(stream->updates.empty());

    // Empties the transport so that the first control message read below is the answer to the new
    // ceiling, not the earlier state.
    transport->sent.clear();
    onQueue(*sender, [](SenderSession& s) { s.handleMaxFPSRequest(true, 24); });
    mainActor.drain();
    EXPECT_EQ(reported, (ReceiverMaxFPSPreference{true, 24}));
    EXPECT_EQ(*defaults.value("receiverMaxFPS.PEER"), (nlohmann::json{{"enabled", true}, {"maxFPS", 24}}));
    ASSERT_EQ(stream->updates.size(), 1u);
    EXPECT_EQ(stream->updates[0].targetFPS, 24);
    EXPECT_TRUE(sender->takeNeedsKeyframe());
    auto state = nlohmann::json::parse(sentOn(TransportChannel::control).at(0));
    EXPECT_EQ(state["effectiveFPS"], 24);
    EXPECT_EQ(state["reason"], "userCeiling");
    EXPECT_EQ(sender->captureTargetFPS(), 30) << "the old rate holds until the stream took the new one";

    ::testing::internal::CaptureStdout();
    // The stream refuses the change, yet the session goes on: the failure is logged, the encoder
    // is rebuilt at 24 and the target rate follows.
    stream->complete(Error{"stream busy", 0});
    queue->drain();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FPS reconfigure failed: stream busy"), std::string::npos);
    EXPECT_NE(out.find("encoder ready: 96x96@24 H.264 18Mbps quality=best profile=performance lowLatencyRC=true"),
              std::string::npos)
        << out;
    EXPECT_EQ(sender->captureTargetFPS(), 24);
    // The last message on the video channel is the codec announcement, since no picture was
    // submitted in this test.
    EXPECT_EQ(sentOn(TransportChannel::video).back(),
              R"({"type":"streamCodecState","codec":"h264","reason":"h264 safe configuration satisfies requested stream"})");
}

TEST_F(VideoPath, AForcedRateChangeRebuildsAndEndsTheFailureStreak) {
    auto sender = encodingSender({}, 64);
    auto& pipeline = sender->pipelineState();
    {
        // Plants a streak of 12 failures and a downgrade mark for the current generation, so the
        // checks at the end show that the rebuild cleared them and not that they were empty from
        // the start.
        std::lock_guard guard(pipeline.lock);
        pipeline.encodeFailureStreakGeneration = 0;
        pipeline.encodeFailureStreakCount = 12;
        pipeline.encoderRecoveryDowngradedGeneration = 0;
    }
    ::testing::internal::CaptureStdout();
    // The rate itself does not change here; the forced flag is what brings about the rebuild,
    // which comes once the stream has answered.
    onQueue(*sender, [](SenderSession& s) { s.applyFrameRate(true); });
    stream->complete();
    queue->drain();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("encoder ready: 64x64@"), std::string::npos) << "the encoder was rebuilt: " << out;
    std::lock_guard guard(pipeline.lock);
    EXPECT_EQ(pipeline.encodeFailureStreakCount, 0);
    EXPECT_FALSE(pipeline.encoderRecoveryDowngradedGeneration);
}

// The stream still takes the new rate and the session's target follows it to 10, but completing
// the update must not make an encoder while video is off.
TEST_F(VideoPath, WithVideoOffARateChangeCreatesNoEncoder) {
    auto sender = encodingSender({}, 64);
    ::testing::internal::CaptureStdout();
    onQueue(*sender, [](SenderSession& s) {
        s.setVideoEnabledState(false);
        s.handleMaxFPSRequest(true, 10);
    });
    stream->complete();
    queue->drain();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(sender->captureTargetFPS(), 10);
    EXPECT_EQ(out.find("encoder ready"), std::string::npos) << out;
}

TEST_F(VideoPath, EncodeLatencyIsMeasuredOnlyForAutomaticAdaptiveStreaming) {
    struct Row {
        bool adaptive;
        std::optional<StreamingMode> mode;
        bool measured;
    };
    // The four rows vary both settings, and just the one with adaptive streaming on and the
    // automatic mode counts a latency. A missing mode is traced as -1.
    for (const Row& row : {Row{false, std::nullopt, false}, Row{true, StreamingMode::custom, false},
                           Row{true, StreamingMode::automatic, true}, Row{false, StreamingMode::automatic, false}}) {
        SCOPED_TRACE(::testing::Message() << "adaptive=" << row.adaptive << " mode="
                                          << (row.mode ? int(*row.mode) : -1));
        SenderSettings settings;
        settings.adaptiveStreamingEnabled = row.adaptive;
        settings.reportedStreamingMode = row.mode;
        auto sender = encodingSender(settings);
        submit(*sender, picture(64, 60));
        ASSERT_TRUE(drainUntil([&] { return videoFrames().size() == 1; }));
        // Waits for the slot as well as the frame, so the encoder's answer is finished before its
        // bookkeeping is read.
        ASSERT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
        std::lock_guard guard(sender->pipelineState().lock);
        EXPECT_EQ(sender->pipelineState().adaptiveEncodeLatencyCount, row.measured ? 1 : 0);
    }
}

// Judges the codec from the bytes sent and not from the log or the settings, with a new sender for
// each preference.
TEST_F(VideoPath, TheCodecOnTheWireFollowsThePreference) {
    for (const auto& [preference, codec] : {std::pair{CodecPreference::hevc, StreamCodec::hevc},
                                            std::pair{CodecPreference::h264, StreamCodec::h264}}) {
        SCOPED_TRACE(std::string(rawValue(preference)));
        SenderSettings settings;
        settings.codecPreference = preference;
        auto sender = encodingSender(settings);
        sender->setNeedsKeyframe(true);
        submit(*sender, picture(64, 90));
        ASSERT_TRUE(drainUntil([&] { return videoFrames().size() == 1; }));
        EXPECT_EQ(sentVideoCodec(videoFrames()), codec);
        ASSERT_TRUE(drainUntil([&] { return pendingEncodes(*sender) == 0; }));
    }
}

TEST_F(VideoPath, OlderReceiversGetNoMaxFPSState) {
    // Built without encodingSender, so nothing clears the transport here: the check relies on the
    // start itself leaving no messages behind.
    auto sender = makeStreamingSender({}, 14);
    onQueue(*sender, [](SenderSession& s) { s.sendMaxFPSState(); });
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(VideoPath, CaptureRecoveryIsPlannedOnceForThreeSeconds) {
    auto sender = makeStreamingSender();
    std::vector<int> attempts;
    onQueue(*sender, [&](SenderSession& s) {
        // Replaces the real recovery with a recorder, so the test sees when an attempt runs and
        // which number it carries.
        s.setCaptureRecoveryAttempt([&](SenderSession&, int attempt) { attempts.push_back(attempt); });
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        s.scheduleCaptureRecovery();
        EXPECT_FALSE(s.captureRecoveryScheduled()) << "a running capture plans nothing";
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::recovering);
        // Called twice on purpose: the second call must neither add an attempt nor put off the
        // first. One entry after exactly 3000 ms shows both.
        s.scheduleCaptureRecovery();
        s.scheduleCaptureRecovery();
    });
    queue->advance(2999ms);
    EXPECT_TRUE(attempts.empty());
    queue->advance(1ms);
    EXPECT_EQ(attempts, std::vector<int>{1});
    // The plan is used up once its attempt has run, which leaves the session free to schedule
    // another.
    EXPECT_FALSE(sender->captureRecoveryScheduled());
}

}  // namespace
}  // namespace velkora::testing
