// The receiver's QUIC listener over real QUIC on loopback: our own pinned dialer, a foreign client and a
// flood of clients without certificates.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "quic/Await.h"
#include "quic/QuicDialer.h"
#include "quic/TestIdentity.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/QuicUdpRelays.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "pairing/trust/TrustStore.h"
#include "pairing/identity/KeychainStore.h"
#include "transport/quic/QUICReceiverContext.h"
#include "transport/framing/StreamPreface.h"

namespace velkora {
namespace {

using testing::Arrival;
using testing::eventually;
using testing::LogCapture;
using testing::QuicUdpRelays;
using testing::TestIdentity;

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

std::string prefaceOf(TransportChannel channel) {
    auto bytes = makeStreamPreface(channel);
    return std::string(bytes.begin(), bytes.end());
}

// A sender of our own: dials the receiver, accepting only the receiver's key. What the connection reports
// lands in shared state, so that late reports after the dialer is gone find somewhere to go.
struct Dialer {
    struct Reports {
        Arrival<bool> ready;
        Arrival<bool> ended;
        Arrival<std::string> why;  // how it ended
    };
    Dialer(SerialQueue& queue, const TestIdentity* own, const std::string& receiverSpki, uint16_t port,
           std::string host = "127.0.0.1") {
        quic::DialSettings settings;
        if (own) {
            settings.tls.certificatePem = own->certificatePem;
            settings.tls.privateKeyPem = own->privateKeyPem;
        }
        settings.tls.alpn = kQUICApplicationProtocol;
        settings.tls.acceptPeer = [receiverSpki](std::string_view leaf) {
            return quicPeerIsPinned(leaf, {receiverSpki});
        };
        settings.host = std::move(host);
        settings.port = port;
        connection = quic::dial(queue, std::move(settings));
        connection->setStateHandler([reports = reports](quic::ConnectionState state, const std::optional<Error>& error) {
            if (state == quic::ConnectionState::ready) reports->ready.set(true);
            if (state == quic::ConnectionState::failed || state == quic::ConnectionState::cancelled) {
                reports->why.set(error ? error->message : std::string(quic::nameOf(state)));
                reports->ready.set(false);
                reports->ended.set(true);
            }
        });
        connection->start();
    }
    ~Dialer() { connection->cancel(); }
    std::shared_ptr<quic::Stream> open(const std::string& firstBytes, bool finish = false) {
        auto stream = connection->openStream();
        stream->start();
        stream->send(firstBytes, finish, nullptr);
        streams.push_back(stream);
        return stream;
    }
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    Arrival<bool>& ready = reports->ready;
    Arrival<bool>& ended = reports->ended;
    std::shared_ptr<quic::Connection> connection;
    std::vector<std::shared_ptr<quic::Stream>> streams;
};

class QUICReceiverListenerTest : public ::testing::Test {
protected:
    void startListener(Scheduler* timers = nullptr) {
        QUICReceiverDependencies deps;
        deps.identity = [this] { return store.identity(); };
        deps.pinnedKeys = [this] { return store.pinnedKeys(); };
        deps.port = 0;
        deps.scheduler = timers;
        context = std::make_shared<QUICReceiverContext>(std::move(deps));
        QUICReceiverStart start;
        start.queue = &queue;
        start.pairingInProgress = std::make_shared<LockBox<bool>>(false);
        start.deviceIdentifier = "receiver-1";
        start.protocolVersion = 7;
        start.onControlStream = [this](std::shared_ptr<quic::Stream> stream) {
            std::lock_guard guard(mutex);
            controlStreams.push_back(stream);
        };
        start.onMediaReady = [this](std::shared_ptr<QUICReceiverGroup> group) {
            std::lock_guard guard(mutex);
            mediaGroups.push_back(group);
        };
        context->start(std::move(start));
        ASSERT_TRUE(eventually([&] { return context->isListening(); }));
        port = context->current()->port();
    }
    size_t controlCount() {
        std::lock_guard guard(mutex);
        return controlStreams.size();
    }
    size_t parkedMedia() {
        std::lock_guard guard(mutex);
        size_t count = 0;
        std::set<QUICReceiverGroup*> seen;
        for (auto& group : mediaGroups)
            if (seen.insert(group.get()).second) count += group->takePendingMedia().size() + taken[group.get()];
        for (auto& group : mediaGroups) taken[group.get()] = 0;
        return count;
    }
    // Waits until `dialer` is connected with its key pinned.
    void pinAndConnect(Dialer& dialer) { ASSERT_EQ(dialer.ready.wait(), true); }

