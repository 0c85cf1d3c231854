// The sender's QUIC dial against our receiver listener over real QUIC on loopback: the three prefaced
// streams, length-prefixed frames both ways, a receiver that breaks the protocol, a receiver with another
// key, and the application-handshake deadline on injected time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "quic/Await.h"
#include "quic/TestIdentity.h"
#include "transport/quicreceiver/LogCapture.h"
#include "transport/quicsender/SenderDialFakes.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/quic/QUICReceiverContext.h"
#include "transport/quic/QUICSenderDialer.h"
#include "transport/sender/SenderTransportController.h"

namespace velkora {
namespace {

using testing::Arrival;
using testing::eventually;
using testing::LogCapture;
using testing::ManualScheduler;
using testing::RecordingOwner;
using testing::TestIdentity;

void sendFrame(quic::Stream& stream, const std::string& payload) {
    auto frame = makeLengthPrefixedFrame(payload);
    stream.send(std::string(frame->begin(), frame->end()), false, nullptr);
}

// Reads one length-prefixed frame; nothing when the stream ends or fails first.
std::optional<std::string> readFrame(quic::Stream& stream) {
    Arrival<std::optional<std::string>> frame;
    stream.receive(kFrameLengthSize, kFrameLengthSize, [&](std::string header, bool, std::optional<Error> error) {
        if (error || header.size() != kFrameLengthSize) return frame.set(std::nullopt);
        uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header.data()));
        stream.receive(length, length, [&, length](std::string payload, bool, std::optional<Error> error) {
            if (error || payload.size() != length) return frame.set(std::nullopt);
            frame.set(std::move(payload));
        });
    });
    return frame.wait().value_or(std::nullopt);
}

// The failures as text, for assertion messages.
std::string describe(const std::vector<QUICTransportFailure>& failures) {
    std::string out;
    for (const auto& f : failures) out += std::string(rawValue(f.failureClass)) + ": " + f.detail + "; ";
    return out;
}

std::string patterned(size_t size, char seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char(seed + i * 7 % 251);
    return out;
}

class QUICSenderLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.setPin("sender-peer", sender.spkiDer, "Sender", false));
        QUICReceiverDependencies deps;
        deps.identity = [this] { return store.identity(); };
        deps.pinnedKeys = [this] { return store.pinnedKeys(); };
        deps.port = 0;
        receiver = std::make_shared<QUICReceiverContext>(std::move(deps));
        QUICReceiverStart start;
        start.queue = &receiverQueue;
        start.pairingInProgress = std::make_shared<LockBox<bool>>(false);
        start.deviceIdentifier = "receiver-1";
        start.protocolVersion = 7;
        start.onControlStream = [this](std::shared_ptr<quic::Stream> stream) {
            std::lock_guard guard(mutex);
            if (collecting) controlStreams.push_back(stream);
        };
        start.onMediaReady = [this](std::shared_ptr<QUICReceiverGroup> group) {
            std::lock_guard guard(mutex);
            if (!collecting) return;
            for (auto& media : group->takePendingMedia()) mediaStreams[media.channel] = media.stream;
        };
        receiver->start(std::move(start));
        ASSERT_TRUE(eventually([&] { return receiver->isListening(); }));
        port = receiver->current()->port();

        configuration.identity.value = sender.tlsIdentity();
        configuration.pinnedPeerSPKI = store.ownSPKI().value_or("");
    }
    void TearDown() override {
        // A stream whose preface is read while the test ends still reaches the callbacks: they keep nothing
        // from here on, since the lists they fill are destroyed before the receiver and its queue.
        {
            std::lock_guard guard(mutex);
            collecting = false;
        }
        if (dialer) dialerQueue().sync([&] { dialer->closeQUIC(); });
        receiver->stop(true);
        receiverQueue.sync([] {});
    }

    // The dialer on a real queue, or on injected time with the connection still on the real queue.
    void makeDialer(Scheduler* queue = nullptr) {
        QUICSenderDialDependencies deps;
        deps.queue = queue ? queue : &senderQueue;
        deps.makeGroup = quicGroupFactory(senderQueue);
        dialer = std::make_shared<QUICSenderDialer>(owner, std::move(deps));
    }
    SerialQueue& dialerQueue() { return senderQueue; }
    void dial(uint16_t to) {
        bool started = false;
        senderQueue.sync([&] { started = dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", to), configuration); });
        ASSERT_TRUE(started);
    }
    std::shared_ptr<quic::Stream> receiverStream(TransportChannel channel) {
        std::lock_guard guard(mutex);
        if (channel == TransportChannel::control) return controlStreams.empty() ? nullptr : controlStreams[0];
        auto found = mediaStreams.find(channel);
        return found == mediaStreams.end() ? nullptr : found->second;
    }
    void awaitAllStreams() {
        ASSERT_TRUE(eventually([&] { return owner->readyList().size() == 1; }));
        for (auto channel : allTransportChannels)
            ASSERT_TRUE(eventually([&] { return receiverStream(channel) != nullptr; })) << toString(channel);
    }

    testing::TempHome home;
    SerialQueue receiverQueue{"test.quic.receiver"};
    SerialQueue senderQueue{"test.quic.sender"};
    TestIdentity sender = TestIdentity::make("sender");
    FileKeychain keychain{home / "keychain"};
    testing::MemoryDefaults defaults;
    TrustStore store{TrustStore::Namespace::receiver(), keychain, defaults};
    std::shared_ptr<QUICReceiverContext> receiver;
    uint16_t port = 0;
    std::mutex mutex;
    bool collecting = true;
    std::vector<std::shared_ptr<quic::Stream>> controlStreams;
    std::map<TransportChannel, std::shared_ptr<quic::Stream>> mediaStreams;

    TLSSessionConfig configuration;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<QUICSenderDialer> dialer;
};

TEST_F(QUICSenderLoopbackTest, ThreePrefacedStreamsCarryFramesBothWays) {
    makeDialer();
    dial(port);
    awaitAllStreams();
    auto control = owner->readyList()[0];
    auto receiverControl = receiverStream(TransportChannel::control);
    auto receiverVideo = receiverStream(TransportChannel::video);

    sendFrame(*control, R"({"type":"hello"})");
    EXPECT_EQ(readFrame(*receiverControl), R"({"type":"hello"})");
    sendFrame(*receiverControl, R"({"type":"hello","transports":["tcp","quic"],"qv":1})");
    EXPECT_EQ(readFrame(*control), R"({"type":"hello","transports":["tcp","quic"],"qv":1})");
    senderQueue.sync([&] { dialer->markApplicationReady(); });

    const std::string up = patterned(200 * 1024, 'a');
    const std::string down = patterned(200 * 1024, 'z');
    std::shared_ptr<quic::Stream> video;
    senderQueue.sync([&] { video = dialer->session()->stream(TransportChannel::video); });
    for (int i = 0; i < 3; ++i) {
        sendFrame(*video, up);
        sendFrame(*control, up);
        sendFrame(*receiverControl, down);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(readFrame(*receiverVideo), up);
        EXPECT_EQ(readFrame(*receiverControl), up);
        EXPECT_EQ(readFrame(*control), down);
    }
    bool established = false;
    senderQueue.sync([&] { established = dialer->isQUICEstablished(); });
    EXPECT_TRUE(established);
    EXPECT_TRUE(owner->failureList().empty());
}

TEST_F(QUICSenderLoopbackTest, OneByteOnTheAudioStreamEndsTheSessionWithOneReport) {
    makeDialer();
    dial(port);
    awaitAllStreams();
    LogCapture capture;
    receiverStream(TransportChannel::audio)->send("x", false, nullptr);
    ASSERT_TRUE(eventually([&] { return !owner->failureList().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a wrong second report
    auto log = capture.take();
    auto failures = owner->failureList();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].failureClass, QUICFailureClass::protocolViolation);
    EXPECT_EQ(testing::occurrences(log, "quic: failure class="), 1u);
    auto line = log.substr(log.find("quic: failure class="));
    line = line.substr(0, line.find('\n'));
    EXPECT_TRUE(line.ends_with(" appError=protocolViolation(0x105)")) << line;
    EXPECT_NE(log.find("quic: closing with application error protocolViolation(0x105)"), std::string::npos);
    EXPECT_EQ(owner->live, nullptr);
}

TEST_F(QUICSenderLoopbackTest, AReceiverWithAnotherKeyGivesExactlyOneSecurityReport) {
    configuration.pinnedPeerSPKI = TestIdentity::make("someone else").spkiDer;
    makeDialer();
    dial(port);
    ASSERT_TRUE(eventually([&] { return !owner->failureList().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connection's own failure follows
    auto failures = owner->failureList();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].failureClass, QUICFailureClass::security);
    EXPECT_EQ(failures[0].detail, "receiver certificate does not match its pin");
    EXPECT_TRUE(owner->readyList().empty());
    EXPECT_EQ(receiver->groups()->liveCount(), 0u);
}

TEST_F(QUICSenderLoopbackTest, NoHelloWithinEightSecondsEndsTheDial) {
    ManualScheduler clock;
    // The connection's reports come from the network's threads and reach the dialer's queue (this clock)
    // through a hold on the dialer, which can outlast the test's own: however the test ends, it lets go
    // of the dialer and waits for every other hold to end before the clock goes.
    struct ReleaseDialerFirst {
        std::shared_ptr<QUICSenderDialer>& dialer;
        ~ReleaseDialerFirst() {
            std::weak_ptr<QUICSenderDialer> held = std::exchange(dialer, nullptr);
            EXPECT_TRUE(eventually([&] { return held.expired(); }));
        }
    } releaseDialerFirst{dialer};
    // A port that takes datagrams and never answers.
    int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

    makeDialer(&clock);
    ASSERT_TRUE(dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", ntohs(address.sin_port)), configuration));
    clock.advance(std::chrono::milliseconds(7999));
    EXPECT_TRUE(owner->failureList().empty()) << describe(owner->failureList());
    clock.advance(std::chrono::milliseconds(1));
    auto failures = owner->failureList();
    ASSERT_EQ(failures.size(), 1u) << describe(failures);
    EXPECT_EQ(failures[0].failureClass, QUICFailureClass::reachability);
    EXPECT_TRUE(failures[0].detail.ends_with("within 8s")) << failures[0].detail;
    ::close(silent);

    // Our receiver answers and proves its key, but the hello never comes: not a reachability problem.
    owner->locked([&] { owner->failures.clear(); return 0; });
    ASSERT_TRUE(dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", port), configuration));
    ASSERT_TRUE(eventually([&] {
        clock.drain();
        return owner->readyList().size() == 1;
    })) << describe(owner->failureList());
    clock.advance(std::chrono::seconds(8));
    failures = owner->failureList();
    ASSERT_EQ(failures.size(), 1u) << describe(failures);
    EXPECT_EQ(failures[0].failureClass, QUICFailureClass::indeterminate);
    EXPECT_EQ(failures[0].detail, "no authenticated application handshake within 8s");
}

// The session's side of the controller: keeps the live connection it is handed and what it is told.
class ControllerSession final : public SenderTransportDelegate {
public:
    std::optional<SenderTransport> transport() override {
        return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", 9001), TLSSessionConfig{}}};
    }
    std::vector<std::string> peerAddrs() override { return {}; }
    std::optional<std::string> lastHelloDevice() override { return std::nullopt; }
    NetworkTransportPreference networkPreference() override { return NetworkTransportPreference::quic; }
    std::shared_ptr<InputInjector> inputInjector() override { return nullptr; }
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection) override {
        std::lock_guard guard(mutex);
        control = connection;
    }
    void transportDidConnect() override {}
    void invalidateSession(const std::string&) override {}
    void handleConnectionLoss(const std::string&) override {}
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        std::lock_guard guard(mutex);
        failures.push_back(failure);
    }
    std::shared_ptr<SenderTransportConnection> liveControl() {
        std::lock_guard guard(mutex);
        return control;
    }

    std::mutex mutex;
    std::shared_ptr<SenderTransportConnection> control;
    std::vector<QUICTransportFailure> failures;
};

// Reads one length-prefixed frame from a connection as the session's receive loop does.
std::optional<std::string> readFrame(SenderTransportConnection& connection) {
    Arrival<std::optional<std::string>> frame;
    connection.receive(kFrameLengthSize, [&](Result<std::string> header) {
        if (!header) return frame.set(std::nullopt);
        uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header->data()));
        connection.receive(length, [&](Result<std::string> payload) {
            frame.set(payload ? std::optional<std::string>(std::move(*payload)) : std::nullopt);
        });
    });
    return frame.wait().value_or(std::nullopt);
}

TEST_F(QUICSenderLoopbackTest, TheTransportControllerCarriesTheSessionOverQUIC) {
    auto session = std::make_shared<ControllerSession>();
    auto controller = SenderTransportController::create(senderQueue, "Desk", {});
    controller->setDelegate(session);
    bool started = false;
    senderQueue.sync([&] {
        started = controller->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", port), configuration);
    });
    ASSERT_TRUE(started);
    ASSERT_TRUE(eventually([&] { return session->liveControl() != nullptr; }));
    for (auto channel : allTransportChannels)
        ASSERT_TRUE(eventually([&] { return receiverStream(channel) != nullptr; })) << toString(channel);
    auto control = session->liveControl();
    auto receiverControl = receiverStream(TransportChannel::control);
    auto receiverVideo = receiverStream(TransportChannel::video);

    std::optional<NetworkTransportProtocol> protocol;
    bool probingAllowed = true;
    senderQueue.sync([&] {
        protocol = controller->activeProtocol();
        probingAllowed = controller->isProbingAllowed();
    });
    EXPECT_EQ(protocol, NetworkTransportProtocol::quic);
    EXPECT_FALSE(probingAllowed);  // the device asked for QUIC
    auto path = control->currentPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->interfaceNames(), std::vector<std::string>{"lo"});
    EXPECT_TRUE(control->localEndpointText().value_or("").starts_with("127.0.0.1:"));
    EXPECT_TRUE(control->isViable());

    auto framed = [](const std::string& payload) {
        auto frame = makeLengthPrefixedFrame(payload);
        return std::string(frame->begin(), frame->end());
    };
    auto send = [&](TransportChannel channel, const std::string& payload) {
        std::promise<std::optional<std::string>> sent;
        bool handed = false;
        senderQueue.sync([&] {
            handed = controller->send(channel, framed(payload), [&](std::optional<std::string> error) { sent.set_value(error); });
        });
        EXPECT_TRUE(handed);
        if (handed) EXPECT_EQ(sent.get_future().get(), std::nullopt);
    };

    send(TransportChannel::control, R"({"type":"hello"})");
    EXPECT_EQ(readFrame(*receiverControl), R"({"type":"hello"})");
    sendFrame(*receiverControl, R"({"type":"hello","transports":["tcp","quic"],"qv":1})");
    EXPECT_EQ(readFrame(*control), R"({"type":"hello","transports":["tcp","quic"],"qv":1})");
    bool established = false;
    senderQueue.sync([&] {
        controller->markApplicationReady();
        established = controller->isQUICEstablished();
    });
    EXPECT_TRUE(established);

    const std::string up = patterned(200 * 1024, 'v');
    const std::string down = patterned(200 * 1024, 'd');
    for (int i = 0; i < 3; ++i) {
        send(TransportChannel::video, up);
        sendFrame(*receiverControl, down);
        EXPECT_EQ(readFrame(*receiverVideo), up);
        EXPECT_EQ(readFrame(*control), down);
    }

    senderQueue.sync([&] { controller->stop(); });
    EXPECT_TRUE(eventually([&] { return receiver->groups()->liveCount() == 0; }));
    std::lock_guard guard(session->mutex);
    EXPECT_TRUE(session->failures.empty());
}

