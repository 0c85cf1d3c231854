/*
 * Pins down how a received payload is sorted into control, audio or video, and which frame lengths
 * each reader takes. Over TCP all kinds share one connection, so every payload gets a kind; a QUIC
 * stream has its own purpose, so a payload may also be skipped or close the connection with an
 * error code and a detail text. The later tests cover the length limits and the assemblers for
 * media streams, whose failures are turned into the same kind of close. Most tests are tables, and
 * the name of a case is printed when it fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/framing/FramePayloadRules.h"

namespace velkora {
namespace {

using Bytes = std::vector<uint8_t>;
using E = QUICApplicationError;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Braces with spaces between them, which is valid JSON of an exact size. The size must be at least
// 2, or the closing brace overwrites the opening one.
Bytes jsonOfSize(size_t size) {
    Bytes out(size, ' ');
    out.front() = '{';
    out.back() = '}';
    return out;
}
// Begins with a brace just as a control message does; the zero bytes further on are what set it
// apart.
Bytes videoFrame() {
    Bytes out = bytesOf("{\"pts\":1}");
    for (int b : {0, 0, 0, 1, 0x65, 0x88}) out.push_back(static_cast<uint8_t>(b));
    return out;
}
Bytes audioFrame() { return Bytes{1, 0x21, 0x10}; }
// The leading 1 marks audio, and the rest would pass as a control message by itself.
Bytes audioLookingLikeJSON() {
    Bytes out = bytesOf("\x01{\"type\":\"ping\"}");
    return out;
}

// The expected result for a payload that must close the connection; the detail text is compared
// too.
PayloadRoute closed(E error, std::string detail) { return {PayloadKind::closeConnection, QUICReceiverClose{error, detail}}; }

// The check looks at bytes and does not parse: a lone brace passes, while an array, a zero byte
// anywhere or 32,768 bytes and more do not.
TEST(ControlPayload, TheTest) {
    Bytes withZero = bytesOf("{\"a\":1}");
    // Index 3 is the quote after the a, so the zero lies in the middle and the first byte is still
    // a brace.
    withZero[3] = 0;
    struct Case {
        const char* name;
        Bytes payload;
        bool control;
    };
    const std::vector<Case> cases = {
        {"32,767 bytesOf", jsonOfSize(32'767), true},
        {"32,768 bytesOf", jsonOfSize(32'768), false},
        {"one brace", bytesOf("{"), true},
        {"empty", {}, false},
        {"zero byte", withZero, false},
        {"video frame", videoFrame(), false},
        {"audio frame", audioFrame(), false},
        {"array", bytesOf("[1]"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isControlPayload(c.payload), c.control) << c.name;
}

// Unlike the check above, this one needs well-formed JSON: a missing closing brace fails, and so
// does a type that is an array holding the right word.
TEST(ControlPayload, VideoStreamControlMessages) {
    EXPECT_TRUE(isVideoStreamControlMessage(bytesOf(R"({"type":"videoState","enabled":true})")));
    EXPECT_TRUE(isVideoStreamControlMessage(bytesOf(R"({"type":"streamCodecState"})")));
    EXPECT_FALSE(isVideoStreamControlMessage(bytesOf(R"({"type":"ping"})")));
    EXPECT_FALSE(isVideoStreamControlMessage(bytesOf(R"({"type":["videoState"]})")));
    EXPECT_FALSE(isVideoStreamControlMessage(bytesOf(R"({"kind":"videoState"})")));
    EXPECT_FALSE(isVideoStreamControlMessage(bytesOf(R"({"type":"videoState")")));
    EXPECT_FALSE(isVideoStreamControlMessage(bytesOf(R"(["videoState"])")));
    // Read as every control message is: nested as deep as the bound it passes, one level more it does not.
    auto nested = [](int arrays) {
        // The enclosing object counts as a level too, so 63 arrays make 64 levels and pass, while
        // 64 arrays make 65 and fail. The half million arrays must also come back as a plain
        // false.
        return bytesOf(R"({"type":"videoState","x":)" + std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']') + "}");
    };
    EXPECT_TRUE(isVideoStreamControlMessage(nested(63)));
    EXPECT_FALSE(isVideoStreamControlMessage(nested(64)));
    EXPECT_FALSE(isVideoStreamControlMessage(nested(500'000)));
}

// The audio marker is tested before the JSON look, or the first case would come out as control.
// Video is the fallback for whatever is neither, including an empty payload and JSON too long for
// control.
TEST(PayloadRoutes, TLSOverTCP) {
    struct Case {
        const char* name;
        Bytes payload;
        PayloadKind kind;
    };
    const std::vector<Case> cases = {
        {"audio even when it looks like JSON", audioLookingLikeJSON(), PayloadKind::audio},
        {"audio", audioFrame(), PayloadKind::audio},
        {"control", bytesOf(R"({"type":"ping"})"), PayloadKind::control},
        {"video", videoFrame(), PayloadKind::video},
        {"empty goes to video", {}, PayloadKind::video},
        {"too long for control goes to video", jsonOfSize(32'768), PayloadKind::video},
    };
    for (const auto& c : cases) EXPECT_EQ(routeTCPPayload(c.payload), c.kind) << c.name;
}

// The boolean says whether the session has been admitted. The control stream takes no such flag.
TEST(PayloadRoutes, QUICStreams) {
    const Bytes ping = bytesOf(R"({"type":"ping"})");
    const Bytes videoState = bytesOf(R"({"type":"videoState","enabled":true,"width":10,"height":10})");
    const Bytes otherByte = Bytes{7, 1, 2};
    struct Case {
        const char* name;
        PayloadRoute route;
        PayloadRoute expected;
    };
    // On the control stream, payloads starting with a brace that fail the control test are
    // skipped, while audio or nothing at all closes the connection. The video stream lets
    // videoState through even before admission but closes on any other control message such as
    // ping. An empty payload counts as video on the video stream and as a wrong channel on the
    // audio stream.
    const std::vector<Case> cases = {
        {"control: control", routeQUICControlPayload(ping), {PayloadKind::control}},
        {"control: long JSON skipped", routeQUICControlPayload(jsonOfSize(32'768)), {PayloadKind::skipped}},
        {"control: JSON-like video skipped", routeQUICControlPayload(videoFrame()), {PayloadKind::skipped}},
        {"control: audio", routeQUICControlPayload(audioFrame()), closed(E::unexpectedChannel, "media on the control stream")},
        {"control: empty", routeQUICControlPayload({}), closed(E::unexpectedChannel, "media on the control stream")},

        {"video: videoState", routeQUICVideoPayload(videoState, true), {PayloadKind::control}},
        {"video: videoState before admission", routeQUICVideoPayload(videoState, false), {PayloadKind::control}},
        {"video: ping", routeQUICVideoPayload(ping, true), closed(E::protocolViolation, "video payload")},
        {"video: not admitted", routeQUICVideoPayload(videoFrame(), false), closed(E::sessionNotAdmitted, "video payload")},
        {"video: audio", routeQUICVideoPayload(audioFrame(), true), closed(E::unexpectedChannel, "video payload")},
        {"video: frame", routeQUICVideoPayload(videoFrame(), true), {PayloadKind::video}},
        {"video: other first byte", routeQUICVideoPayload(otherByte, true), {PayloadKind::video}},
        {"video: empty", routeQUICVideoPayload({}, true), {PayloadKind::video}},

        {"audio: frame", routeQUICAudioPayload(audioFrame(), true), {PayloadKind::audio}},
        {"audio: not admitted", routeQUICAudioPayload(audioFrame(), false), closed(E::sessionNotAdmitted, "audio payload")},
        {"audio: video", routeQUICAudioPayload(videoFrame(), true), closed(E::unexpectedChannel, "audio payload")},
        {"audio: empty", routeQUICAudioPayload({}, true), closed(E::unexpectedChannel, "audio payload")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.route, c.expected) << c.name;
}

// The limits differ by reader. TCP takes 0 up to and including 33,554,432 (32 MiB); the receiver's
// control reader takes 1 up to and including 1,048,576 (1 MiB); the sender's stops one byte
// earlier, at 1,048,575. For the two receiver checks nullopt means the length is fine, whereas the
// sender's check returns a status.
TEST(FrameBounds, EachReaderItsOwn) {
    EXPECT_EQ(checkReceiverTCPFrameLength(0), std::nullopt);
    EXPECT_EQ(checkReceiverTCPFrameLength(33'554'432), std::nullopt);
    EXPECT_EQ(checkReceiverTCPFrameLength(33'554'433),
              "receiver: frame length 33554433 over the 33554432-byte bound — closing");

    EXPECT_EQ(checkReceiverControlFrameLength(1), std::nullopt);
    EXPECT_EQ(checkReceiverControlFrameLength(1'048'576), std::nullopt);
    EXPECT_EQ(checkReceiverControlFrameLength(0), (QUICReceiverClose{E::protocolViolation, "control frame length 0"}));
    EXPECT_EQ(checkReceiverControlFrameLength(1'048'577),
              (QUICReceiverClose{E::protocolViolation, "control frame length 1048577"}));

    EXPECT_TRUE(checkSenderControlFrameLength(1).ok());
    EXPECT_TRUE(checkSenderControlFrameLength(1'048'575).ok());
    // The largest 32-bit value must appear in the message as 4294967295, not as a negative number.
    for (uint32_t length : {0u, 1'048'576u, 0xFFFFFFFFu}) {
        auto status = checkSenderControlFrameLength(length);
        ASSERT_FALSE(status.ok()) << length;
        EXPECT_NE(status.error().message.find("control frame length " + std::to_string(length)), std::string::npos);
    }
}

// Each buffer bound is the payload bound plus 4 header bytes plus 262,144: for audio, 1,048,576 +
// 4 + 262,144 = 1,310,724. The largest allowed frame therefore fits whole, with room for the start
// of what follows it.
TEST(MediaStreams, AssemblerBoundsAndCloseDetails) {
    auto video = makeMediaFrameAssembler(TransportChannel::video);
    ASSERT_TRUE(video.ok());
    EXPECT_EQ(video->maxPayloadBytes(), 33'554'432);
    EXPECT_EQ(video->maxBufferedBytes(), 33'816'580);
    auto audio = makeMediaFrameAssembler(TransportChannel::audio);
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio->maxPayloadBytes(), 1'048'576);
    EXPECT_EQ(audio->maxBufferedBytes(), 1'310'724);
    // Control is no media channel, so asking for its assembler gives a ready-made close instead.
    auto control = makeMediaFrameAssembler(TransportChannel::control);
    ASSERT_FALSE(control.ok());
    EXPECT_EQ(control.error(), (QUICReceiverClose{E::unexpectedChannel, "control channel offered as media"}));

    // An audio frame one byte over its bound is refused before any payload arrives.
    auto tooLarge = audio->append(Bytes{0, 0x10, 0, 1});
    // The header 0, 0x10, 0, 1 declares 0x100001, which is 1,048,577.
    ASSERT_FALSE(tooLarge.ok());
    // The close detail is the channel's name followed by the assembler's own failure text, so a
    // change to that text shows up here too.
    EXPECT_EQ(mediaFramingFailure(TransportChannel::audio, tooLarge.error()),
              (QUICReceiverClose{E::protocolViolation, "audio framing: frameTooLarge(declared: 1048577, limit: 1048576)"}));
    EXPECT_EQ(streamEndedMidFrame(TransportChannel::video),
              (QUICReceiverClose{E::protocolViolation, "video stream ended mid-frame"}));
    // The 7 is the connection's number in the log line; the error appears both by name and by its
    // hexadecimal code.
    EXPECT_EQ(QUICReceiverClose({E::protocolViolation, "video payload"}).logLine(7),
              "quic: receiver closing connection 7 — protocolViolation(0x105) (video payload)");
}

}  // namespace
}  // namespace velkora