    void TearDown() override {
        if (context) context->stop(true);
    }

    testing::TempHome home;
    SerialQueue queue{"test.quic.receiver"};
    TestIdentity sender = TestIdentity::make("sender");
    // The receiver role's trust store on files in the temporary home: the identity loads from it.
    FileKeychain keychain{home / "keychain"};
    testing::MemoryDefaults defaults;
    TrustStore store{TrustStore::Namespace::receiver(), keychain, defaults};
    std::string receiverKey = store.ownSPKI().value_or("");
    void pairSender() { ASSERT_TRUE(store.setPin("sender-peer", sender.spkiDer, "Sender", false)); }
    std::shared_ptr<QUICReceiverContext> context;
    uint16_t port = 0;
    std::mutex mutex;
    std::vector<std::shared_ptr<quic::Stream>> controlStreams;
    std::vector<std::shared_ptr<QUICReceiverGroup>> mediaGroups;
    std::map<QUICReceiverGroup*, size_t> taken;
};

TEST_F(QUICReceiverListenerTest, PinnedDialerIsServedAndAPairingTakesEffectWithoutRestart) {
    startListener();
    auto listener = context->current();
    {
        LogCapture capture;
        Dialer unpinned(queue, &sender, receiverKey, port);
        EXPECT_EQ(unpinned.ready.wait(), false);
        EXPECT_NE(capture.take().find("SECURITY: QUIC peer key is not pinned"), std::string::npos);
        EXPECT_EQ(context->groups()->liveCount(), 0u);
    }
    pairSender();
    Dialer dialer(queue, &sender, receiverKey, port);
    ASSERT_EQ(dialer.ready.wait(), true);
    EXPECT_EQ(context->current(), listener);
    dialer.open(prefaceOf(TransportChannel::control));
    dialer.open(prefaceOf(TransportChannel::video));
    dialer.open(prefaceOf(TransportChannel::audio));
    ASSERT_TRUE(eventually([&] { return controlCount() == 1; }));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(mutex);
        return mediaGroups.size() == 2;
    }));
    auto media = mediaGroups[0]->takePendingMedia();
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].channel, TransportChannel::video);
    EXPECT_EQ(media[1].channel, TransportChannel::audio);
    EXPECT_EQ(mediaGroups[0]->control(), controlStreams[0]);

    // The handed-on control stream carries what the sender writes after the preface.
    Arrival<std::string> hello;
    controlStreams[0]->receive(5, 5, [&](std::string data, bool, std::optional<Error>) { hello.set(data); });
    dialer.streams[0]->send("hello", false, nullptr);
    EXPECT_EQ(hello.wait(), "hello");
}

TEST_F(QUICReceiverListenerTest, AFifthLiveConnectionIsRefused) {
    startListener();
    pairSender();
    std::vector<std::unique_ptr<Dialer>> live;
    for (int i = 0; i < 4; ++i) {
        live.push_back(std::make_unique<Dialer>(queue, &sender, receiverKey, port));
        ASSERT_EQ(live.back()->ready.wait(), true);
    }
    ASSERT_TRUE(eventually([&] { return context->groups()->liveCount() == 4; }));
    LogCapture capture;
    Dialer fifth(queue, &sender, receiverKey, port);
    EXPECT_EQ(fifth.ended.wait(), true);
    EXPECT_NE(capture.take().find("quicListener: refused a connection — 4 already live"), std::string::npos);
    EXPECT_EQ(context->groups()->liveCount(), 4u);
    for (auto& dialer : live) EXPECT_FALSE(dialer->ended.arrived());
}

TEST_F(QUICReceiverListenerTest, StreamRuleBreaksEndTheConnectionWithTheirCode) {
    startListener();
    pairSender();
    struct Case {
        const char* name;
        std::function<void(Dialer&)> send;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"second video stream",
         [](Dialer& d) {
             d.open(prefaceOf(TransportChannel::control));
             d.open(prefaceOf(TransportChannel::video));
             d.open(prefaceOf(TransportChannel::video));
         },
         "appError=duplicateChannel(0x102)"},
        {"seven preface bytes then the end of the stream",
         [](Dialer& d) { d.open(prefaceOf(TransportChannel::control).substr(0, 7), true); },
         "appError=invalidStreamPreface(0x100)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        Dialer dialer(queue, &sender, receiverKey, port);
        ASSERT_EQ(dialer.ready.wait(), true);
        c.send(dialer);
        EXPECT_EQ(dialer.ended.wait(), true);
        ASSERT_TRUE(eventually([&] { return context->groups()->liveCount() == 0; }));
        EXPECT_NE(capture.take().find(c.expected), std::string::npos);
    }
}