// The receiver's frame pipeline reading our dialer's streams: a rule broken by the sender closes the
// connection with the pipeline's code, and the sender reads that code in the close.
class QUICReceiverPipelineLoopbackTest : public QUICSenderLoopbackTest {
protected:
    void startPipeline(bool admitted) {
        makeDialer();
        dial(port);
        awaitAllStreams();
        auto groups = receiver->groups()->snapshot();
        ASSERT_EQ(groups.size(), 1u);
        group = groups[0];
        ReceiverFramePipeline::OutputEffects effects;
        effects.mediaAdmitted = [admitted](int64_t) { return admitted; };
        pipeline = ReceiverFramePipeline::create(videoQueue, effects,
                                                 std::make_shared<FramePipelineSyncState>(videoQueue.now()));
        pipeline->reset(1);
        pipeline->start(MediaByteStream::overQuic(receiverStream(TransportChannel::control)), 1, {}, group);
        for (auto channel : {TransportChannel::video, TransportChannel::audio})
            pipeline->acceptMediaStream(MediaByteStream::overQuic(receiverStream(channel)), channel, 1, group);
        videoQueue.sync([] {});
    }
    std::shared_ptr<quic::Stream> senderStream(TransportChannel channel) {
        std::shared_ptr<quic::Stream> stream;
        senderQueue.sync([&] { stream = dialer->session()->stream(channel); });
        return stream;
    }
    // The sender's report of the connection's end.
    std::string senderFailure() {
        if (!eventually([&] { return !owner->failureList().empty(); })) return "no failure reported";
        auto failure = owner->failureList()[0];
        return failure.detail + (failure.error ? " " + failure.error->description : "");
    }

