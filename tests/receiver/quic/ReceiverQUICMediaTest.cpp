// A paired sender streams real H.264 on the video stream of its QUIC connection to a receiver session
// started the way the program starts it; the receiver's pictures are read back from its video output.
#include <gtest/gtest.h>

#include "receiver/role/ReceiverRoleSession.h"
#include "receiver/media/EncodedStream.h"
#include "receiver/session/QUICSenderSide.h"
#include "support/FakeReceiverVideoOutput.h"

namespace velkora::testing {
namespace {

constexpr int kWidth = 320, kHeight = 240;

struct QUICStreamingReceiver {
    ReceiverHarness h;
    QUICSender sender;
    FakeReceiverVideoOutput video;
    std::shared_ptr<ReceiverRoleSession> session;

    QUICStreamingReceiver() {
        EXPECT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
        ReceiverRoleSession::Media media;
        media.video = &video;
        media.frameQueue = std::make_shared<SerialQueue>("test.receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        session = ReceiverRoleSession::start(h.settings(), h.services(), media);
    }
    ~QUICStreamingReceiver() {
        bool stopped = false;
        session->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
    }
    const std::shared_ptr<StreamReceiver>& receiver() const { return session->receiver(); }

    // The sender's QUIC connection, adopted as the session.
    void connect() {
        ASSERT_TRUE(h.runUntil([&] { return receiver()->helloState()->quicAvailable(); }));
        ASSERT_TRUE(sender.dial(h, receiver()->mediaListeners().quicPort()));
        // The hello arrived (the dial's deadline is met as the sender session would meet it).
        ASSERT_TRUE(sender.readFrame(h).has_value());
        sender.queue.sync([&] { sender.dialer->markApplicationReady(); });
        ASSERT_TRUE(h.runUntil([&] { return receiver()->published().connected; }));
    }
    // Admits the session as the owner's Allow does.
    void admit() {
        ASSERT_TRUE(admitAsTheOwnerAllows(
            *receiver(), [this](const nlohmann::json& message) { sender.send(message.dump()); },
            [this](const std::function<bool()>& done) { return h.runUntil(done); }));
    }
    void streamFrames(int count) {
        auto stream = encodeStream(StreamCodec::h264, kWidth, kHeight, count);
        ASSERT_EQ(stream.size(), size_t(count));
        int64_t cap = 1000;
        for (const auto& unit : stream) {
            sender.sendOn(TransportChannel::video, videoPayload(unit.annexB, cap, cap + 4));
            cap += 16;
        }
    }
};

TEST(ReceiverQUICMedia, AnAdmittedSessionsVideoStreamIsDecodedAndShown) {
    QUICStreamingReceiver r;
    r.connect();
    r.admit();
    r.streamFrames(3);
    ASSERT_TRUE(r.h.runUntil([&] { return r.video.pictures->pictures().size() >= 3; }))
        << r.video.pictures->pictures().size() << " pictures";
    for (const auto& picture : r.video.pictures->pictures()) {
        EXPECT_EQ(picture->width, kWidth);
        EXPECT_EQ(picture->height, kHeight);
    }
    EXPECT_TRUE(r.h.runUntil([&] { return r.video.videoWidth == kWidth && r.video.videoHeight == kHeight; }));
    EXPECT_TRUE(r.sender.owner->failureList().empty());
}

TEST(ReceiverQUICMedia, VideoOfASessionNotAdmittedClosesTheConnectionAndShowsNothing) {
    QUICStreamingReceiver r;
    r.connect();
    r.streamFrames(1);
    // The reason is the receiver's to log; the sender only sees its connection end.
    ASSERT_TRUE(r.h.runUntil([&] { return r.sender.closedWith(0); }));
    EXPECT_FALSE(r.sender.closedWith(uint64_t(QUICApplicationError::sessionNotAdmitted)));
    EXPECT_TRUE(r.video.pictures->pictures().empty());
}

}  // namespace
}  // namespace velkora::testing
