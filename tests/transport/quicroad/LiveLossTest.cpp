// A live session whose receiver drops the connection: the program's sender redials within its grace,
// keeping its capture, and the receiver decodes the screen again; the session is never reported gone. A
// QUIC session dropped a few seconds after the hello comes back over TLS on TCP and keeps QUIC off that
// receiver for the rest of the session and for ten minutes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "QUICRoadFixture.h"
#include "transport/policy/QUICCooldownStore.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// A loopback port free for both TCP and UDP right now: the receiver listens for TLS and QUIC on the same
// number, as the sender dials one endpoint with either protocol.
uint16_t freeTcpAndUdpPort() {
    for (int tries = 0; tries < 20; ++tries) {
        int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        uint16_t port = 0;
        if (::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
            int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const bool both = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(udp);
            if (!both) port = 0;
        }
        ::close(tcp);
        if (port != 0) return port;
    }
    return 0;
}

class LiveLoss : public QUICRoad {
protected:
    // The receiver listens for TLS and QUIC on the same port number.
    void SetUp() override {
        QUICRoad::SetUp();
        // Another process may take the port between the probe and the listen: then try another.
        for (int tries = 0; tries < 5 && !listensOnBoth(); ++tries) {
            receiver.stop();
            port = freeTcpAndUdpPort();
            ASSERT_NE(port, 0);
            receiver.listenPort = receiver.quicListenPort = port;
            receiver.start();
        }
        ASSERT_TRUE(listensOnBoth());
    }
    // The cooldown outlives the session by design; later tests of this process dial QUIC afresh.
    void TearDown() override { QUICCooldownStore::shared().clearCooldowns(kPeer); }
    bool listensOnBoth() {
        if (!receiver.role || port == 0 || receiver.port() != port) return false;
        return onReceiverQueue([&] { return receiver.receiver().mediaListeners().quicPort(); }) == port;
    }

    // The receiver drops the connection that carries the session; answers it.
    std::shared_ptr<ReceiverSessionLink> dropConnection() {
        return onReceiverQueue([&] {
            auto link = receiver.receiver().pipeline().connection();
            if (link) link->cancel();
            return link;
        });
    }
    // A square painted now reaches the receiver, over a connection other than `old`.
    bool decodesANewSquareAfter(const std::shared_ptr<ReceiverSessionLink>& old) {
        painter.fill(300, 300, 32, 32, kRed);
        return sender.pump([&] { return receiverShowsRedAt(316, 316); }) && onReceiverQueue([&] {
            auto link = receiver.receiver().pipeline().connection();
            return link && link != old;
        });
    }
    // The session's protocol now: QUIC when the receiver's connection is a QUIC one.
    bool onQUIC() {
        return onReceiverQueue([&] {
            auto link = receiver.receiver().pipeline().connection();
            return link && link->isQUIC();
        });
    }

    uint16_t port = 0;
};

