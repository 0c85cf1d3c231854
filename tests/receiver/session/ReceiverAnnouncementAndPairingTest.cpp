#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "pairing/flow/PairingStacks.h"
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/LoopbackTcp.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

// A receiver that announces itself and pairs on loopback ports of its own; its owner answers on `promptMain`.
struct AnnouncingReceiver {
    ReceiverHarness h;
    ManualScheduler promptMain;
    std::shared_ptr<PairingPromptModel> prompt = PairingPromptModel::make(promptMain);
    std::shared_ptr<StreamReceiver> receiver;

    explicit AnnouncingReceiver(std::shared_ptr<ServiceAdvertiser> advertiser = nullptr) {
        prompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        auto services = h.services();
        services.advertiser = std::move(advertiser);
        services.pairingPrompt = prompt;
        services.pairingListenAt = {"127.0.0.1", 0};
        auto settings = h.settings();
        settings.advertisedName = "Desk Display";
        receiver = StreamReceiver::make(settings, services);
    }
    ~AnnouncingReceiver() {
        bool stopped = false;
        receiver->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
    }
    bool started() {
        receiver->start();
        return h.runUntil([&] {
            return receiver->mediaListeners().tlsListening() && receiver->pairingListener().listening() &&
                   receiver->helloState()->quicAvailable();
        });
    }
    void pump() {
        h.queue->drain();
        h.main.drain();
        promptMain.drain();
    }
};

TEST(ReceiverAnnouncement, ThreeServicesCarryTheRecordsAndARenameChangesThemAll) {
    TempHome outer;
    PrivateAvahi avahi(outer / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    AnnouncingReceiver r(makeAvahiServiceAdvertiser());
    ASSERT_TRUE(r.started());
    const std::string id = "\"id=" + r.h.settings().installID + "\"";

    std::string media = PrivateAvahi::resolvedRecord("_brindlemoss._tcp", "Desk\\032Display");
    ASSERT_FALSE(media.empty()) << PrivateAvahi::browse("_brindlemoss._tcp");
    EXPECT_NE(media.find(";" + std::to_string(r.receiver->mediaListeners().tlsPort()) + ";"), std::string::npos) << media;
    EXPECT_NE(media.find(id), std::string::npos) << media;
    EXPECT_NE(media.find("\"pv=23\""), std::string::npos) << media;
    EXPECT_EQ(media.find("\"cr="), std::string::npos) << media;

    std::string pairing = PrivateAvahi::resolvedRecord("_ferrowinkle-pair._tcp", "Desk\\032Display");
    ASSERT_FALSE(pairing.empty());
    EXPECT_NE(pairing.find(";" + std::to_string(r.receiver->pairingListener().port()) + ";"), std::string::npos) << pairing;
    EXPECT_NE(pairing.find(id), std::string::npos) << pairing;
    EXPECT_NE(pairing.find("\"pv=23\""), std::string::npos) << pairing;
    EXPECT_NE(pairing.find("\"pp=13\""), std::string::npos) << pairing;

    std::string quic = PrivateAvahi::resolvedRecord("_droxdisp-q._udp", "Desk\\032Display");
    ASSERT_FALSE(quic.empty());
    EXPECT_NE(quic.find("\"qv=1\""), std::string::npos) << quic;

    LogCapture capture;
    r.receiver->setAdvertisedName("  Wall Display \n");
    r.h.runUntil([&] { return r.receiver->advertisedName() == "Wall Display"; });
    for (const char* type : {"_brindlemoss._tcp", "_ferrowinkle-pair._tcp", "_droxdisp-q._udp"})
        EXPECT_FALSE(PrivateAvahi::resolvedRecord(type, "Wall\\032Display").empty()) << type;
    EXPECT_NE(capture.take().find("re-advertising as \"Wall Display\""), std::string::npos);

    // A manual connect request adds a one-time token; revoking the sender takes it back.
    r.receiver->requestManualConnect("sender-P");
    r.pump();
    std::string record;
    for (int i = 0; i < 10 && record.find("\"cr=") == std::string::npos; ++i)
        record = PrivateAvahi::resolvedRecord("_brindlemoss._tcp", "Wall\\032Display");
    const auto at = record.find("\"cr=");
    ASSERT_NE(at, std::string::npos) << record;
    EXPECT_EQ(record.find('"', at + 1) - at - 4, 36u) << "a UUID: " << record;
    LogCapture withdrawn;
    r.receiver->senderRevoked("sender-P", true);
    r.pump();
    for (int i = 0; i < 10 && record.find("\"cr=") != std::string::npos; ++i)
        record = PrivateAvahi::resolvedRecord("_brindlemoss._tcp", "Wall\\032Display");
    EXPECT_EQ(record.find("\"cr="), std::string::npos) << record;
    EXPECT_NE(withdrawn.take().find("connectDebug: connect request withdrawn peer=sender-P"), std::string::npos);
}

// One TCP connection on 127.0.0.1 passed on to `target`: the server's bytes go through at once, the client's
// until the server has first answered; the client's later bytes wait for `release`. A TLS handshake through
// it stays unfinished on the server's side until then. An end on either side closes both.
class HandshakeHold {
public:
    explicit HandshakeHold(uint16_t target) : target_(target) {
        std::tie(listener_, port_) = loopbackListener(1);
        thread_ = std::thread([this] { run(); });
    }
    ~HandshakeHold() {
        stop_ = true;
        thread_.join();
        for (int fd : {listener_, client_, server_})
            if (fd >= 0) ::close(fd);
    }
    uint16_t port() const { return port_; }
    void release() { released_ = true; }

private:
    static bool pass(int from, int to) {
        char bytes[16384];
        const ssize_t got = ::read(from, bytes, sizeof bytes);
        for (ssize_t sent = 0; got > 0 && sent < got;) {
            const ssize_t wrote = ::write(to, bytes + sent, size_t(got - sent));
            if (wrote <= 0) return false;
            sent += wrote;
        }
        return got > 0;
    }
    void run() {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&waiting, 1, 20) == 0) {}
        if (stop_ || (client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) < 0) return;
        if ((server_ = tcpToLoopback(target_)) < 0) return;
        bool answered = false;
        while (!stop_) {
            pollfd ends[2] = {{client_, short(!answered || released_ ? POLLIN : 0), 0}, {server_, POLLIN, 0}};
            if (::poll(ends, 2, 20) <= 0) continue;
            if (ends[1].revents) {
                if (!pass(server_, client_)) break;
                answered = true;
            }
            if (ends[0].revents && !pass(client_, server_)) break;
        }
        ::shutdown(client_, SHUT_RDWR);
        ::shutdown(server_, SHUT_RDWR);
    }

    const uint16_t target_;
    int listener_ = -1, client_ = -1, server_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> released_{false}, stop_{false};
    std::thread thread_;
};

