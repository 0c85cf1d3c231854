// The receiver asking a paired sender to dial it: a knock on a pinned TLS server the test starts in the
// sender's place on loopback.
#include <gtest/gtest.h>

#include <future>

#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/reconnect/ReceiverConnectRequestSender.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {
namespace {

using Kind = RemoteKnockResult::Kind;

// The sender's connect-request port: pinned TLS 1.3 that accepts the receiver's key, reads what
// arrives (up to one manual request) and closes.
struct KnockServer {
    SerialQueue queue{"test.knock.server"};
    std::shared_ptr<const TlsIdentity> identity;
    std::shared_ptr<TlsListener> listener;
    std::shared_ptr<std::promise<std::string>> received = std::make_shared<std::promise<std::string>>();

    KnockServer(std::shared_ptr<const TlsIdentity> presents, std::string receiverKey) : identity(std::move(presents)) {
        listener = listenPinnedOnLoopback(queue, identity, [receiverKey] { return std::vector<std::string>{receiverKey}; },
                                          [got = received](std::shared_ptr<TlsConnection> c) {
            c->receive(4 + 0x31, [got, c](Result<std::string> bytes) {
                got->set_value(bytes.valueOr(""));
                c->cancel();
            });
        });
    }
    ~KnockServer() {
        if (listener) listener->stop();
        queue.sync([] {});
    }
};

// The relay as the knocks see it: each dial answers at once with `tunnel`, or starts nothing when off.
struct FakeRelay {
    bool on = true;
    RelayKnockTunnel tunnel;
    std::vector<std::string> dialled;
    std::vector<uint16_t> callers;
    int closed = 0;
    ReceiverConnectRequestSender::RelayDial dial() {
        return [this](const std::string& peer, std::function<void(RelayKnockTunnel)> done) {
            if (!on) return false;
            dialled.push_back(peer);
            RelayKnockTunnel answer = tunnel;
            if (answer.localPort) {
                answer.expectCaller = [this](uint16_t source) {
                    callers.push_back(source);
                    return true;
                };
                answer.close = [this] { ++closed; };
            }
            done(answer);
            return true;
        };
    }
};

struct Knocker {
    ReceiverHarness h;
    std::optional<RemoteKnockEndpoint> endpoint;
    FakeRelay relay{false};
    ReceiverConnectRequestSender sender{h.network, *h.queue, h.trust, [this](const std::string&) { return endpoint; },
                                        relay.dial()};