TEST_F(LiveLoss, AQUICSessionDroppedSoonAfterItsHelloComesBackOverTLSForTheRestOfTheSession) {
    painter.fill(200, 100, 64, 64, kRed);
    sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), 1);
    sender.build();
    LogWatch log;
    auto session = sender.connect(port);
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" route=tcp protocol=quic preference=auto")) << log.since();
    ASSERT_TRUE(sender.pump([&] { return session->authenticated; })) << log.since();
    const auto hello = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender.pump([&] { return receiverShowsRedAt(232, 132); })) << log.since();

    // About five seconds after the hello the receiver drops the QUIC connection.
    sender.pump([&] { return std::chrono::steady_clock::now() - hello >= 5s; });
    ASSERT_TRUE(onQUIC());
    auto first = dropConnection();

    const std::string died = "quic: live session to receiver-1 died ";
    const std::string rest = "s after hello \u2014 secure TCP for the rest of this session (QUIC cooldown 10min)";
    ASSERT_TRUE(log.waitFor(rest)) << log.since();
    const std::string text = log.since();
    const size_t at = text.find(died);
    ASSERT_NE(at, std::string::npos) << text;
    const double age = std::strtod(text.c_str() + at + died.size(), nullptr);
    EXPECT_GE(age, 4.5) << text.substr(at, 160);
    EXPECT_LT(age, 20.0) << text.substr(at, 160);
    EXPECT_NE(text.find("connectDebug: lost peer="), std::string::npos) << text;
    EXPECT_TRUE(QUICCooldownStore::shared().isCoolingDown(kPeer, true, ContinuousClock::now() + 590s))
        << "QUIC stays off this receiver's route for ten minutes";

    // The redial goes over TLS on TCP, and the receiver decodes the screen again from the same capture.
    ASSERT_TRUE(log.waitFor("connectDebug: protocol=tcp peer=receiver-1")) << log.since();
    EXPECT_TRUE(decodesANewSquareAfter(first)) << log.since();
    EXPECT_FALSE(onQUIC());
    EXPECT_FALSE(session->failed) << session->status;
    const std::string after = log.since().substr(at);
    EXPECT_EQ(after.find("capture started:"), std::string::npos) << "the capture is kept\n" << after;
    EXPECT_EQ(after.find("quic: dialing"), std::string::npos) << "no QUIC for the rest of the session\n" << after;
}

TEST_F(LiveLoss, ASessionThatAsksForQUICRedialsOverQUIC) {
    painter.fill(200, 100, 64, 64, kRed);
    sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), 1);
    sender.defaults.setString(kTransportPreferencePrefix + std::string(kPeer), "quic");
    sender.build();
    LogWatch log;
    auto session = sender.connect(port);
    ASSERT_TRUE(session);
    ASSERT_TRUE(sender.pump([&] { return receiverShowsRedAt(232, 132); })) << log.since();
    ASSERT_TRUE(onQUIC());
    auto first = dropConnection();
    ASSERT_TRUE(log.waitFor("connectDebug: lost peer=receiver-1 reason=transportDropped")) << log.since();
    const size_t at = log.since().find("connectDebug: lost peer=receiver-1 reason=transportDropped");
    EXPECT_TRUE(decodesANewSquareAfter(first)) << log.since();
    EXPECT_TRUE(onQUIC());
    const std::string after = log.since().substr(at);
    EXPECT_NE(after.find("route=tcp protocol=quic preference=quic"), std::string::npos) << after;
    EXPECT_EQ(after.find("protocol=tcp"), std::string::npos) << after;
    EXPECT_FALSE(session->failed) << session->status;
}

TEST_F(LiveLoss, ATLSSessionResetByItsReceiverRedialsKeepingItsCapture) {
    painter.fill(200, 100, 64, 64, kRed);
    sender.build();
    LogWatch log;
    auto session = sender.connect(port);
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" route=tcp protocol=tcp preference=auto")) << log.since();
    ASSERT_TRUE(sender.pump([&] { return receiverShowsRedAt(232, 132); })) << log.since();

    auto first = dropConnection();
    ASSERT_TRUE(first);
    ASSERT_TRUE(log.waitFor("connectDebug: lost peer=receiver-1 reason=transportDropped")) << log.since();
    const size_t at = log.since().find("connectDebug: lost peer=receiver-1 reason=transportDropped");
    ASSERT_TRUE(log.waitFor("connectDebug: protocol=tcp peer=receiver-1")) << log.since();
    EXPECT_TRUE(decodesANewSquareAfter(first)) << log.since();
    EXPECT_FALSE(session->failed) << session->status;
    const std::string after = log.since().substr(at);
    EXPECT_EQ(after.find("capture started:"), std::string::npos) << "the capture is kept\n" << after;
    EXPECT_EQ(after.find("quic: live session"), std::string::npos) << after;
}

}  // namespace
}  // namespace velkora::testing