TEST(ReceiverPairing, ASenderPairsOn9002AndItsPinnedConnectionThenGetsTheHello) {
    AnnouncingReceiver r;
    ASSERT_TRUE(r.started());
    ManualScheduler senderQueue;
    PairingStack sender{r.h.home / "sender", TrustStore::Namespace::sender(), "Studio", senderQueue};

    LogCapture capture;
    auto outcome = sender.pairWith(r.receiver->pairingListener().port());
    pumpPairing([&] { r.pump(); senderQueue.drain(); }, *r.prompt,
                [&] { return outcome->done() && r.h.trust.pin(sender.deviceID).has_value(); });
    const std::string out = capture.take();
    ASSERT_TRUE(outcome->succeeded()) << out;
    EXPECT_NE(out.find("pairDebug: onPending peerID="), std::string::npos);
    EXPECT_NE(out.find("pairDebug: pairing finished success=true"), std::string::npos) << out;
    EXPECT_FALSE(r.receiver->pairingInProgress()->get()) << "media connections are welcome again";
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().pairingSuccessCount == 1; }));

    // The sender's pinned TLS connection, with the identity and pin it paired with.
    const auto receiverKey = sender.store.pin(r.h.settings().installID);
    ASSERT_TRUE(receiverKey.has_value());
    SerialQueue dialQueue("test.sender.dial");
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->mediaListeners().tlsListening(); }));
    auto connection = pinnedConnectionTo(dialQueue, sender.store.identity(), *receiverKey, r.receiver->mediaListeners().tlsPort());
    ASSERT_TRUE(connection);
    std::promise<std::optional<std::string>> frame;
    connection->setStateHandler([&](TlsConnection::State state, const auto&) {
        if (state != TlsConnection::State::ready) return;
        connection->receive(4, [&](Result<std::string> head) {
            if (!head.ok()) return frame.set_value(std::nullopt);
            connection->receive(readFrameLength(reinterpret_cast<const uint8_t*>(head->data())),
                                [&](Result<std::string> body) { frame.set_value(body.ok() ? std::optional(*body) : std::nullopt); });
        });
    });
    connection->start();
    auto future = frame.get_future();
    ASSERT_TRUE(r.h.runUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto hello = future.get();
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(nlohmann::json::parse(*hello)["type"], "hello");
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().authenticatedPeerID.has_value(); }));
    EXPECT_EQ(r.receiver->published().authenticatedPeerID, sender.deviceID);
    connection->cancel();
    dialQueue.sync([] {});
}

// A pairing that ends while a paired sender's TLS handshake is under way leaves the listeners as they are:
// the handshake finishes and the sender gets its hello. (A sender dials the moment its own pairing ends,
// when the receiver may not have ended its side yet.)
TEST(ReceiverPairing, AHandshakeUnderWayWhenAPairingEndsIsAnsweredWithTheHello) {
    AnnouncingReceiver r;
    ASSERT_TRUE(r.started());
    SenderSide paired;
    ASSERT_TRUE(r.h.trust.setPin("sender-A", keyOf(paired.identity), "Atelier", false));
    HandshakeHold hold(r.receiver->mediaListeners().tlsPort());
    ASSERT_NE(hold.port(), 0);
    // The client's side of TLS 1.3 is done once it has sent its last flight, which the hold keeps back.
    ASSERT_EQ(paired.dial(hold.port(), keyOf(r.h.trust.identity())), TlsConnection::State::ready);

    ManualScheduler senderQueue;
    PairingStack pairing{r.h.home / "sender", TrustStore::Namespace::sender(), "Studio", senderQueue};
    auto outcome = pairing.pairWith(r.receiver->pairingListener().port());
    pumpPairing([&] { r.pump(); senderQueue.drain(); }, *r.prompt, [&] { return outcome->done(); });
    ASSERT_TRUE(outcome->succeeded());
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().pairingSuccessCount == 1; }));

    hold.release();
    auto hello = paired.nextFrame();
    ASSERT_TRUE(r.h.runUntil([&] { return hello.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(hello.get().value_or(nlohmann::json())["type"], "hello") << "the handshake was cut";
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().authenticatedPeerID.has_value(); }));
    EXPECT_EQ(r.receiver->published().authenticatedPeerID, "sender-A");
    paired.connection->cancel();
    paired.queue.sync([] {});
}

}  // namespace
}  // namespace velkora::testing
