#include "transport/quic/QUICReceiverContext.h"

#include <gtest/gtest.h>

#include "quic/TestIdentity.h"
#include "transport/quicreceiver/FakeQuic.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using testing::FakeConnection;
using testing::FakeListener;
using testing::LogCapture;

// A context whose listeners are fakes the test drives, with virtual time.
class QUICReceiverContextTest : public ::testing::Test {
protected:
    QUICReceiverContextTest() {
        QUICReceiverDependencies deps;
        deps.identity = [this]() -> std::shared_ptr<const TlsIdentity> {
            return haveIdentity ? identity.tlsIdentity() : nullptr;
        };
        deps.pinnedKeys = [] { return std::vector<std::string>{}; };
        deps.makeListener = [this](SerialQueue&, quic::ListenerSettings settings) -> Result<std::shared_ptr<quic::Listener>> {
            settingsSeen.push_back(settings);
            auto listener = std::make_shared<FakeListener>();
            listeners.push_back(listener);
            return std::shared_ptr<quic::Listener>(listener);
        };
        deps.scheduler = &scheduler;
        context = std::make_shared<QUICReceiverContext>(std::move(deps));
        context->setAvailabilityObserver([this](bool available) { observed.push_back(available); });
    }

    QUICReceiverStart arguments() {
        QUICReceiverStart start;
        start.queue = &queue;
        start.pairingInProgress = pairing;
        start.advertisedName = [] { return std::string("Desk"); };
        start.deviceIdentifier = "device-1";
        start.protocolVersion = 7;
        start.onControlStream = [this](std::shared_ptr<quic::Stream>) { ++controlStreams; };
        return start;
    }

    std::shared_ptr<FakeConnection> connect(FakeListener& listener) {
        auto connection = std::make_shared<FakeConnection>();
        listener.connectionHandler(connection);
        return connection;
    }

    testing::TempHome home;
    SerialQueue queue{"test.receiver"};
    testing::ManualScheduler scheduler;
    testing::TestIdentity identity = testing::TestIdentity::make("receiver");
    bool haveIdentity = true;
    std::shared_ptr<LockBox<bool>> pairing = std::make_shared<LockBox<bool>>(false);
    std::vector<quic::ListenerSettings> settingsSeen;
    std::vector<std::shared_ptr<FakeListener>> listeners;
    std::vector<bool> observed;
    int controlStreams = 0;
    std::shared_ptr<QUICReceiverContext> context;
};

TEST_F(QUICReceiverContextTest, ListensOnceWithTheListenerSettings) {
    context->start(arguments());
    context->start(arguments());
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_TRUE(listeners[0]->started);
    const auto& settings = settingsSeen[0];
    EXPECT_EQ(settings.port, 9001);
    EXPECT_EQ(settings.tls.alpn, "radevirozez-quic/1");
    EXPECT_EQ(settings.maxBidirectionalStreams, 4u);
    EXPECT_EQ(settings.maxUnidirectionalStreams, 0u);
    EXPECT_TRUE(settings.interactiveVideo);
    // The peer check refuses a key that is not pinned.
    EXPECT_FALSE(settings.tls.acceptPeer(identity.certificateDer));

    LogCapture capture;
    listeners[0]->stateHandler(quic::ListenerState::ready, std::nullopt);
    listeners[0]->stateHandler(quic::ListenerState::ready, std::nullopt);
    EXPECT_NE(capture.take().find("reconnectDebug: listenerReady QUIC udpPort=9001"), std::string::npos);
    EXPECT_EQ(observed, std::vector<bool>{true});
    context->stop(false);
    context->stop(false);
    EXPECT_TRUE(listeners[0]->cancelled);
    EXPECT_EQ(observed, (std::vector<bool>{true, false}));
}

TEST_F(QUICReceiverContextTest, WithoutAnIdentityThereIsNoListener) {
    haveIdentity = false;
    context->start(arguments());
    EXPECT_TRUE(listeners.empty());
    EXPECT_FALSE(context->isListening());
}

