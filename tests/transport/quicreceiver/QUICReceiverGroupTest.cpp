#include "transport/quic/QUICReceiverGroup.h"

#include <gtest/gtest.h>

#include <functional>

#include "transport/quicreceiver/FakeQuic.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"
#include "transport/quic/QUICReceiverGroupRegistry.h"
#include "receiver/session/ReceiverMediaAdmissionGate.h"

namespace velkora {
namespace {

using testing::FakeConnection;
using testing::FakeStream;
using testing::LogCapture;

std::string preface(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

class QUICReceiverGroupTest : public ::testing::Test {
protected:
    std::shared_ptr<QUICReceiverGroup> admit() {
        connection = std::make_shared<FakeConnection>();
        auto made = registry->admit([&](int64_t id) {
            return std::make_shared<QUICReceiverGroup>(
                id, connection, registry, scheduler,
                [this](std::shared_ptr<quic::Stream> stream) { events.push_back("control " + std::to_string(stream->id())); },
                [this](std::shared_ptr<QUICReceiverGroup>) { events.push_back("media"); });
        });
        made->start();
        return made;
    }

    testing::TempHome home;
    testing::ManualScheduler scheduler;
    std::shared_ptr<QUICReceiverGroupRegistry> registry = std::make_shared<QUICReceiverGroupRegistry>();
    std::shared_ptr<FakeConnection> connection;
    std::vector<std::string> events;
};

TEST_F(QUICReceiverGroupTest, HandsOnTheControlStreamAndParksMediaInArrivalOrder) {
    auto group = admit();
    EXPECT_TRUE(connection->started);
    auto video = connection->peerOpensChannel(TransportChannel::video);
    auto control = connection->peerOpensChannel(TransportChannel::control);
    auto audio = connection->peerOpensChannel(TransportChannel::audio);

    EXPECT_EQ(video->requested, 8u);  // the preface read takes exactly eight bytes
    // Video came first: the pipeline hears of waiting media before the control stream arrives.
    EXPECT_EQ(events, (std::vector<std::string>{"media", "control 4", "media"}));
    EXPECT_EQ(group->control(), control);
    auto media = group->takePendingMedia();
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].channel, TransportChannel::video);
    EXPECT_EQ(media[0].stream, video);
    EXPECT_EQ(media[1].channel, TransportChannel::audio);
    EXPECT_TRUE(group->takePendingMedia().empty());

