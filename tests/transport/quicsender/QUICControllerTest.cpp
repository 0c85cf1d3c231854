// The transport controller carrying a session over QUIC, against an in-memory connection and injected
// time: the control stream as the live connection, the session told once it is ready, each channel on its
// own stream, the hello making the session established, failures reaching the session once, and every way
// the controller leaves QUIC closing the session without a report.
#include <gtest/gtest.h>

#include "quic/TestIdentity.h"
#include "transport/quicsender/SenderDialFakes.h"
#include "sender/transport/Fakes.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "transport/framing/StreamPreface.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::FakeConnection;
using testing::ManualExecutor;
using testing::ManualScheduler;
using testing::RecordingSession;
using testing::ScriptedConnection;
using testing::ScriptedStream;
using testing::TestIdentity;

// The preface as a string, so one comparison covers a stream's whole output: preface first,
// payload straight after it, nothing sent twice.
std::string prefaceOf(TransportChannel channel) {
    auto bytes = makeStreamPreface(channel);
    return std::string(bytes.begin(), bytes.end());
}

// Nothing here runs by itself: the controller's work waits in `queue` until a test drains it or
// advances its time. The table tests call SetUp and TearDown again for each row, so both must work
// more than once on one fixture.
class QUICControllerTest : public ::testing::Test {
protected:
    // Renews the session, the controller and both lists of scripted connections. The queue keeps
    // its time and `defaults` its values, so a row in a table test starts at the time the row
    // before it reached.
    void SetUp() override {
        MainActor::install(&main);
        session = std::make_shared<RecordingSession>();
        groups.clear();
        session->currentTransport = testing::tcpTransport("127.0.0.1");
        probes.clear();
        controller = SenderTransportController::create(queue, "Studio", {}, environment());
        controller->setDelegate(session);
        configuration.identity.value = sender.tlsIdentity();
        configuration.pinnedPeerSPKI = receiver.spkiDer;
        configuration.peerID = "receiver-1";
    }
    // The controller is stopped while the main executor is still installed, so work handed to the
    // main actor during the stop has somewhere to go. After a table test the framework calls this
    // once more for a controller that is already stopped.
    void TearDown() override {
        stopOnQueue();
        MainActor::install(nullptr);
    }
    // Scripted QUIC connections and cable-path probes, no real network.
    SenderTransportEnvironment environment() {
        // The environment holds raw pointers to members and lambdas that capture the fixture, so
        // the fixture must outlive the controller's use of them.
        SenderTransportEnvironment environment;
        environment.interfaces = &interfaces;
        environment.metered = &metered;
        environment.defaults = &defaults;
        environment.makePathMonitor = hub.factory();
        environment.linkLocalScopes = [] { return std::vector<std::string>{}; };
        environment.wifiInterfaceNames = [] { return std::set<std::string>{"wlan0"}; };
        environment.dialProbe = [this](const std::string& host, uint16_t, const TLSSessionConfig&) {
            probes.push_back(std::make_shared<FakeConnection>(host));
            return probes.back();
        };
        environment.makeQUICGroup = [this](quic::DialSettings settings) {
            groups.push_back(std::make_shared<ScriptedConnection>(std::move(settings)));
            return groups.back();
        };
        return environment;
    }
    // `stop` waits for the queue when called elsewhere: on injected time it must run on the queue.
    void stopOnQueue() {
        queue.post([c = controller] { c->stop(); });
        queue.drain();
    }

