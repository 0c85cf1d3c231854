// The sender's QUIC dialer against an in-memory connection and injected time: the stages of a dial, the
// one failure report per session and its class, and the generation rules for late callbacks.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>

#include "quic/TestIdentity.h"
#include "transport/quicreceiver/LogCapture.h"
#include "transport/quicsender/SenderDialFakes.h"
#include "support/ManualScheduler.h"
#include "transport/quic/QUICSenderDialer.h"
#include "transport/framing/StreamPreface.h"

namespace velkora {
namespace {

using testing::LogCapture;
using testing::ManualScheduler;
using testing::RecordingOwner;
using testing::ScriptedConnection;
using testing::ScriptedStream;
using testing::TestIdentity;

std::string dialedPrefaceOf(TransportChannel channel) {
    auto bytes = makeStreamPreface(channel);
    return std::string(bytes.begin(), bytes.end());
}

// Answers nothing by itself. Entry i of `asked` and entry i of `pending` belong to the same call,
// so a test can answer the calls in whatever order it likes, or late.
class FakeResolver final : public ServiceResolver {
public:
    // Dropping the handle cancels nothing here, so the callback of a superseded resolution can
    // still be called; the dialer itself has to ignore it.
    struct Handle final : ServiceResolutionHandle {};
    std::unique_ptr<ServiceResolutionHandle> resolve(const ServiceInstance& instance,
                                                     std::function<void(ServiceResolution)> done) override {
        asked.push_back(instance);
        pending.push_back(std::move(done));
        return std::make_unique<Handle>();
    }
    std::vector<ServiceInstance> asked;
    std::vector<std::function<void(ServiceResolution)>> pending;
};

// One dialer and one owner serve a whole test. Time and queued work move only when the test drains
// or advances `queue`, and `groups` keeps each connection made, so references to earlier dials
// stay valid for late events.
class QUICSenderDialerTest : public ::testing::Test {
protected:
    QUICSenderDialerTest() {
        QUICSenderDialDependencies deps;
        // The dialer gets plain pointers to the queue and the resolver; both are declared before
        // it and so are destroyed after it.
        deps.queue = &queue;
        deps.resolver = &resolver;
        deps.makeGroup = [this](quic::DialSettings settings) {
            groups.push_back(std::make_shared<ScriptedConnection>(std::move(settings)));
            return groups.back();
        };
        dialer = std::make_shared<QUICSenderDialer>(owner, std::move(deps));
        configuration.identity.value = sender.tlsIdentity();
        configuration.pinnedPeerSPKI = receiver.spkiDer;
        configuration.peerID = "receiver-1";
    }

    // Starts a dial by address that must be accepted, and returns the newest group. It stops
    // before the receiver has proven its key, so a test can script the handshake itself.
    ScriptedConnection& dial() {
        EXPECT_TRUE(dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", 9001), configuration));
        queue.drain();
        return *groups.back();
    }
    // Dial, receiver verified, connection ready, streams ready.
    ScriptedConnection& dialToControlReady() {
        auto& group = dial();
        EXPECT_TRUE(testing::completeDial(group, receiver.certificateDer, queue));
        return group;
    }
    // The resolver insists on running on its queue.
    bool dialOnQueue(const ConnectionEndpoint& endpoint) {
        bool started = false;
        queue.post([&] { started = dialer->dialQUIC(endpoint, configuration); });
        queue.drain();
        return started;
    }
    std::vector<QUICTransportFailure> failures() const { return owner->failureList(); }

    ManualScheduler queue;
    FakeResolver resolver;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::vector<std::shared_ptr<ScriptedConnection>> groups;
    std::shared_ptr<QUICSenderDialer> dialer;
    TestIdentity sender = TestIdentity::make("sender");
    TestIdentity receiver = TestIdentity::make("receiver");
    TLSSessionConfig configuration;
};

TEST_F(QUICSenderDialerTest, DialOpensThreePrefacedStreamsOnceAndHandsOnTheControlStream) {
    LogCapture capture;
    auto& group = dial();
    EXPECT_TRUE(group.started);
    EXPECT_EQ(group.settings.host, "127.0.0.1");
    EXPECT_EQ(group.settings.port, 9001);
    EXPECT_EQ(group.settings.tls.alpn, "radevirozez-quic/1");
    EXPECT_EQ(group.settings.tls.certificatePem, sender.certificatePem);
    EXPECT_TRUE(group.opened.empty());

    // The second announcement must not open another set of streams: three are expected, not six.
    group.become(quic::ConnectionState::ready);
    group.become(quic::ConnectionState::ready);
    queue.drain();
    ASSERT_EQ(group.opened.size(), 3u);
    const TransportChannel order[] = {TransportChannel::control, TransportChannel::video, TransportChannel::audio};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(group.opened[i]->started);
        EXPECT_EQ(group.opened[i]->sent, dialedPrefaceOf(order[i]));
        EXPECT_EQ(dialer->session()->stream(order[i]), group.opened[i]);
    }
    EXPECT_EQ(group.opened[0]->requested, (std::pair<size_t, size_t>{0, 0}));  // the owner reads control
    // The dialer asks for a single byte on video and audio, though the receiver must not write
    // there. That one read is what reveals a stray byte or the end of the stream, as the failure
    // table below shows.
    EXPECT_EQ(group.opened[1]->requested, (std::pair<size_t, size_t>{1, 1}));
    EXPECT_EQ(group.opened[2]->requested, (std::pair<size_t, size_t>{1, 1}));
    EXPECT_EQ(owner->live, group.opened[0]);
    EXPECT_TRUE(owner->readyList().empty());