    // The deadlines find nothing to do once every stream presented its preface in time.
    scheduler.advance(std::chrono::seconds(11));
    EXPECT_FALSE(group->isClosed());
    EXPECT_EQ(connection->cancels, 0);
    EXPECT_EQ(registry->liveCount(), 1u);
}

TEST_F(QUICReceiverGroupTest, RuleBreakingClosesWithTheRightApplicationError) {
    struct Case {
        const char* name;
        std::function<void(FakeConnection&, testing::ManualScheduler&)> peer;
        const char* expected;  // text form of the code, or "" for a close without one
    };
    std::vector<Case> cases = {
        {"second video stream",
         [](FakeConnection& c, auto&) {
             c.peerOpensChannel(TransportChannel::control);
             c.peerOpensChannel(TransportChannel::video);
             c.peerOpensChannel(TransportChannel::video);
         },
         "duplicateChannel(0x102)"},
        {"seven preface bytes then the end of the stream",
         [](FakeConnection& c, auto&) { c.peerOpensWith(preface({'D', 'R', 'O', 'X', 1, 1, 0}), true); },
         "invalidStreamPreface(0x100)"},
        {"empty stream end before any preface byte",
         [](FakeConnection& c, auto&) { c.peerOpensWith("", true); }, "invalidStreamPreface(0x100)"},
        {"transport version 2", [](FakeConnection& c, auto&) { c.peerOpensWith(preface({'D', 'R', 'O', 'X', 2, 1, 0, 0})); },
         "unsupportedTransportVersion(0x101)"},
        {"channel byte 4", [](FakeConnection& c, auto&) { c.peerOpensWith(preface({'D', 'R', 'O', 'X', 1, 4, 0, 0})); },
         "unexpectedChannel(0x103)"},
        {"fourth stream reaching its preface read",
         [](FakeConnection& c, auto&) {
             c.peerOpensChannel(TransportChannel::control);
             c.peerOpensChannel(TransportChannel::video);
             c.peerOpensChannel(TransportChannel::audio);
             c.peerOpens()->becomeReady();
         },
         "protocolViolation(0x105)"},
        {"fifth stream delivered before any is ready",
         [](FakeConnection& c, auto&) {
             for (int i = 0; i < 5; ++i) c.peerOpens();
         },
         "protocolViolation(0x105)"},
        {"no preface within five seconds",
         [](FakeConnection& c, testing::ManualScheduler& s) {
             c.peerOpens()->becomeReady();
             s.advance(std::chrono::milliseconds(4999));
             ASSERT_EQ(c.cancels, 0);
             s.advance(std::chrono::milliseconds(1));
         },
         "invalidStreamPreface(0x100)"},
        {"no control stream within ten seconds, media registered",
         [](FakeConnection& c, testing::ManualScheduler& s) {
             c.peerOpensChannel(TransportChannel::video);
             s.advance(std::chrono::milliseconds(9999));
             ASSERT_EQ(c.cancels, 0);
             s.advance(std::chrono::milliseconds(1));
         },
         "protocolViolation(0x105)"},
        {"preface read fails", [](FakeConnection& c, auto&) {
             auto stream = c.peerOpens();
             stream->becomeReady();
             stream->deliver("", false, Error{"reset"});
         },
         ""},
        {"stream fails after its preface read began", [](FakeConnection& c, auto&) {
             auto stream = c.peerOpens();
             stream->becomeReady();
             stream->fail("reset by peer");
         },
         ""},
        {"connection fails", [](FakeConnection& c, auto&) { c.endAs(quic::ConnectionState::failed, Error{"gone"}); }, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        auto group = admit();
        c.peer(*connection, scheduler);
        std::string logged = capture.take();
        EXPECT_TRUE(group->isClosed());
        EXPECT_EQ(registry->liveCount(), 0u);
        EXPECT_EQ(connection->cancels, 1);
        for (auto& stream : connection->streams) EXPECT_TRUE(stream->cancelled);
        EXPECT_TRUE(group->takePendingMedia().empty());
        std::string closing = "quicListener: closing connection " + std::to_string(group->id()) + " appError=";
        if (*c.expected) {
            EXPECT_EQ(testing::occurrences(logged, closing + c.expected + "\n"), 1u) << logged;
            EXPECT_EQ(testing::occurrences(logged, std::string("quic: closing with application error ") + c.expected),
                      1u)
                << logged;
        } else {
            EXPECT_EQ(testing::occurrences(logged, "appError="), 0u) << logged;
        }
        // Late events of a closed group change nothing.
        scheduler.advance(std::chrono::seconds(11));
        EXPECT_EQ(connection->cancels, 1);
    }
}

TEST_F(QUICReceiverGroupTest, AStreamFailingBeforeItsPrefaceReadIsDroppedAlone) {
    auto group = admit();
    auto stream = connection->peerOpens();
    stream->fail("waiting for a route");
    EXPECT_TRUE(stream->cancelled);
    EXPECT_FALSE(group->isClosed());
    connection->peerOpensChannel(TransportChannel::control);
    EXPECT_EQ(events, std::vector<std::string>{"control 4"});
}

TEST_F(QUICReceiverGroupTest, ClosingHappensOnceAndAGoodbyeWaitsForThePeer) {
    {
        LogCapture capture;
        auto group = admit();
        connection->peerOpensChannel(TransportChannel::control);
        group->close(QUICApplicationError::peerRevoked);
        group->close(QUICApplicationError::protocolViolation);
        connection->endAs(quic::ConnectionState::cancelled);
        std::string logged = capture.take();
        EXPECT_EQ(connection->cancels, 1);
        EXPECT_EQ(testing::occurrences(logged, "appError="), 1u);
        EXPECT_EQ(testing::occurrences(logged, "appError=peerRevoked(0x106)"), 1u);
    }
    {
        // The sender closes in time: the group stays registered (it counts toward the limit) until then.
        auto group = admit();
        connection->peerOpensChannel(TransportChannel::control);
        group->closeQUICConnectionGracefully(std::chrono::seconds(3));
        EXPECT_TRUE(group->isClosed());
        EXPECT_EQ(registry->liveCount(), 1u);
        EXPECT_EQ(connection->cancels, 0);
        connection->peerOpens();  // new work is refused while waiting
        EXPECT_TRUE(connection->streams.back()->cancelled);
        connection->endAs(quic::ConnectionState::failed, Error{"closed by the peer"});
        EXPECT_EQ(registry->liveCount(), 0u);
        EXPECT_EQ(connection->cancels, 1);
        scheduler.advance(std::chrono::seconds(3));
        EXPECT_EQ(connection->cancels, 1);
    }
    {
        // The sender does not close: the deadline ends the connection.
        LogCapture capture;
        auto group = admit();
        group->closeQUICConnectionGracefully(std::chrono::seconds(3));
        scheduler.advance(std::chrono::milliseconds(2999));
        EXPECT_EQ(connection->cancels, 0);
        scheduler.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(connection->cancels, 1);
        EXPECT_EQ(registry->liveCount(), 0u);
        std::string logged = capture.take();
        EXPECT_NE(logged.find("quicListener: connection " + std::to_string(group->id()) +
                              " — the sender did not close after the goodbye; closing"),
                  std::string::npos);
    }
}

TEST(ReceiverMediaAdmissionGate, AdmitsOnlyTheServedGenerationOnceAccepted) {
    ReceiverMediaAdmissionGate gate;
    EXPECT_FALSE(gate.isAdmitted(1));
    gate.setGeneration(1);
    EXPECT_FALSE(gate.isAdmitted(1));
    gate.setAdmitted(true);
    EXPECT_TRUE(gate.isAdmitted(1));
    EXPECT_FALSE(gate.isAdmitted(2));
    gate.setGeneration(2);
    EXPECT_FALSE(gate.isAdmitted(1));
    EXPECT_TRUE(gate.isAdmitted(2));
    gate.setAdmitted(false);
    EXPECT_FALSE(gate.isAdmitted(2));
}

}  // namespace
}  // namespace velkora