    RemoteKnockResult knock(const std::string& peer, SessionInvitationIntent intent) {
        std::optional<RemoteKnockResult> result;
        sender.send(peer, intent, [&](RemoteKnockResult r) { result = r; });
        h.runUntil([&] { return result.has_value(); });
        return result.value_or(RemoteKnockResult::of(Kind::cancelled));
    }
};

TEST(ReceiverKnock, ThePinnedSenderGetsOneManualConnectRequest) {
    Knocker k;
    auto sender = newIdentity();
    ASSERT_TRUE(k.h.trust.setPin("sender-P", keyOf(sender), "P", false));
    KnockServer server(sender, keyOf(k.h.trust.identity()));
    k.endpoint = RemoteKnockEndpoint{"127.0.0.1", server.listener->port()};
    LogCapture capture;
    EXPECT_EQ(k.knock("sender-P", SessionInvitationIntent::manual).kind, Kind::delivered);
    auto bytes = server.received->get_future();
    ASSERT_EQ(bytes.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(bytes.get(), std::string("\0\0\0\x31", 4) + R"({"type":"remoteConnectRequest","intent":"manual"})");
    EXPECT_NE(capture.take().find("routeDebug: remote connect-request knock peer=sender-P endpoint=127.0.0.1:"),
              std::string::npos);
}

TEST(ReceiverKnock, AServerWithAnotherPairedSendersKeyIsAnIdentityMismatchNamingIt) {
    Knocker k;
    auto expected = newIdentity(), other = newIdentity();
    ASSERT_TRUE(k.h.trust.setPin("sender-P", keyOf(expected), "P", false));
    ASSERT_TRUE(k.h.trust.setPin("sender-Q", keyOf(other), "Q", false));
    k.h.trust.loadPinSnapshot();
    KnockServer server(other, keyOf(k.h.trust.identity()));
    k.endpoint = RemoteKnockEndpoint{"127.0.0.1", server.listener->port()};
    EXPECT_EQ(k.knock("sender-P", SessionInvitationIntent::automatic), RemoteKnockResult::identityMismatch("sender-Q"));
}

TEST(ReceiverKnock, WithoutAPinOrAnAddressNothingIsSent) {
    Knocker k;
    LogCapture capture;
    EXPECT_EQ(k.knock("sender-P", SessionInvitationIntent::manual).kind, Kind::failed);
    ASSERT_TRUE(k.h.trust.setPin("sender-P", keyOf(newIdentity()), "P", false));
    EXPECT_EQ(k.knock("sender-P", SessionInvitationIntent::manual).kind, Kind::failed);
    const std::string out = capture.take();
    EXPECT_NE(out.find("routeDebug: remote connect-request not sent for peer=sender-P — no trust available"),
              std::string::npos);
    EXPECT_NE(out.find("routeDebug: remote connect-request not sent for peer=sender-P — no endpoint available"),
              std::string::npos);
}

// A sender with no saved address, or whose address answers nothing, is knocked on through the relay's tunnel
// (here straight to the sender's port), from a source port the tunnel is told; the tunnel is closed after.
TEST(ReceiverKnock, ASenderOutOfReachIsKnockedOnThroughTheRelay) {
    for (const bool withAddress : {false, true}) {
        SCOPED_TRACE(withAddress ? "its address answers nothing" : "no saved address");
        Knocker k;
        auto sender = newIdentity();
        ASSERT_TRUE(k.h.trust.setPin("sender-P", keyOf(sender), "P", false));
        KnockServer server(sender, keyOf(k.h.trust.identity()));
        if (withAddress) {
            KnockServer gone(sender, keyOf(k.h.trust.identity()));
            k.endpoint = RemoteKnockEndpoint{"127.0.0.1", gone.listener->port()};  // closed once it goes
        }
        k.relay.on = true;
        k.relay.tunnel.localPort = server.listener->port();
        LogCapture capture;
        EXPECT_EQ(k.knock("sender-P", SessionInvitationIntent::manual).kind, Kind::delivered);
        auto bytes = server.received->get_future();
        ASSERT_EQ(bytes.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(bytes.get(), std::string("\0\0\0\x31", 4) + R"({"type":"remoteConnectRequest","intent":"manual"})");
        EXPECT_EQ(k.relay.dialled, std::vector<std::string>{"sender-P"});
        ASSERT_EQ(k.relay.callers.size(), 1u);
        EXPECT_NE(k.relay.callers[0], 0);
        EXPECT_EQ(k.relay.closed, 1);
        const std::string out = capture.take();
        EXPECT_NE(out.find("routeDebug: remote connect-request knock peer=sender-P through Velkora Relay intent=manual"),
                  std::string::npos) << out;
        EXPECT_NE(out.find("routeDebug: remote connect-request result peer=sender-P result=delivered"), std::string::npos) << out;
    }
}

// What the relay cannot reach is logged with its reason, and the request ends as the direct knock did, or
// as unreachable without one; with the relay off, a sender without an address is not knocked on at all.
TEST(ReceiverKnock, TheRelaysFailureOrAbsenceEndsTheRequest) {
    struct Case {
        const char* name;
        bool withAddress, relayOn;
        Kind result;
        const char* line;  // what the log says
    } cases[] = {
        {"no address, relay fails", false, true, Kind::unreachable, "routeDebug: Velkora Relay did not reach peer=sender-P: offline"},
        {"address refused, relay fails", true, true, Kind::refused, "routeDebug: Velkora Relay did not reach peer=sender-P: offline"},
        {"no address, relay off", false, false, Kind::failed, "routeDebug: remote connect-request not sent for peer=sender-P — no endpoint available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Knocker k;
        auto sender = newIdentity();
        ASSERT_TRUE(k.h.trust.setPin("sender-P", keyOf(sender), "P", false));
        if (c.withAddress) {
            KnockServer gone(sender, keyOf(k.h.trust.identity()));
            k.endpoint = RemoteKnockEndpoint{"127.0.0.1", gone.listener->port()};
        }
        k.relay.on = c.relayOn;
        k.relay.tunnel.failure = "offline";
        LogCapture capture;
        EXPECT_EQ(k.knock("sender-P", SessionInvitationIntent::automatic).kind, c.result);
        const std::string out = capture.take();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(k.relay.dialled.size(), c.relayOn ? 1u : 0u);
    }
}

// The whole road from a lost session to remote recovery, on real connections: the paired sender's TLS
// session falls silent, and its saved address answers every knock with another paired sender's key.
TEST(ReceiverKnock, ARecoveryWhoseSavedAddressAnswersWithAnotherPairedKeyStopsAtOnce) {
    ReceiverHarness h;
    SenderSide sender;
    auto other = newIdentity();
    ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
    ASSERT_TRUE(h.trust.setPin("sender-2", keyOf(other), "Other", false));
    KnockServer server(other, keyOf(h.trust.identity()));
    auto services = h.services();
    services.remoteEndpoints = [port = server.listener->port()](const std::string&) {
        return std::optional(RemoteKnockEndpoint{"127.0.0.1", port});
    };
    auto receiver = StreamReceiver::make(h.settings(), services);
    receiver->start();
    ASSERT_TRUE(h.runUntil([&] { return receiver->mediaListeners().tlsListening(); }));
    ASSERT_EQ(sender.dial(receiver->mediaListeners().tlsPort(), keyOf(h.trust.identity())), TlsConnection::State::ready);
    ASSERT_TRUE(h.runUntil([&] { return receiver->published().connected; }));

    LogCapture capture;
    // 40 s on the receiver's clock, half a second at a time, each step leaving the knocks' real
    // connections time to finish: the watchdog drops the silent session, six quick attempts knock and
    // fail, then remote recovery knocks once.
    for (int step = 0; step < 80; ++step) {
        h.queue->advance(std::chrono::milliseconds(500));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
        h.runUntil([until] { return std::chrono::steady_clock::now() >= until; });
    }
    const std::string out = capture.take();
    EXPECT_NE(out.find("watchdog: nothing from the sender for >5s — dropping connection"), std::string::npos) << out;
    EXPECT_NE(out.find("remoteRecovery: started peer=sender-1 after the quick attempts"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "remoteRecovery: knock peer=sender-1"), 1u) << out;
    const auto security = out.find("SECURITY: remote recovery stopped, the saved address answered with identityMismatch(sender-2)");
    const auto over = out.find("remoteRecovery: stopped (schedule over)");
    EXPECT_NE(security, std::string::npos) << out;
    EXPECT_NE(over, std::string::npos) << out;
    EXPECT_LT(security, over);
    EXPECT_TRUE(h.runUntil([&] { return receiver->published().status == "Connection lost"; }));

    sender.connection->cancel();
    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    h.runUntil([&] { return stopped; });
    h.queue->advance(std::chrono::seconds(2));
}

}  // namespace
}  // namespace velkora::testing
