/*
 * Drives a frame pipeline with scripted byte streams and checks what it reports, what it logs and
 * whether it goes on reading. The fixture turns most of the pipeline's output effects into short
 * strings in one shared list, so a test compares order and content at once. Work runs on a manual
 * scheduler: a test resets the pipeline to a generation, starts a stream under that generation,
 * delivers bytes, and drains the queue before it looks at results. The first tests read a lone
 * stream as TCP does; the later ones add a QUIC group, whose control and media streams have
 * stricter rules and close the connection with a logged code.
 */
#include "receiver/media/ReceiverFramePipeline.h"

#include <gtest/gtest.h>

#include "EncodedStream.h"
#include "transport/quicreceiver/LogCapture.h"
#include "transport/quicreceiver/FakeQuic.h"
#include "support/FakeMediaByteStream.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/quic/QUICReceiverGroup.h"
#include "transport/quic/QUICReceiverGroupRegistry.h"

namespace velkora {
namespace {

using testing::FakeConnection;
using testing::FakeMediaByteStream;

std::string frame(const std::string& payload) {
    auto bytes = makeLengthPrefixedFrame(payload);
    return std::string(bytes->begin(), bytes->end());
}
std::string frame(const std::vector<uint8_t>& payload) { return frame(std::string(payload.begin(), payload.end())); }
// Writes the four length bytes, highest first, with no payload after them: 33,554,433 is
// 0x02000001 and gives 02 00 00 01. Tests can so declare a huge frame without building one.
std::string lengthOnly(uint32_t length) {
    return std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
}
// The length 6 is given by hand and counts the two leading bytes and "rest"; it is the number seen
// in the expected "audio 6".
std::string audioFrame() { return std::string("\x01\x02rest", 6); }

// Base for the TCP and QUIC tests. Members are built in the order they are declared and destroyed
// in reverse, so the queue is there before the sync state reads its clock and is still there when
// the pipeline goes.
class ReceiverFramePipelineTest : public ::testing::Test {
protected:
    ReceiverFramePipelineTest() {
        ReceiverFramePipeline::OutputEffects effects;
        effects.controlMessage = [this](auto payload) { events.push_back("control " + text(payload)); };
        effects.audioPayload = [this](auto payload) { events.push_back("audio " + std::to_string(payload.size())); };
        effects.codecConfigurationChanged = [this](auto, PictureSize size) {
            events.push_back("format " + std::to_string(size.width) + "x" + std::to_string(size.height));
        };
        // The capture time is cut to a whole number, and "-" stands for a frame without one; the
        // second time is not recorded.
        effects.presentationFrame = [this](CompressedVideoSampleRef, std::optional<double> cap, std::optional<double>) {
            events.push_back("frame " + (cap ? std::to_string(int64_t(*cap)) : std::string("-")));
        };
        effects.connectionFailed = [this](Error error, int64_t g) {
            events.push_back("failed " + error.message + " " + std::to_string(g));
        };
        effects.connectionClosedByPeer = [this](int64_t g) { events.push_back("closed " + std::to_string(g)); };
        // Both the flag and the generation must match. A test that sends media under a generation
        // other than 1 has to move admittedGeneration along, or its media is refused as not
        // admitted.
        effects.mediaAdmitted = [this](int64_t g) { return admitted && g == admittedGeneration; };
        pipeline = ReceiverFramePipeline::create(queue, effects, syncState);
    }

    static std::string text(const std::vector<uint8_t>& payload) { return std::string(payload.begin(), payload.end()); }

    // A new group; the one made before, when still open, is closed first (the registry holds few).
    std::shared_ptr<QUICReceiverGroup> makeGroup() {
        if (lastGroup_ && !lastGroup_->isClosed()) lastGroup_->close(std::nullopt);
        // A new connection for each group lets a test read the cancel count of that group alone.
        connection = std::make_shared<FakeConnection>();
        // The registry chooses the id and hands it to this factory; the close lines in the log
        // quote the same id.
        auto group = registry->admit([&](int64_t id) {
            return std::make_shared<QUICReceiverGroup>(id, connection, registry, queue, [](auto) {}, [](auto) {});
        });
        group->start();
        lastGroup_ = group;
        return group;
    }

