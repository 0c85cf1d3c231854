// What a pinned sender's stream does before and after its session is admitted, over loopback TLS: video
// through the display path (and the status naming its format), PCM audio through the timed route, the
// fresh-frame flag and Resync.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"
#include "wire/AudioMediaFrame.h"
#include "transport/quicreceiver/LogCapture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> pcmConfig(uint32_t rate, uint8_t channels) {
    return {1, 3, uint8_t(rate >> 24), uint8_t(rate >> 16), uint8_t(rate >> 8), uint8_t(rate), channels};
}

// 480 frames of silent stereo float samples.
std::vector<uint8_t> pcmPacket(uint32_t sequence, int64_t capturedAtMs) {
    AudioPacketFrame packet{sequence, capturedAtMs, 480, Bytes(480 * 2 * 4, 0)};
    std::vector<uint8_t> frame{1, 4};
    auto body = packet.encodeBody();
    frame.insert(frame.end(), body->begin(), body->end());
    return frame;
}

// Video and PCM audio, then a marker ping, sent while the clock is known.
void streamVideoAndAudio(RoleOnLoopback& r, const std::vector<EncodedAccessUnit>& units, uint32_t sequence,
                         int64_t marker) {
    const auto cap = int64_t(RoleOnLoopback::wallMs());
    r.send(pcmConfig(48'000, 2));
    r.send(pcmPacket(sequence, cap));
    for (const auto& unit : units) r.send(videoPayload(unit.annexB, cap, cap + 4));
    r.sendAndSettle(marker);
}

TEST(ReceiverAdmittedMedia, NothingOfAPendingSessionIsShownOrPlayedAndAnAdmittedOneShowsAFreshFrame) {
    RoleOnLoopback r;
    r.connect();
    r.send(nlohmann::json{{"type", "welcome"}, {"pv", 23}});
    r.send(nlohmann::json{{"type", "sessionInvite"}, {"id", "A-1"}, {"initiator", "sender"}, {"intent", "manual"},
                          {"mode", "mirror"}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver().published().pendingSessionApproval.has_value(); }));
    const double now = RoleOnLoopback::wallMs();
    r.send(nlohmann::json{{"type", "pong"}, {"t", now - 10}, {"mt", now - 5}});

    auto units = encodeStream(StreamCodec::h264, 320, 240, 4);
    ASSERT_EQ(units.size(), 4u);
    streamVideoAndAudio(r, {units.begin(), units.begin() + 2}, 1, 11);
    EXPECT_TRUE(r.video.pictures->pictures().empty());
    EXPECT_EQ(r.video.videoWidth, 0);
    EXPECT_EQ(r.receiver().published().videoSize, (VideoPixelSize{0, 0}));
    EXPECT_EQ(r.receiver().published().status.find("Receiving"), std::string::npos) << r.receiver().published().status;
    EXPECT_TRUE(r.audio.scheduled.empty());
    EXPECT_TRUE(r.audio.starts.empty());

    r.receiver().answerSessionInvite("A-1", ReceiverApprovalDecision::allow);
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver().mediaAdmission()->isAdmitted(1); }));
    // The sender's picture is about to change: the next admitted frame is the fresh one.
    r.h.queue->post([&] { r.session->media().resetVideoPresentation(); });
    r.h.runUntil([] { return true; });
    EXPECT_FALSE(r.session->freshFrameSinceVideoReset());

    streamVideoAndAudio(r, {units.begin(), units.begin() + 2}, 2, 12);
    ASSERT_TRUE(r.h.runUntil([&] { return r.video.pictures->pictures().size() >= 2; }));
    EXPECT_TRUE(r.h.runUntil([&] { return r.session->freshFrameSinceVideoReset(); }));
    EXPECT_EQ(r.video.videoWidth, 320);
    EXPECT_EQ(r.receiver().published().videoSize, (VideoPixelSize{320, 240})) << "published for the wake-and-connect flow";
    EXPECT_EQ(r.receiver().published().status, "Receiving 320\u00d7240") << "the format the stream came in, once it may be shown";
    EXPECT_EQ(r.audio.scheduled.size(), 1u) << "the admitted session's PCM packet is played";
}

TEST(ReceiverAdmittedMedia, ResyncRaisesThePresentationGenerationByOneAndKeepsTheAudioKind) {
    RoleOnLoopback r;
    r.connect();
    r.admit();
    const double now = RoleOnLoopback::wallMs();
    r.send(nlohmann::json{{"type", "pong"}, {"t", now - 10}, {"mt", now - 5}});
    auto units = encodeStream(StreamCodec::h264, 320, 240, 3);
    ASSERT_EQ(units.size(), 3u);
    streamVideoAndAudio(r, {units.begin(), units.begin() + 1}, 1, 11);
    ASSERT_TRUE(r.h.runUntil([&] { return r.video.pictures->pictures().size() >= 1; }));

    auto& media = r.session->media();
    const uint64_t before = media.presentationGeneration();
    r.h.queue->post([&] { media.resync(); });
    r.h.queue->drain();
    EXPECT_EQ(media.presentationGeneration(), before + 1);
    ASSERT_NE(media.audio(), nullptr);
    EXPECT_EQ(media.audio()->codecKind(), ReceiverAudioPath::CodecKind::pcm);

    // Pictures and sound go on under the new generation, the sound on a fresh anchor.
    const auto cap = int64_t(RoleOnLoopback::wallMs());
    r.send(pcmPacket(2, cap));
    for (auto unit = units.begin() + 1; unit != units.end(); ++unit) r.send(videoPayload(unit->annexB, cap, cap + 4));
    r.sendAndSettle(12);
    EXPECT_TRUE(r.h.runUntil([&] { return r.video.pictures->pictures().size() >= 3; }))
        << r.video.pictures->pictures().size();
    EXPECT_EQ(r.audio.scheduled.size(), 2u);
}

TEST(ReceiverSessionEnd, TheSendersClosingIsFinalAndTheConnectionsEndAfterItChangesNothing) {
    RoleOnLoopback r;
    r.connect();
    LogCapture capture;
    r.send(nlohmann::json{{"type", "closing"}});
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver().published().session.phase == ReceiverSessionPhase::peerDisconnected; }));
    r.sender.connection->cancel();
    r.runFor(500ms);  // the connection's end reaches the receiver
    r.h.queue->advance(30s);
    const std::string out = capture.take();
    EXPECT_NE(out.find("sessionState: connected -> peerDisconnected reason=peerClosed"), std::string::npos) << out;
    // The close moved the session on to generation 2, so the end of generation 1's connection is old news.
    EXPECT_NE(out.find("reconnectDebug: ignored the end of a replaced connection generation=1 current=2"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("reconnectPolicy: automaticRetry"), std::string::npos) << "no reconnect run follows";
    EXPECT_EQ(out.find("reconnect attempt"), std::string::npos) << out;
    EXPECT_EQ(r.receiver().published().session.phase, ReceiverSessionPhase::peerDisconnected);
    EXPECT_EQ(r.receiver().published().status, "Computer Disconnected");
}

}  // namespace
}  // namespace velkora::testing