    // Video becoming ready counts for nothing here, and control counts once although it is
    // announced twice.
    group.opened[1]->become(quic::StreamState::ready);
    group.opened[0]->become(quic::StreamState::ready);
    group.opened[0]->become(quic::StreamState::ready);
    queue.drain();
    ASSERT_EQ(owner->readyList().size(), 1u);
    EXPECT_EQ(owner->readyList()[0], group.opened[0]);
    EXPECT_TRUE(dialer->session()->controlReadyAt.has_value());
    EXPECT_FALSE(dialer->isQUICEstablished());

    // The hello in time makes the deadline pass without effect.
    queue.advance(std::chrono::seconds(3));
    dialer->markApplicationReady();
    EXPECT_TRUE(dialer->isQUICEstablished());
    // The hello came at 3 s, so this reaches 9 s, past the 8 s deadline of the dial. The live age
    // counts from the hello and not from the dial: 6.0, not 9.0.
    queue.advance(std::chrono::seconds(6));
    EXPECT_TRUE(failures().empty());
    EXPECT_DOUBLE_EQ(dialer->quicLiveAge().value_or(-1), 6.0);
    auto log = capture.take();
    EXPECT_NE(log.find("quic: dialing Desk generation=1"), std::string::npos);
}

// One scripted course of events per row, and the one report it must give.
struct FailureCase {
    const char* name;
    // Plays the course of events on a fresh dial. The test drains the queue afterwards, so a row
    // drains only when a later event depends on an earlier one.
    std::function<void(ScriptedConnection&, const TestIdentity& receiver, ManualScheduler&)> events;
    QUICFailureClass failureClass;
    std::string detail;
    // Matched against the end of the log line, so a row also proves that nothing follows, such as
    // an error text where the failure had none.
    std::string logEnding;
    bool groupCancelled = true;
};

TEST_F(QUICSenderDialerTest, EachFailureIsReportedOnceWithItsClass) {
    const auto ready = [](ScriptedConnection& group, const TestIdentity& receiver, ManualScheduler& queue) {
        group.presentPeer(receiver.certificateDer);
        group.become(quic::ConnectionState::ready);
        queue.drain();
    };
    // The class depends on how far the dial got. A timeout or an unreachable host counts as
    // reachability only while the receiver has not proven its key; after that the same event is
    // indeterminate. A broken pin is security, and a receiver that writes or opens a stream where
    // it may not is a protocol violation.
    const std::vector<FailureCase> cases = {
        {"silent receiver", [](auto&, auto&, auto& q) { q.advance(std::chrono::seconds(8)); },
         QUICFailureClass::reachability, "no authenticated application handshake within 8s",
         "established=false no authenticated application handshake within 8s"},
        {"no hello after the group was ready",
         [&](auto& g, auto& r, auto& q) {
             ready(g, r, q);
             // The same 8 s of silence as in the row above, but here the connection was ready, so
             // the receiver was plainly reachable and the class is indeterminate.
             q.advance(std::chrono::seconds(8));
         },
         QUICFailureClass::indeterminate, "no authenticated application handshake within 8s",
         "within 8s"},
        {"unreachable before any key", [](auto& g, auto&, auto&) {
             g.become(quic::ConnectionState::failed, Error{"handshake timed out", ETIMEDOUT});
         },
         QUICFailureClass::reachability, "group failed", "group failed error=handshake timed out"},
        {"unreachable after the key was proven",
         [](auto& g, auto& r, auto&) {
             g.presentPeer(r.certificateDer);
             g.become(quic::ConnectionState::failed, Error{"host unreachable", EHOSTUNREACH});
         },
         QUICFailureClass::indeterminate, "group failed", "group failed error=host unreachable"},
        {"pin mismatch, then the group fails too",
         [](auto& g, auto&, auto&) {
             auto other = TestIdentity::make("impostor");
             // The mismatch is found when the certificate is presented. The group failure comes
             // second, so the report keeps the first reason and does not mention the TLS alert.
             EXPECT_FALSE(g.presentPeer(other.certificateDer));
             g.become(quic::ConnectionState::failed, Error{"TLS handshake failed (alert 42)", -215});
         },
         QUICFailureClass::security, "receiver certificate does not match its pin",
         "established=false receiver certificate does not match its pin"},
        {"byte on the audio stream",
         [&](auto& g, auto& r, auto& q) {
             ready(g, r, q);
             g.opened[2]->deliver("x", false);
         },
         QUICFailureClass::protocolViolation, "receiver wrote on the audio stream",
         "receiver wrote on the audio stream appError=protocolViolation(0x105)"},
        {"receiver opens a stream",
         [&](auto& g, auto& r, auto& q) {
             ready(g, r, q);
             auto stream = g.peerOpens();
             EXPECT_TRUE(stream->cancelled);
         },
         QUICFailureClass::protocolViolation, "receiver-initiated stream",
         " appError=protocolViolation(0x105)"},
        {"video stream finished by the receiver",
         [&](auto& g, auto& r, auto& q) {
             ready(g, r, q);
             // No byte arrives, only the end of the stream, so this is not the protocol violation
             // that a byte would be.
             g.opened[1]->deliver("", true);
         },
         QUICFailureClass::indeterminate, "video stream closed by receiver", "video stream closed by receiver"},
        {"control stream fails",
         [&](auto& g, auto& r, auto& q) {
             ready(g, r, q);
             g.opened[0]->become(quic::StreamState::failed, Error{"stream reset by the peer (code 0)", ECONNRESET});
         },
         QUICFailureClass::indeterminate, "control stream failed",
         "control stream failed error=stream reset by the peer (code 0)"},
        {"audio stream cancelled",
         [&](auto& g, auto& r, auto& q) {
             ready(g, r, q);
             g.opened[2]->become(quic::StreamState::cancelled);
         },
         QUICFailureClass::indeterminate, "audio stream cancelled", "audio stream cancelled"},
        {"group cancelled", [](auto& g, auto&, auto&) { g.become(quic::ConnectionState::cancelled); },
         QUICFailureClass::indeterminate, "group cancelled", "group cancelled"},
        {"no stream can be opened",
         [](auto& g, auto&, auto& q) {
             // Set before ready, so the first stream asked for, control, is the one named in the
             // report.
             g.refuseStreams = true;
             g.become(quic::ConnectionState::ready);
             q.drain();
         },
         QUICFailureClass::indeterminate, "could not open control stream", "could not open control stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner is shared by all rows; without this the count of one below would include
        // reports of earlier rows.
        owner->locked([&] { owner->failures.clear(); return 0; });
        LogCapture capture;
        auto& group = dial();
        c.events(group, receiver, queue);
        queue.drain();
        // Whatever else happens to this dial afterwards is not reported again.
        group.become(quic::ConnectionState::failed, Error{"late", ECONNRESET});
        // Runs past the 8 s deadline of this dial within its own row, so a deadline still in force
        // would show up as a second report here and not in the next row.
        queue.advance(std::chrono::seconds(10));
        auto log = capture.take();

        auto reported = failures();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].failureClass, c.failureClass);
        EXPECT_EQ(reported[0].detail, c.detail);
        // No row sends the hello, so a report here is not established and has no live age, even
        // where the connection was ready.
        EXPECT_FALSE(reported[0].established);
        EXPECT_FALSE(reported[0].liveAge.has_value());
        EXPECT_EQ(testing::occurrences(log, "quic: failure class="), 1u);
        auto line = log.substr(log.find("quic: failure class="));
        line = line.substr(0, line.find('\n'));
        EXPECT_TRUE(line.ends_with(c.logEnding)) << line;
        EXPECT_NE(line.find("class=" + std::string(rawValue(c.failureClass))), std::string::npos) << line;
        EXPECT_GE(group.cancels, 1);
        for (auto& stream : group.opened) EXPECT_TRUE(stream->cancelled);
        EXPECT_EQ(dialer->session(), nullptr);
        EXPECT_EQ(owner->live, nullptr);
    }
}

TEST_F(QUICSenderDialerTest, AFailureAfterTheHelloCarriesTheLiveAge) {
    auto& group = dialToControlReady();
    dialer->markApplicationReady();
    queue.advance(std::chrono::milliseconds(2500));
    group.become(quic::ConnectionState::failed, Error{"connection closed by the peer (application code 0)", ECONNRESET});
    queue.drain();
    auto reported = failures();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].established);
    EXPECT_DOUBLE_EQ(reported[0].liveAge.value_or(-1), 2.5);
    ASSERT_TRUE(reported[0].error.has_value());
    // A socket error reaches the owner as a posix error with its errno kept, so the owner can tell
    // one cause from another.
    EXPECT_EQ(reported[0].error->domain, NetworkError::Domain::posix);
    EXPECT_EQ(reported[0].error->code, ECONNRESET);
}