    SerialQueue videoQueue{"receiver.video"};
    std::shared_ptr<QUICReceiverGroup> group;
    std::shared_ptr<ReceiverFramePipeline> pipeline;
};

TEST_F(QUICReceiverPipelineLoopbackTest, AnOversizedControlFrameClosesWithProtocolViolation) {
    startPipeline(true);
    LogCapture capture;
    auto length = std::string{0x00, 0x10, 0x00, 0x01};  // 1,048,577
    senderStream(TransportChannel::control)->send(length + "{}", false, nullptr);
    // The code is the receiver's to log; the sender sees the connection end without it.
    auto failure = senderFailure();
    EXPECT_NE(failure.find("application code 0"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("application code 261"), std::string::npos) << failure;
    EXPECT_NE(capture.take().find("quic: receiver closing connection " + std::to_string(group->id()) +
                                  " — protocolViolation(0x105) (control frame length 1048577)"),
              std::string::npos);
    EXPECT_TRUE(group->isClosed());
}

TEST_F(QUICReceiverPipelineLoopbackTest, VideoBeforeAdmissionClosesWithSessionNotAdmitted) {
    startPipeline(false);
    LogCapture capture;
    sendFrame(*senderStream(TransportChannel::video), std::string("{\"cap\":1}\0\0\0\1\x65\x88", 14));
    auto failure = senderFailure();
    EXPECT_NE(failure.find("application code 0"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("application code 260"), std::string::npos) << failure;
    EXPECT_NE(capture.take().find("appError=sessionNotAdmitted(0x104)"), std::string::npos);
}

}  // namespace
}  // namespace velkora