TEST_F(QUICReceiverContextTest, AFailedListenerRestartsAfterOneSecondUntilStopped) {
    context->start(arguments());
    listeners[0]->stateHandler(quic::ListenerState::ready, std::nullopt);
    listeners[0]->stateHandler(quic::ListenerState::failed, Error{"network down"});
    EXPECT_EQ(observed, (std::vector<bool>{true, false}));
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(listeners.size(), 1u);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(listeners.size(), 2u);

    // Fails again before it was ready: restarted again, and availability was never claimed.
    listeners[1]->stateHandler(quic::ListenerState::failed, Error{"network down"});
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_EQ(listeners.size(), 3u);
    EXPECT_EQ(observed, (std::vector<bool>{true, false}));

    // A failure reported after the listener was stopped, or a stop while a restart waits: no restart.
    listeners[2]->stateHandler(quic::ListenerState::failed, Error{"network down"});
    context->stop(false);
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(listeners.size(), 3u);
    context->start(arguments());
    context->stop(false);
    listeners[3]->stateHandler(quic::ListenerState::failed, Error{"late"});
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(listeners.size(), 4u);
}

TEST_F(QUICReceiverContextTest, AdmitsFourLiveConnectionsAndRefusesTheFifth) {
    context->start(arguments());
    auto& listener = *listeners[0];
    std::vector<std::shared_ptr<FakeConnection>> live;
    for (int i = 0; i < 4; ++i) live.push_back(connect(listener));
    LogCapture capture;
    auto fifth = connect(listener);
    EXPECT_NE(capture.take().find("quicListener: refused a connection — 4 already live"), std::string::npos);
    EXPECT_EQ(fifth->cancels, 1);
    EXPECT_FALSE(fifth->started);
    for (auto& connection : live) EXPECT_EQ(connection->cancels, 0);

    live[1]->endAs(quic::ConnectionState::failed, Error{"gone"});
    auto next = connect(listener);
    EXPECT_TRUE(next->started);
    auto ids = [&] {
        std::vector<int64_t> out;
        for (auto& group : context->groups()->snapshot()) out.push_back(group->id());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 3, 4, 5}));

    // While a pairing runs, connections are turned away.
    pairing->set(true);
    LogCapture pairingCapture;
    auto duringPairing = connect(listener);
    EXPECT_EQ(duringPairing->cancels, 1);
    EXPECT_NE(pairingCapture.take().find("pairDebug: QUIC media auto-connect suppressed reason=pairingInProgress"),
              std::string::npos);

    // A restart keeps the live connections; stopping for good closes them without an application error.
    context->stop(false);
    EXPECT_EQ(context->groups()->liveCount(), 4u);
    LogCapture closing;
    context->stop(true);
    EXPECT_EQ(context->groups()->liveCount(), 0u);
    EXPECT_EQ(closing.take().find("appError="), std::string::npos);
    for (auto& connection : {live[0], live[2], live[3], next}) EXPECT_EQ(connection->cancels, 1);

    // A connection from a listener that is no longer current is cancelled.
    auto stale = connect(listener);
    EXPECT_EQ(stale->cancels, 1);
    EXPECT_FALSE(stale->started);
}

TEST_F(QUICReceiverContextTest, EndingTheContextClosesItsLiveConnections) {
    context->start(arguments());
    auto first = connect(*listeners[0]);
    auto second = connect(*listeners[0]);
    context.reset();
    EXPECT_TRUE(listeners[0]->cancelled);
    EXPECT_EQ(first->cancels, 1);
    EXPECT_EQ(second->cancels, 1);
}

TEST_F(QUICReceiverContextTest, HandsTheControlStreamOnWithItsLogLine) {
    context->start(arguments());
    auto connection = connect(*listeners[0]);
    LogCapture capture;
    connection->peerOpensChannel(TransportChannel::control);
    EXPECT_NE(capture.take().find("reconnectDebug: incoming QUIC control stream"), std::string::npos);
    EXPECT_EQ(controlStreams, 1);
}

}  // namespace
}  // namespace velkora