TEST_F(QUICSenderDialerTest, ARefusedDialChangesNothing) {
    auto& group = dialToControlReady();
    auto live = owner->live;
    {
        LogCapture capture;
        TLSSessionConfig unusable = configuration;
        unusable.identity.value = nullptr;
        // The identity is checked before the dialer takes a generation or makes a group, so the
        // running dial on 9001 keeps its live stream and is not cancelled.
        EXPECT_FALSE(dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", 9002), unusable));
        EXPECT_NE(capture.take().find("ERROR: sec_identity_create failed — identity unusable, refusing QUIC setup"),
                  std::string::npos);
    }
    owner->stopped = true;
    EXPECT_FALSE(dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", 9002), configuration));
    EXPECT_EQ(dialer->generation(), 1);
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(owner->live, live);
    EXPECT_EQ(owner->liveCancels, 1);  // the first dial's own
    EXPECT_EQ(group.cancels, 0);
}

TEST_F(QUICSenderDialerTest, AReplacedDialNeverReports) {
    // A new dial replaces a running one; the first one's late events do nothing.
    auto& first = dialToControlReady();
    // The new dial closes the first session and raises the generation to 2, which puts callbacks
    // of generation 1 out of date.
    auto& second = dial();
    EXPECT_GE(first.cancels, 1);
    EXPECT_EQ(dialer->generation(), 2);
    first.become(quic::ConnectionState::failed, Error{"late", ECONNRESET});
    first.opened[2]->deliver("x", false);
    queue.drain();
    EXPECT_TRUE(failures().empty());

    // The session moved to TCP: QUIC is closed first, the TCP connection stays whatever QUIC does.
    second.become(quic::ConnectionState::ready);
    queue.drain();
    // QUIC is closed before the other connection is adopted, so that closing it cannot take the
    // new live connection with it.
    dialer->closeQUIC();
    owner->adoptOtherConnection();
    second.opened[1]->deliver("x", false);
    second.become(quic::ConnectionState::failed, Error{"late", ECONNRESET});
    queue.advance(std::chrono::seconds(9));
    EXPECT_TRUE(failures().empty());
    EXPECT_TRUE(owner->liveIsOther);
    EXPECT_TRUE(owner->ready);
    EXPECT_EQ(owner->forgets, 0);
    EXPECT_FALSE(dialer->isQUICEstablished());
}

TEST_F(QUICSenderDialerTest, ServiceEndpointsAreResolvedAndOnlyTheCurrentResolutionCounts) {
    LogCapture capture;
    auto service = ConnectionEndpoint::service("Desk", "_droxdisp-q._udp", "local.", "eth0");
    // Two dials to the same service: the second makes generation 2, so the first resolution is out
    // of date before it has answered.
    ASSERT_TRUE(dialOnQueue(service));
    ASSERT_TRUE(dialOnQueue(service));
    ASSERT_EQ(resolver.pending.size(), 2u);
    EXPECT_EQ(resolver.asked[0].type, "_droxdisp-q._udp");
    // The first resolution's late answer is ignored; the second dials what it found.
    resolver.pending[0](ResolvedAddress{"10.0.0.9", 9009, "eth0"});
    queue.drain();
    EXPECT_TRUE(groups.empty());
    // A link-local address means nothing without its interface, so fe80::2 found on eth0 is
    // dialled as fe80::2%eth0.
    resolver.pending[1](ResolvedAddress{"fe80::2", 9001, "eth0"});
    queue.drain();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->settings.host, "fe80::2%eth0");
    EXPECT_EQ(groups[0]->settings.port, 9001);
    auto log = capture.take();
    EXPECT_NE(log.find("quic: resolving Desk's QUIC service generation=2"), std::string::npos);
    // Addresses are redacted in the log.
    EXPECT_NE(log.find("quic: resolved Desk's QUIC service to ["), std::string::npos);
    EXPECT_NE(log.find("]:9001 on eth0\n"), std::string::npos);

    // A resolution that fails, and an endpoint QUIC cannot reach, are each reported before any session.
    ASSERT_TRUE(dialOnQueue(service));
    resolver.pending[2](NoAddress{});
    queue.drain();
    // This dial is accepted and its failure comes as a report: a return value of true does not
    // mean that a route exists.
    ASSERT_TRUE(dialer->dialQUIC(ConnectionEndpoint::other("unix:/tmp/x"), configuration));
    queue.drain();
    auto reported = failures();
    // Two reports for the last two dials: the connection to fe80::2 that they replaced ended
    // without one.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].detail, "QUIC service resolved to no address");
    EXPECT_EQ(reported[1].failureClass, QUICFailureClass::reachability);
    EXPECT_EQ(reported[1].detail, "no QUIC route to this kind of endpoint");
}

TEST(QUICTransportSessionTest, CloseLogsItsCodeOnlyWithAControlStream) {
    auto group = std::make_shared<ScriptedConnection>(quic::DialSettings{});
    QUICTransportSession session(1, group, Instant{});
    {
        LogCapture capture;
        // The group is cancelled either way; only the log line depends on a control stream.
        session.close(QUICApplicationError::protocolViolation);
        EXPECT_EQ(capture.take().find("quic: closing with application error"), std::string::npos);
        EXPECT_EQ(group->cancels, 1);
    }
    auto control = std::make_shared<ScriptedStream>();
    session.streams[TransportChannel::control] = control;
    LogCapture capture;
    // An earlier close does not block this one: the session now has a control stream, so the code
    // is logged. The stream stays in the session after it is cancelled.
    session.close(QUICApplicationError::duplicateChannel);
    EXPECT_NE(capture.take().find("quic: closing with application error duplicateChannel(0x102)"), std::string::npos);
    EXPECT_TRUE(control->cancelled);
    EXPECT_EQ(session.controlStream(), control);
}

TEST(QUICCapabilitiesTest, KeysOfTheHello) {
    EXPECT_EQ(makeQUICCapabilities(true), nlohmann::json::parse(R"({"transports":["tcp","quic"],"qv":1})"));
    // Without QUIC the `qv` key is absent rather than null; reading such a hello gives no version,
    // as in the second row below.
    EXPECT_EQ(makeQUICCapabilities(false), nlohmann::json::parse(R"({"transports":["tcp"]})"));
    struct Row {
        const char* hello;
        QUICCapabilities expected;
    };
    // Each key is read by itself, and a wrong type is dropped rather than reported. A version
    // given as the string "1" becomes no version while the transports are kept; one number among
    // the transports empties the whole list; 18446744073709551615 does not fit a signed 64-bit
    // integer and gives no version.
    const std::vector<Row> rows = {
        {R"({"transports":["tcp","quic"],"qv":1})", {{"tcp", "quic"}, 1}},
        {R"({"transports":["tcp"]})", {{"tcp"}, std::nullopt}},
        {R"({"transports":["tcp"],"qv":"1"})", {{"tcp"}, std::nullopt}},
        {R"({"transports":"tcp","qv":1.5})", {{}, std::nullopt}},
        {R"({"transports":["tcp",3],"qv":18446744073709551615})", {{}, std::nullopt}},
        {R"({})", {{}, std::nullopt}},
        {R"([1,2])", {{}, std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hello);
        EXPECT_EQ(readQUICCapabilities(nlohmann::json::parse(row.hello)), row.expected);
    }
}

}  // namespace
}  // namespace velkora