TEST_F(QUICReceiverListenerTest, NoControlStreamWithinTheDeadlineIsAViolation) {
    testing::ManualScheduler timers;
    startListener(&timers);
    pairSender();
    LogCapture capture;
    Dialer dialer(queue, &sender, receiverKey, port);
    ASSERT_EQ(dialer.ready.wait(), true);
    dialer.open(prefaceOf(TransportChannel::video));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(mutex);
        return !mediaGroups.empty();
    }));
    timers.advance(std::chrono::milliseconds(9999));
    EXPECT_EQ(context->groups()->liveCount(), 1u);
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(dialer.ended.wait(), true);
    std::string logged = capture.take();
    EXPECT_NE(logged.find(" presented no Control stream in time — closing"), std::string::npos);
    EXPECT_NE(logged.find("appError=protocolViolation(0x105)"), std::string::npos);
}

TEST_F(QUICReceiverListenerTest, AForeignClientIsRefusedAndTheListenerStaysUp) {
    startListener();
    pairSender();
    // Debian's ngtcp2 example client: another application protocol and no certificate.
    std::string command = "timeout 15 gtlsclient --exit-on-first-stream-close --timeout=5s 127.0.0.1 " +
                          std::to_string(port) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << "gtlsclient (package ngtcp2-client) must be installed";
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    ASSERT_NE(WEXITSTATUS(status), 127) << output;  // the client ran
    ASSERT_NE(WEXITSTATUS(status), 124) << "gtlsclient was not refused within its time: " << output;
    // Refused in the handshake: our end closed it with a TLS alert (a CRYPTO_ERROR close).
    EXPECT_NE(output.find("CONNECTION_CLOSE(0x1c) error_code=CRYPTO_ERROR"), std::string::npos) << output;
    EXPECT_EQ(context->groups()->liveCount(), 0u);
    EXPECT_TRUE(context->isListening());

    Dialer dialer(queue, &sender, receiverKey, port);
    EXPECT_EQ(dialer.ready.wait(), true);
}

TEST_F(QUICReceiverListenerTest, AFloodWithoutCertificatesLeavesTheListenerServing) {
    startListener();
    pairSender();
    // The dialers are other machines: their work must not run on the listener's queue.
    SerialQueue dialQueue{"test.quic.flood"};
    {
        // Warm up once so that lazily opened descriptors (log file, resolver) are counted before.
        Dialer warmup(dialQueue, nullptr, receiverKey, port);
        EXPECT_EQ(warmup.ended.wait(), true);
    }
    size_t before = openDescriptors();
    std::vector<std::unique_ptr<Dialer>> flood;
    for (int i = 0; i < 200; ++i) flood.push_back(std::make_unique<Dialer>(dialQueue, nullptr, receiverKey, port));
    for (auto& dialer : flood) EXPECT_EQ(dialer->ended.wait(std::chrono::seconds(30)), true);
    EXPECT_EQ(context->groups()->liveCount(), 0u);
    flood.clear();
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= before; })) << openDescriptors() << " > " << before;

    Dialer dialer(dialQueue, &sender, receiverKey, port);
    EXPECT_EQ(dialer.ready.wait(), true) << dialer.reports->why.wait(std::chrono::seconds(0)).value_or("");
    EXPECT_TRUE(eventually([&] { return context->groups()->liveCount() == 1; }));
}

// A UDP socket on loopback of the test's own (127.0.0.1 unless told another 127/8 address), for
// datagrams in and out by hand.
struct RawUdp {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    explicit RawUdp(uint32_t address = INADDR_LOOPBACK) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(address);
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        timeval wait{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawUdp() { ::close(fd); }
    uint16_t port() const {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        return ntohs(bound.sin_port);
    }
    void sendTo(uint16_t to, const std::string& bytes) const {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(to);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&where), sizeof where);
    }
    // The next datagram and its source port, or none within two seconds.
    std::optional<std::pair<std::string, uint16_t>> receive() const {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) return std::nullopt;
        return std::make_pair(std::string(buffer, size_t(n)), ntohs(from.sin_port));
    }
};