    // Enters `generation` and starts reading `stream` (TCP unless a group is given).
    void begin(int64_t generation, std::shared_ptr<QUICReceiverGroup> group = nullptr, std::string initial = {}) {
        // The reset has to come first, because a start for a generation that is not current is
        // ignored. Bytes in `initial` are read as the stream's first ones, ahead of anything
        // delivered later. Nothing is sure to have taken effect until the queue is drained.
        pipeline->reset(generation);
        pipeline->start(stream, generation, std::move(initial), std::move(group));
        queue.drain();
    }
    void deliver(const std::shared_ptr<FakeMediaByteStream>& to, std::string bytes, bool complete = false) {
        // A failed ASSERT leaves only this helper: the drain is skipped, but the calling test
        // carries on.
        ASSERT_TRUE(to->deliver(std::move(bytes), complete));
        queue.drain();
    }

    testing::TempHome home;
    testing::ManualScheduler queue;
    // Shared with the pipeline, so a test can read the generation and the time of the last bytes
    // from outside.
    std::shared_ptr<FramePipelineSyncState> syncState = std::make_shared<FramePipelineSyncState>(queue.now());
    std::shared_ptr<QUICReceiverGroupRegistry> registry = std::make_shared<QUICReceiverGroupRegistry>();
    std::shared_ptr<FakeConnection> connection;
    std::shared_ptr<FakeMediaByteStream> stream = std::make_shared<FakeMediaByteStream>();
    std::shared_ptr<ReceiverFramePipeline> pipeline;
    std::vector<std::string> events;
    bool admitted = true;
    int64_t admittedGeneration = 1;

private:
    std::shared_ptr<QUICReceiverGroup> lastGroup_;
};

// A ping comes with the start, then two whole frames with an empty one between them, and a last
// frame cut in two. The empty frame leaves no event and does not stop the stream, unlike on a QUIC
// control stream.
TEST_F(ReceiverFramePipelineTest, TCPSplitsFramesAcrossReceivesAndRoutesEachKind) {
    begin(1, nullptr, frame(std::string(R"({"type":"ping"})")));
    EXPECT_EQ(stream->requested, 262'144u);
    std::string bytes = frame(audioFrame()) + frame(std::string()) + frame(std::string(R"({"type":"pong"})"));
    std::string third = frame(std::string(R"({"type":"welcome"})"));
    // Seven bytes are the four of the length and three of the payload, so the pipeline must keep a
    // partly read payload until the rest comes.
    deliver(stream, bytes + third.substr(0, 7));
    EXPECT_EQ(events, (std::vector<std::string>{"control {\"type\":\"ping\"}", "audio 6", "control {\"type\":\"pong\"}"}));
    deliver(stream, third.substr(7));
    EXPECT_EQ(events.back(), "control {\"type\":\"welcome\"}");
    EXPECT_TRUE(stream->reading());
}

TEST_F(ReceiverFramePipelineTest, TCPLargeOrZeroHoldingJSONGoesToTheVideoPath) {
    begin(1);
    // The wrapping text adds 21 bytes, which makes 32,789 in all.
    std::string large = "{\"type\":\"x\",\"pad\":\"" + std::string(32'768, 'a') + "\"}";
    // The explicit count of 8 keeps the zero byte after the seven characters of JSON; without it
    // the string would end before the zero.
    std::string withZero = std::string("{\"a\":1}\0", 8);
    deliver(stream, frame(large) + frame(withZero));
    EXPECT_TRUE(events.empty());  // neither holds a start code: the video path finds nothing
}

TEST_F(ReceiverFramePipelineTest, TCPFrameLengthBound) {
    begin(3);
    // 33,554,432 is allowed: the pipeline waits for the payload.
    deliver(stream, lengthOnly(33'554'432) + "abc");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(stream->reading());

    auto oversized = std::make_shared<FakeMediaByteStream>();
    stream = oversized;
    pipeline->reset(4);
    pipeline->start(oversized, 4, {}, nullptr);
    queue.drain();
    testing::LogCapture capture;
    // One byte over the bound. Only three payload bytes follow, so the refusal rests on the
    // declared length and does not wait for the frame to fill.
    deliver(oversized, lengthOnly(33'554'433) + "xyz");
    std::string logged = capture.take();
    EXPECT_NE(logged.find("receiver: frame length 33554433 over the 33554432-byte bound — closing"), std::string::npos)
        << logged;
    EXPECT_EQ(events, (std::vector<std::string>{"closed 4"}));
    EXPECT_EQ(oversized->cancels, 1);
    EXPECT_FALSE(oversized->reading());
}

// A read error is reported as a failure with its message, an orderly end as a close, each with the
// generation its stream was started under. Generations need only rise: 5 may follow 2.
TEST_F(ReceiverFramePipelineTest, ConnectionEndAndFailureCarryTheGeneration) {
    begin(2);
    ASSERT_TRUE(stream->deliver({}, false, Error{"reset by peer", 104}));
    queue.drain();
    auto second = std::make_shared<FakeMediaByteStream>();
    pipeline->reset(5);
    pipeline->start(second, 5, {}, nullptr);
    queue.drain();
    // The last frame and the end of the stream arrive in one completion; the frame has to be
    // passed on before the close is reported.
    deliver(second, frame(std::string(R"({"type":"closing"})")), true);
    EXPECT_EQ(events, (std::vector<std::string>{"failed reset by peer 2", "control {\"type\":\"closing\"}", "closed 5"}));
    EXPECT_FALSE(second->reading());
}

// Completions still under way when the generation moves on must not reach the new one's owner.
TEST_F(ReceiverFramePipelineTest, StaleCompletionsAndLowerGenerationsChangeNothing) {
    begin(7);
    auto old = stream;
    pipeline->reset(6);  // lower: refused, generation 7 still current
    queue.drain();
    deliver(old, frame(std::string(R"({"type":"a"})")));
    EXPECT_EQ(events, (std::vector<std::string>{"control {\"type\":\"a\"}"}));
    EXPECT_EQ(syncState->snapshot().first, 7);

    pipeline->reset(8);
    pipeline->start(std::make_shared<FakeMediaByteStream>(), 7, {}, nullptr);  // not the current generation
    queue.drain();
    // The read begun under generation 7 completes under 8 with both a message and the end of the
    // stream. Neither "b" nor a close is reported, and no further read is asked for.
    deliver(old, frame(std::string(R"({"type":"b"})")), true);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(old->reading());
}

// Two bytes are not even a whole length, yet they move the stamp: it follows received bytes, not
// finished frames.
TEST_F(ReceiverFramePipelineTest, BytesStampTheSyncState) {
    begin(1);
    auto started = syncState->snapshot();
    queue.advance(std::chrono::seconds(3));
    deliver(stream, "ab");
    auto after = syncState->snapshot();
    EXPECT_EQ(after.first, 1);
    EXPECT_EQ(after.second - started.second, std::chrono::seconds(3));
}

TEST_F(ReceiverFramePipelineTest, QUICControlStreamRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<uint64_t> closeCode;
        const char* logged;
    };
    // Control frames are bounded at 1,048,576 bytes, far below the TCP bound, and length 0 is an
    // error here. The last case holds 40,002 bytes with its braces: under the bound, so it is
    // dropped without a close.
    const Case cases[] = {
        {"length 0", lengthOnly(0), 0x105, "protocolViolation(0x105) (control frame length 0)"},
        {"length 1,048,577", lengthOnly(1'048'577), 0x105, "protocolViolation(0x105) (control frame length 1048577)"},
        {"audio on the control stream", frame(audioFrame()), 0x103, "unexpectedChannel(0x103) (media on the control stream)"},
        {"a 40,000-byte JSON payload is dropped", frame("{" + std::string(40'000, ' ') + "}"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        stream = std::make_shared<FakeMediaByteStream>();
        auto group = makeGroup();
        // All cases share one pipeline, which refuses lower generations, so the number has to go
        // on rising from case to case.
        static int64_t generation = 10;
        begin(++generation, group);
        testing::LogCapture capture;
        // The frame added at the end shows whether reading went on: it must be missing after a
        // close and present after a mere drop.
        deliver(stream, c.bytes + frame(std::string(R"({"type":"after"})")));
        std::string logged = capture.take();
        EXPECT_EQ(connection->cancels, c.closeCode ? 1 : 0) << "the code is logged here; the peer sees the end only";
        if (c.closeCode) {
            EXPECT_NE(logged.find("quic: receiver closing connection " + std::to_string(group->id()) + " — " + c.logged),
                      std::string::npos)
                << logged;
            EXPECT_TRUE(events.empty());
            EXPECT_FALSE(stream->reading());
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"control {\"type\":\"after\"}"}));
            EXPECT_TRUE(stream->reading());
        }
    }
}

class QUICMediaTest : public ReceiverFramePipelineTest {
protected:
    // Leaves generation 1 running with an open group, so a test can offer media streams at once.
    void SetUp() override {
        group = makeGroup();
        begin(1, group);
    }
    // Gives the stream back whether the pipeline reads it, holds it or refuses it; the caller has
    // to look at reading() to tell.
    std::shared_ptr<FakeMediaByteStream> media(TransportChannel channel, int64_t generation = 1) {
        auto s = std::make_shared<FakeMediaByteStream>();
        pipeline->acceptMediaStream(s, channel, generation, group);
        queue.drain();
        return s;
    }
    // Uses the id of the group held now, so it must be called before `group` is replaced.
    std::string closeLine(const std::string& rest) {
        return "quic: receiver closing connection " + std::to_string(group->id()) + " — " + rest;
    }
    std::shared_ptr<QUICReceiverGroup> group;
};

TEST_F(QUICMediaTest, ChannelRulesCloseTheGroupWithTheirCodes) {
    struct Case {
        const char* name;
        TransportChannel channel;
        std::string bytes;
        bool admitted;
        std::optional<uint64_t> closeCode;
        std::string logged;
        std::vector<std::string> events;
    };
    // One really encoded picture, so that the accepted video case goes through format detection:
    // the format is reported first, then the frame with its capture time of 1000.
    auto h264 = testing::encodeStream(StreamCodec::h264, 320, 240, 1);
    ASSERT_EQ(h264.size(), 1u);
    std::string videoState = R"({"type":"videoState","enabled":true})";
    // In these cases 0x104 answers media sent before admission, 0x103 a payload of the wrong kind
    // for its channel, and 0x105 a bad length or a ping on the video channel. A videoState message
    // passes even before admission.
    const Case cases[] = {
        {"videoState on the video channel is observed and passed on", TransportChannel::video, frame(videoState), true,
         std::nullopt, "", {"control " + videoState}},
        {"videoState is accepted before admission too", TransportChannel::video, frame(videoState), false, std::nullopt,
         "", {"control " + videoState}},
        {"a real frame", TransportChannel::video, frame(testing::videoPayload(h264[0].annexB, 1000, 1005)), true,
         std::nullopt, "", {"format 320x240", "frame 1000"}},
        {"ping on the video channel", TransportChannel::video, frame(std::string(R"({"type":"ping"})")), true, 0x105,
         "protocolViolation(0x105) (video payload)", {}},
        {"video before admission", TransportChannel::video, frame(testing::videoPayload(h264[0].annexB, 1, 2)), false,
         0x104, "sessionNotAdmitted(0x104) (video payload)", {}},
        {"audio-looking video", TransportChannel::video, frame(audioFrame()), true, 0x103,
         "unexpectedChannel(0x103) (video payload)", {}},
        {"audio", TransportChannel::audio, frame(audioFrame()), true, std::nullopt, "", {"audio 6"}},
        {"audio before admission", TransportChannel::audio, frame(audioFrame()), false, 0x104,
         "sessionNotAdmitted(0x104) (audio payload)", {}},
        {"non-audio on the audio channel", TransportChannel::audio, frame(std::string("\x02xx")), true, 0x103,
         "unexpectedChannel(0x103) (audio payload)", {}},
        {"empty frame", TransportChannel::audio, lengthOnly(0), true, 0x105, "protocolViolation(0x105) (audio framing: emptyFrame)", {}},
        {"video frame over its limit", TransportChannel::video, lengthOnly(33'554'433), true, 0x105,
         "protocolViolation(0x105) (video framing: frameTooLarge(declared: 33554433, limit: 33554432))", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        group = makeGroup();
        stream = std::make_shared<FakeMediaByteStream>();
        // SetUp has already used generation 1, so the first case runs as 2.
        static int64_t generation = 1;
        begin(++generation, group);
        // Without this the admission effect would answer no for the new generation, and the
        // accepted audio and video cases would close with 0x104.
        admittedGeneration = generation;
        admitted = c.admitted;
        auto s = media(c.channel, generation);
        testing::LogCapture capture;
        deliver(s, c.bytes);
        std::string logged = capture.take();
        EXPECT_EQ(connection->cancels, c.closeCode ? 1 : 0) << "the code is logged here; the peer sees the end only";
        EXPECT_EQ(events, c.events);
        if (c.closeCode) {
            EXPECT_NE(logged.find(closeLine(c.logged)), std::string::npos) << logged;
            EXPECT_TRUE(group->isClosed());
            EXPECT_FALSE(s->reading());
            // A completion after the close stops without a report.
            if (stream->deliver(frame(std::string(R"({"type":"late"})")))) queue.drain();
            EXPECT_EQ(events, c.events);
        } else {
            EXPECT_TRUE(s->reading());
        }
    }
}

// The offer alone is enough to close the group; no byte is delivered. The capture starts before
// the offer because the close is logged while media() drains the queue.
TEST_F(QUICMediaTest, ControlChannelOfferedAsMediaClosesTheGroup) {
    testing::LogCapture capture;
    media(TransportChannel::control);
    EXPECT_NE(capture.take().find(closeLine("unexpectedChannel(0x103) (control channel offered as media)")),
              std::string::npos);
    EXPECT_EQ(connection->cancels, 1);
}

TEST_F(QUICMediaTest, StreamEndingMidFrameIsAViolationButAFrameBoundaryIsNot) {
    auto clean = media(TransportChannel::audio);
    deliver(clean, frame(audioFrame()), true);
    EXPECT_FALSE(group->isClosed());
    EXPECT_FALSE(clean->reading());

    auto cut = media(TransportChannel::video);
    testing::LogCapture capture;
    // The whole frame is 24 bytes; the first ten are the length and six of the twenty payload
    // bytes, so the stream ends inside a frame.
    deliver(cut, frame(std::string(20, 'v')).substr(0, 10), true);
    EXPECT_NE(capture.take().find(closeLine("protocolViolation(0x105) (video stream ended mid-frame)")), std::string::npos);
    EXPECT_EQ(connection->cancels, 1);
}

// A media stream may be offered before the pipeline enters its generation. It is then held unread,
// and is taken up when that generation starts or dropped when a later one replaces it.
TEST_F(QUICMediaTest, StreamsAheadOfTheirGenerationWaitForItsStart) {
    auto early = media(TransportChannel::audio, 2);
    EXPECT_FALSE(early->reading());
    auto group2 = group;  // the same group carries on under generation 2
    admittedGeneration = 2;
    pipeline->reset(2);
    pipeline->start(std::make_shared<FakeMediaByteStream>(), 2, {}, group2);
    queue.drain();
    ASSERT_TRUE(early->reading());
    deliver(early, frame(audioFrame()));
    EXPECT_EQ(events, (std::vector<std::string>{"audio 6"}));

    // Held for generation 3, then passed over by generation 4 without a start of 3.
    auto skipped = media(TransportChannel::audio, 3);
    pipeline->reset(4);
    pipeline->start(std::make_shared<FakeMediaByteStream>(), 4, {}, group2);
    // Generation 4 is current by now, so this late start of 3 is ignored and must not wake the
    // stream held for it. The count of zero receives below shows that it was never read.
    pipeline->start(std::make_shared<FakeMediaByteStream>(), 3, {}, group2);
    queue.drain();
    EXPECT_FALSE(skipped->reading());
    EXPECT_EQ(skipped->receives, 0);
}

// An error on a media stream is not reported as a failed connection, as one on the TCP stream is:
// the group stays open and the control stream is still read.
TEST_F(QUICMediaTest, MediaReadErrorsStopOnlyThatStream) {
    auto s = media(TransportChannel::audio);
    ASSERT_TRUE(s->deliver({}, false, Error{"stream reset"}));
    queue.drain();
    EXPECT_FALSE(s->reading());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(group->isClosed());
    EXPECT_TRUE(stream->reading());
}

TEST_F(ReceiverFramePipelineTest, ReleasedPipelineIgnoresLateCompletions) {
    begin(1);
    // This lets go of the test's pointer to the pipeline; it is not the pipeline's own reset,
    // which takes a generation.
    pipeline.reset();
    queue.drain();
    // The read begun earlier is still waiting and accepts the bytes, but its completion finds no
    // pipeline to report to.
    EXPECT_TRUE(stream->deliver(frame(std::string(R"({"type":"x"})"))));
    queue.drain();
    EXPECT_TRUE(events.empty());
}

// The session that owns a pipeline may let go of the pipeline's queue before the pipeline is gone; a
// read that ends afterwards still reaches the pipeline, on the queue the pipeline kept.
TEST(ReceiverFramePipelineQueue, AReadEndingAfterTheOwnerLetGoOfTheQueueIsHandledOnTheKeptQueue) {
    testing::TempHome home;
    // Held by a shared pointer, unlike the fixture's queue, so that the test can give up its share
    // while the pipeline lives.
    auto queue = std::make_shared<testing::ManualScheduler>();
    std::vector<std::string> events;
    ReceiverFramePipeline::OutputEffects effects;
    effects.connectionClosedByPeer = [&](int64_t generation) { events.push_back("closed " + std::to_string(generation)); };
    auto pipeline = ReceiverFramePipeline::create(queue, effects, std::make_shared<FramePipelineSyncState>(queue->now()));
    auto stream = std::make_shared<testing::FakeMediaByteStream>();
    pipeline->reset(1);
    pipeline->start(stream, 1, {}, nullptr);
    queue->drain();
    ASSERT_TRUE(stream->reading());

    // A weak pointer watches the queue without owning it, so the check below proves that something
    // other than the test keeps it alive.
    std::weak_ptr<testing::ManualScheduler> kept = queue;
    queue.reset();
    ASSERT_FALSE(kept.expired()) << "the pipeline must keep its queue";
    ASSERT_TRUE(stream->deliver("", true));  // the sender hangs up
    // The lock holds the queue only until the drain returns, long enough for the completion to run
    // and report the close.
    kept.lock()->drain();
    EXPECT_EQ(events, std::vector<std::string>{"closed 1"});
}

}  // namespace
}  // namespace velkora
