// The media streams of a sender's QUIC connection reach the media pipeline only as part of the session:
// held in the connection until its control stream is adopted, then handed over with the generation it
// was adopted under, and at once when they open later.
#include <gtest/gtest.h>

#include "PipelineFixture.h"
#include "transport/quicreceiver/FakeQuic.h"
#include "transport/quic/QUICReceiverGroup.h"

namespace velkora::testing {
namespace {

const std::string kHeldInvite = framed(R"({"type":"sessionInvite","id":"X"})");

// One sender's QUIC connection as the receiver sees it, the sender played by the test. The group reports
// its media streams the way the program's listener does: by asking the actor to release them.
struct QUICSenderConnection {
    PipelineFixture& f;
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>();
    std::shared_ptr<QUICReceiverGroup> group;
    std::shared_ptr<FakeReceiverLink> link;

    QUICSenderConnection(PipelineFixture& fixture, const std::string& peer, int64_t id) : f(fixture) {
        link = f.link(peer);
        link->quic = true;
        group = std::make_shared<QUICReceiverGroup>(
            id, connection, std::weak_ptr<QUICReceiverGroupRegistry>{}, *f.queue,
            [](std::shared_ptr<quic::Stream>) {},
            [actor = std::weak_ptr(f.actor)](std::shared_ptr<QUICReceiverGroup> ready) {
                if (auto live = actor.lock()) live->releaseHeldQUICStreams(ready);
            });
        link->group = group;
        group->start();
    }
    ~QUICSenderConnection() { group->close(std::nullopt); }

    std::shared_ptr<FakeStream> opens(TransportChannel channel) { return connection->peerOpensChannel(channel); }
    void adoptedOrParked() {
        f.actor->acceptIncomingConnection(link);
        f.queue->drain();
    }
};

std::vector<std::shared_ptr<quic::Stream>> streams(std::initializer_list<std::shared_ptr<FakeStream>> list) {
    return {list.begin(), list.end()};
}

TEST(HeldQUICMedia, StreamsOpenedBeforeTheControlStreamFollowTheAdoptionInTheirOrder) {
    PipelineFixture f;
    QUICSenderConnection sender(f, "A", 1);
    auto video = sender.opens(TransportChannel::video);
    auto audio = sender.opens(TransportChannel::audio);
    EXPECT_TRUE(f.mediaHandOvers.empty()) << "no session yet: the streams wait in their connection";
    sender.opens(TransportChannel::control);
    EXPECT_TRUE(f.mediaHandOvers.empty());

    sender.adoptedOrParked();
    ASSERT_EQ(f.adoptions.size(), 1u);
    ASSERT_EQ(f.mediaHandOvers.size(), 1u);
    const auto& handOver = f.mediaHandOvers[0];
    EXPECT_EQ(handOver.generation, f.adoptions[0].generation);
    EXPECT_EQ(handOver.group, sender.group);
    EXPECT_EQ(handOver.channels, (std::vector{TransportChannel::video, TransportChannel::audio}));
    EXPECT_EQ(handOver.streams, streams({video, audio}));
    EXPECT_TRUE(sender.group->takePendingMedia().empty()) << "taken out of the connection";
}

TEST(HeldQUICMedia, StreamsOpenedDuringTheSessionAreHandedOverOnceUnderItsGeneration) {
    PipelineFixture f;
    QUICSenderConnection sender(f, "A", 1);
    sender.opens(TransportChannel::control);
    sender.adoptedOrParked();
    EXPECT_TRUE(f.mediaHandOvers.empty()) << "nothing held, nothing handed over";

    auto video = sender.opens(TransportChannel::video);
    ASSERT_EQ(f.mediaHandOvers.size(), 1u);
    EXPECT_EQ(f.mediaHandOvers[0].generation, f.actor->sessionState().generation);
    EXPECT_EQ(f.mediaHandOvers[0].streams, streams({video}));
    auto audio = sender.opens(TransportChannel::audio);
    ASSERT_EQ(f.mediaHandOvers.size(), 2u);
    EXPECT_EQ(f.mediaHandOvers[1].streams, streams({audio}));

    f.actor->releaseHeldQUICStreams(sender.group);
    EXPECT_EQ(f.mediaHandOvers.size(), 2u) << "a stream is handed over once";
}

TEST(HeldQUICMedia, AWaitingSendersStreamsStayWithItUntilItsInvitationIsAccepted) {
    PipelineFixture f;
    auto session = f.connectedSession("A");
    f.admitted = true;
    QUICSenderConnection waiting(f, "B", 2);
    waiting.opens(TransportChannel::control);
    auto video = waiting.opens(TransportChannel::video);
    waiting.adoptedOrParked();
    ASSERT_TRUE(waiting.link->deliver(kHeldInvite));
    f.queue->drain();
    ASSERT_EQ(f.actor->waitingSender(), waiting.link);
    auto audio = waiting.opens(TransportChannel::audio);
    f.actor->releaseHeldQUICStreams(waiting.group);
    EXPECT_TRUE(f.mediaHandOvers.empty()) << "the live session's media pipeline never reads the waiting sender";

    f.actor->adoptWaitingSender(waiting.link, true);
    f.queue->drain();
    ASSERT_EQ(f.actor->connection(), waiting.link);
    ASSERT_EQ(f.mediaHandOvers.size(), 1u);
    EXPECT_EQ(f.mediaHandOvers[0].generation, f.adoptions.back().generation);
    EXPECT_EQ(f.mediaHandOvers[0].streams, streams({video, audio}));
}

TEST(HeldQUICMedia, AConnectionThatIsNotTheSessionsKeepsItsStreams) {
    PipelineFixture f;
    QUICSenderConnection session(f, "A", 1);
    session.opens(TransportChannel::control);
    session.adoptedOrParked();
    // Another connection whose control stream was never adopted, and one that has none.
    QUICSenderConnection other(f, "B", 2);
    other.opens(TransportChannel::control);
    other.opens(TransportChannel::video);
    QUICSenderConnection controlless(f, "C", 3);
    controlless.opens(TransportChannel::video);
    f.actor->releaseHeldQUICStreams(other.group);
    f.actor->releaseHeldQUICStreams(controlless.group);
    EXPECT_TRUE(f.mediaHandOvers.empty());
    EXPECT_EQ(other.group->takePendingMedia().size(), 1u);
    EXPECT_EQ(controlless.group->takePendingMedia().size(), 1u);
}

}  // namespace
}  // namespace velkora::testing