    // For dials that must be accepted: `groups.back()` needs a group to exist, so tests of a
    // refused dial call dialQUIC themselves. The reference holds until SetUp clears `groups`.
    ScriptedConnection& dial() {
        EXPECT_TRUE(controller->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", 9001), configuration));
        queue.drain();
        return *groups.back();
    }
    // Dial, receiver verified, connection ready, all three streams ready.
    ScriptedConnection& dialToReady() {
        auto& group = dial();
        EXPECT_TRUE(testing::completeDial(group, receiver.certificateDer, queue));
        main.drain();
        return group;
    }
    int count(const std::string& event) const {
        return int(std::count(session->events.begin(), session->events.end(), event));
    }
    // The result says whether the controller took the payload; `outcome` is written only when the
    // completion runs, so it must outlive the next drain. Unset means not completed, "ok" means no
    // error, other text is the error.
    bool sendOn(TransportChannel channel, std::string payload, std::optional<std::string>* outcome = nullptr) {
        return controller->send(channel, std::move(payload), [outcome](std::optional<std::string> error) {
            if (outcome) *outcome = error.value_or("ok");
        });
    }

    ManualScheduler queue;
    ManualExecutor main;
    testing::MonitorHub hub;
    testing::FakeInterfaces interfaces;
    testing::FixedMetered metered;
    testing::MemoryDefaults defaults;
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
    std::vector<std::shared_ptr<ScriptedConnection>> groups;
    std::vector<std::shared_ptr<FakeConnection>> probes;
    std::shared_ptr<SenderTransportController> controller;
    TestIdentity sender = TestIdentity::make("sender");
    TestIdentity receiver = TestIdentity::make("receiver");
    TLSSessionConfig configuration;
};

TEST_F(QUICControllerTest, TheControlStreamCarriesTheSessionAndEachChannelHasItsOwnStream) {
    auto& group = dial();
    EXPECT_EQ(controller->activeProtocol(), std::nullopt);
    EXPECT_TRUE(group.presentPeer(receiver.certificateDer));
    group.become(quic::ConnectionState::ready);
    queue.drain();
    ASSERT_EQ(group.opened.size(), 3u);
    auto control = group.opened[0], video = group.opened[1], audio = group.opened[2];

    // The control stream is live but not ready: nothing is sent and the session was told nothing.
    auto* live = dynamic_cast<QUICControlStreamConnection*>(controller->connection().get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->stream(), control);
    EXPECT_EQ(controller->activeProtocol(), NetworkTransportProtocol::quic);
    EXPECT_FALSE(controller->connectionReady());
    EXPECT_FALSE(sendOn(TransportChannel::control, "early"));
    EXPECT_EQ(count("transportDidConnect"), 0);

    for (auto& stream : group.opened) stream->become(quic::StreamState::ready);
    // The loop has already made control ready. The repeat must change nothing: one connect event
    // and one receive loop are expected below.
    control->become(quic::StreamState::ready);
    queue.drain();
    EXPECT_TRUE(controller->connectionReady());
    EXPECT_EQ(count("transportDidConnect"), 1);
    EXPECT_EQ(count("receiveLoop"), 1);
    EXPECT_EQ(control->requested, (std::pair<size_t, size_t>{4, 4}));  // the first frame's length

    // The sends keep the addresses of these entries. A std::map does not move its entries when
    // others are added, so the addresses stay good until the drain writes to them.
    std::map<TransportChannel, std::optional<std::string>> outcomes;
    for (auto channel : allTransportChannels)
        EXPECT_TRUE(sendOn(channel, "payload-" + std::string(toString(channel)), &outcomes[channel]));
    queue.drain();
    // `sent` gathers all output of a stream. The preface went out when the stream was opened, so
    // the payload follows it without a second preface.
    EXPECT_EQ(control->sent, prefaceOf(TransportChannel::control) + "payload-control");
    EXPECT_EQ(video->sent, prefaceOf(TransportChannel::video) + "payload-video");
    EXPECT_EQ(audio->sent, prefaceOf(TransportChannel::audio) + "payload-audio");
    for (auto channel : allTransportChannels) EXPECT_EQ(outcomes[channel], "ok") << toString(channel);

    // The hello makes the session established; its age counts from then.
    EXPECT_FALSE(controller->isQUICEstablished());
    EXPECT_EQ(controller->quicLiveAge(), std::nullopt);
    controller->markApplicationReady();
    queue.advance(2500ms);
    EXPECT_TRUE(controller->isQUICEstablished());
    // Time moved only after the hello, so 2500 ms must read back as 2.5 s. The -1 makes a missing
    // age fail the comparison.
    EXPECT_DOUBLE_EQ(controller->quicLiveAge().value_or(-1), 2.5);
    EXPECT_TRUE(session->quicFailures.empty());
}

TEST_F(QUICControllerTest, AFailureReachesTheSessionOnceAndDropsTheLiveConnection) {
    auto& group = dialToReady();
    controller->markApplicationReady();
    queue.advance(3s);
    // Two failures in a row: the byte on the audio stream comes first and decides the class, so
    // the connection reset that follows must neither add a report nor change the class.
    group.opened[2]->deliver("x", false);  // the receiver wrote on the audio stream
    queue.drain();
    group.become(quic::ConnectionState::failed, Error{"connection reset", ECONNRESET});
    queue.drain();

    ASSERT_EQ(session->quicFailures.size(), 1u);
    const auto& failure = session->quicFailures[0];
    EXPECT_EQ(failure.failureClass, QUICFailureClass::protocolViolation);
    EXPECT_TRUE(failure.established);
    // The report has to carry the age itself, since the controller has dropped the session by the
    // time it is read: 3 s advanced after the hello give 3.0.
    EXPECT_DOUBLE_EQ(failure.liveAge.value_or(-1), 3.0);
    EXPECT_EQ(controller->connection(), nullptr);
    EXPECT_FALSE(controller->connectionReady());
    EXPECT_EQ(controller->activeProtocol(), std::nullopt);
    EXPECT_FALSE(controller->isQUICEstablished());
    EXPECT_FALSE(sendOn(TransportChannel::video, "late"));
    for (auto& stream : group.opened) EXPECT_TRUE(stream->cancelled);
    EXPECT_GE(group.cancels, 1);
}

// Every way the session leaves QUIC closes it without a failure report; a late failure of the closed
// connection is ignored too.
TEST_F(QUICControllerTest, LeavingQUICClosesTheSessionWithoutAReport) {
    // `leave` also gets a fresh TCP connection, which only the adopting row uses.
    // `keepsLiveConnection` says whether `connection()` is still non-null afterwards; closing the
    // connection ends the QUIC session but leaves one in place.
    struct Case {
        const char* name;
        std::function<void(SenderTransportController&, std::shared_ptr<FakeConnection>)> leave;
        bool keepsLiveConnection;
    };
    const Case cases[] = {
        {"adopting a TCP connection", [](auto& c, auto tcp) { c.adoptConnection(tcp); }, true},
        {"preparing a redial", [](auto& c, auto) { c.prepareRedial(); }, false},
        {"switching transports", [](auto& c, auto) { c.resetForTransportSwitch(); }, false},
        {"closing the connection", [](auto& c, auto) { c.closeConnection(); }, true},
        {"stopping", [this](auto&, auto) { stopOnQueue(); }, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        SetUp();
        auto& group = dialToReady();
        auto tcp = std::make_shared<FakeConnection>("127.0.0.1");
        item.leave(*controller, tcp);
        queue.drain();
        EXPECT_EQ(controller->quicSession(), nullptr);
        EXPECT_GE(group.cancels, 1);
        for (auto& stream : group.opened) EXPECT_TRUE(stream->cancelled);
        group.become(quic::ConnectionState::failed, Error{"connection refused", ECONNREFUSED});
        queue.drain();
        queue.advance(10s);  // past the handshake deadline
        EXPECT_TRUE(session->quicFailures.empty());
        EXPECT_EQ(controller->connection() != nullptr, item.keepsLiveConnection);
        if (controller->connection() == tcp) EXPECT_EQ(controller->activeProtocol(), NetworkTransportProtocol::tcp);
        TearDown();
    }
}

TEST_F(QUICControllerTest, ADialReplacesTheLiveTCPConnectionUnlessItIsRefused) {
    auto tcp = std::make_shared<FakeConnection>("127.0.0.1");
    controller->adoptConnection(tcp);
    controller->handleConnectionReady(tcp, *session->currentTransport);
    ASSERT_TRUE(controller->connectionReady());

    // A dial without an identity is refused before it touches the live connection: TCP stays ready
    // and is not cancelled.
    TLSSessionConfig unusable = configuration;
    unusable.identity.value.reset();
    EXPECT_FALSE(controller->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", 9001), unusable));
    EXPECT_EQ(controller->connection(), tcp);
    EXPECT_TRUE(controller->connectionReady());
    EXPECT_EQ(tcp->cancelCount, 0);

    dial();
    // An accepted dial gives up TCP at once, before QUIC has a live stream, so for a while there
    // is no connection at all.
    EXPECT_EQ(tcp->cancelCount, 1);
    EXPECT_EQ(controller->connection(), nullptr);
    EXPECT_FALSE(controller->connectionReady());

    stopOnQueue();
    EXPECT_FALSE(controller->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", 9001), configuration));
    // Only the accepted dial made a group; the one without an identity and the one after the stop
    // did not.
    EXPECT_EQ(groups.size(), 1u);
}

TEST_F(QUICControllerTest, CablePathProbesStayOffForADeviceThatAskedForQUIC) {
    struct Case {
        NetworkTransportPreference preference;
        bool onQUIC;
        bool allowed;
    };
    // Only the two conditions together turn probing off: the preference is QUIC and the session
    // runs over it. In the last row the same preference on TCP still allows probes.
    const Case cases[] = {
        {NetworkTransportPreference::quic, true, false},
        {NetworkTransportPreference::automatic, true, true},
        {NetworkTransportPreference::tcp, true, true},
        {NetworkTransportPreference::quic, false, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(rawValue(item.preference)) + (item.onQUIC ? " on QUIC" : " on TCP"));
        SetUp();
        session->preference = item.preference;
        if (item.onQUIC) {
            dialToReady();
        } else {
            auto tcp = std::make_shared<FakeConnection>("127.0.0.1");
            controller->adoptConnection(tcp);
            controller->handleConnectionReady(tcp, *session->currentTransport);
        }
        EXPECT_EQ(controller->isProbingAllowed(), item.allowed);
        TearDown();
    }
}

TEST_F(QUICControllerTest, AMigrationToACablePathEndsTheQUICSessionWithoutAReport) {
    defaults.setBool("forceUpgradeProbe", true);
    session->addrs = {"192.168.7.2"};
    auto& group = dialToReady();
    ASSERT_TRUE(controller->isProbing());
    queue.advance(2s);
    ASSERT_EQ(probes.size(), 1u);
    // The wired path is in place before the probe turns ready, so it is already there when the
    // controller handles the ready state and moves the session.
    probes[0]->path = testing::pathOver("eth0", InterfaceType::wiredEthernet, "192.168.7.2");
    probes[0]->enter(SenderTransportConnection::State::ready);
    queue.drain();

    EXPECT_EQ(controller->connection(), probes[0]);
    EXPECT_EQ(controller->activeProtocol(), NetworkTransportProtocol::tcp);
    EXPECT_EQ(controller->quicSession(), nullptr);
    for (auto& stream : group.opened) EXPECT_TRUE(stream->cancelled);
    // The old connection ending as cancelled must not be taken for a failure once the session has
    // moved; the 10 s also pass the handshake deadline.
    group.become(quic::ConnectionState::cancelled);
    queue.advance(10s);
    EXPECT_TRUE(session->quicFailures.empty());
    // One connect for QUIC in dialToReady and one for the cable path.
    EXPECT_EQ(count("transportDidConnect"), 2);
}

}  // namespace
}  // namespace velkora