bool isRetry(const std::string& datagram) { return testing::isQuicRetry(datagram.data(), datagram.size()); }

TEST_F(QUICReceiverListenerTest, InitialsFromAddressesThatNeverAnswerTakeAtMostHalfTheHandshakeSlots) {
    startListener();
    pairSender();
    SerialQueue dialQueue{"test.quic.forged"};
    // First Initials of 40 distinct dials, caught on a socket of ours instead of the listener's.
    RawUdp catcher;
    std::map<uint16_t, std::string> initials;
    {
        std::vector<std::unique_ptr<Dialer>> dialers;
        for (int i = 0; i < 40; ++i) dialers.push_back(std::make_unique<Dialer>(dialQueue, nullptr, receiverKey, catcher.port()));
        while (initials.size() < 40) {
            auto datagram = catcher.receive();
            ASSERT_TRUE(datagram) << initials.size();
            initials.emplace(datagram->second, datagram->first);
        }
    }
    // Each is replayed to the listener from an address of its own that never answers: the first 16 take
    // a slot, every later one gets a Retry instead (which a forger never sees at the address it claimed).
    std::vector<std::unique_ptr<RawUdp>> forgers;
    int retries = 0, others = 0;
    for (const auto& [from, initial] : initials) {
        forgers.push_back(std::make_unique<RawUdp>(INADDR_LOOPBACK + 1 + uint32_t(forgers.size())));
        forgers.back()->sendTo(port, initial);
        auto answer = forgers.back()->receive();
        ASSERT_TRUE(answer) << "every Initial gets an answer: a handshake or a Retry";
        (isRetry(answer->first) ? retries : others)++;
    }
    // Handshakes start while no more than half of the 32 slots are taken.
    EXPECT_EQ(others, 17);
    EXPECT_EQ(retries, 40 - others);

    // A paired sender at a real address goes through the Retry and is served.
    Dialer dialer(dialQueue, &sender, receiverKey, port);
    EXPECT_EQ(dialer.ready.wait(), true) << dialer.reports->why.wait(std::chrono::seconds(0)).value_or("");
    EXPECT_TRUE(eventually([&] { return context->groups()->liveCount() == 1; }));
}

std::string loopbackText(uint32_t address) {
    in_addr raw{htonl(address)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &raw, text, sizeof text);
}

TEST_F(QUICReceiverListenerTest, ClientsThatAnswerRetriesAndGoSilentCannotKeepAValidatedPinnedDialOut) {
    startListener();
    pairSender();
    SerialQueue dialQueue{"test.quic.retrying"};
    QuicUdpRelays relays(port);
    // Three addresses of the attacker's, sixteen clients each: every client answers the Retry it gets and
    // then goes silent, so that each proven handshake would hold its slot until its 10 s deadline.
    std::vector<std::unique_ptr<Dialer>> flood;
    for (uint32_t address = INADDR_LOOPBACK + 2; address <= INADDR_LOOPBACK + 4; ++address) {
        for (int i = 0; i < 16; ++i) {
            uint16_t relay = relays.add(address, QuicUdpRelays::Mode::silentAfterRetry);
            ASSERT_NE(relay, 0);
            flood.push_back(std::make_unique<Dialer>(dialQueue, nullptr, receiverKey, relay, loopbackText(address)));
        }
    }
    ASSERT_TRUE(eventually([&] { return relays.answeredRetries() >= 8; })) << relays.answeredRetries();

    // The paired sender, from an address of its own, must prove its address too and then gets a slot.
    const uint16_t own = relays.add(INADDR_LOOPBACK + 5, QuicUdpRelays::Mode::transparent);
    Dialer dialer(dialQueue, &sender, receiverKey, own, loopbackText(INADDR_LOOPBACK + 5));
    // Well inside the flood's 10 s: a dial that gets in only once the silent handshakes expired fails here.
    EXPECT_EQ(dialer.ready.wait(std::chrono::seconds(5)), true)
        << dialer.reports->why.wait(std::chrono::seconds(0)).value_or("");
    EXPECT_TRUE(relays.sawRetry(own)) << "the dial went through a Retry";
    EXPECT_TRUE(eventually([&] { return context->groups()->liveCount() == 1; }));
}

}  // namespace
}  // namespace velkora
