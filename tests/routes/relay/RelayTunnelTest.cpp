#include "routes/relay/RelayClientRig.h"

namespace velkora::testing {
namespace {

using Json = nlohmann::json;

class RelayTunnelTest : public RelayClientRig {
protected:
    // A registered client and a dial whose link is up and has sent its request.
    FakeRelayConnection& dialUp(RelayService service = RelayService::media) {
        bringUp();
        say(control(), "{\"op\":\"status\"}\n");
        client->dial(kPeerID, service, [this](RelayDialResult result) { results.push_back(std::move(result)); });
        queue.drain();
        auto& dialLink = link(1);
        dialLink.becomeReady();
        queue.drain();
        return dialLink;
    }
    std::shared_ptr<RelayTunnel> tunnel() {
        if (results.size() != 1) return nullptr;
        auto* tunnel = std::get_if<std::shared_ptr<RelayTunnel>>(&results.front());
        return tunnel ? *tunnel : nullptr;
    }
    std::optional<RelayFailure> failure() {
        if (results.size() != 1) return std::nullopt;
        auto* failed = std::get_if<RelayFailure>(&results.front());
        return failed ? std::optional(*failed) : std::nullopt;
    }
    std::vector<RelayDialResult> results;
};

TEST_F(RelayTunnelTest, ADialledTunnelCarriesItsCallersConnectionWithTheBytesBehindTheReplyFirst) {
    auto& dialLink = dialUp();
    EXPECT_EQ(linesSent(dialLink), (std::vector<Json>{{{"op", "dial"}, {"to", kPeerID}, {"service", "media"}}}));
    // Lines with an op, or without "ok", are not the reply.
    say(dialLink, "{\"op\":\"x\",\"ok\":true}\n{}\n{\"ok\":true}\n{\"op\":\"ping\"}\nearly");
    auto opened = tunnel();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->localPort(), 42000);
    EXPECT_EQ(routes.entry(42000), (RelayRoutes::Entry{kPeerID, "media"}));

    auto& listener = *network->listeners.front();
    opened->expectPeer(5555);
    queue.drain();
    auto stranger = listener.connect(6666);
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(stranger->cancelled) << "a connection from another port is not the caller's";
    auto own = listener.connect(5555);
    ASSERT_TRUE(own);
    queue.drain();
    EXPECT_FALSE(own->cancelled);
    EXPECT_TRUE(listener.cancelled);
    EXPECT_FALSE(listener.connect(5555)) << "nothing more is accepted once the caller's connection came";
    say(dialLink, "later");
    EXPECT_EQ(own->sent, "{\"op\":\"ping\"}\nearlylater");
    own->deliver("up");
    queue.drain();
    EXPECT_EQ(dialLink.takeSent(), "up");

    // The end of one side ends both and forgets the route, even after the 20 s wait.
    own->endInput();
    queue.drain();
    EXPECT_TRUE(dialLink.cancelled);
    EXPECT_TRUE(own->cancelled);
    EXPECT_FALSE(routes.entry(42000));
    queue.advance(30s);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(RelayTunnelTest, ConnectionsBeforeTheCallerNamedItsPortWaitForIt) {
    auto& dialLink = dialUp();
    say(dialLink, "{\"ok\":true}\n");
    auto opened = tunnel();
    ASSERT_TRUE(opened);
    auto& listener = *network->listeners.front();
    auto other = listener.connect(7000);
    auto own = listener.connect(7001);
    ASSERT_TRUE(other && own);
    EXPECT_FALSE(other->cancelled || own->cancelled);
    opened->expectPeer(7001);
    queue.drain();
    EXPECT_TRUE(other->cancelled);
    EXPECT_FALSE(own->cancelled);
    say(dialLink, "bytes");
    EXPECT_EQ(own->sent, "bytes");
}

TEST_F(RelayTunnelTest, ATunnelNobodyConnectsToClosesAfterTwentySeconds) {
    auto& dialLink = dialUp();
    say(dialLink, "{\"ok\":true}\n");
    ASSERT_TRUE(tunnel());
    queue.advance(19s);
    EXPECT_TRUE(routes.entry(42000));
    queue.advance(1s);
    EXPECT_FALSE(routes.entry(42000));
    EXPECT_TRUE(dialLink.cancelled);
    EXPECT_TRUE(network->listeners.front()->cancelled);
    tunnel()->close();  // a later close does nothing more
    queue.drain();
}

TEST_F(RelayTunnelTest, FailedRepliesAndTimeoutsFinishTheDialOnceAndCloseItsLink) {
    struct Case {
        const char* reply;
        RelayFailure failure;
    } cases[] = {{"{\"ok\":false}\n", RelayFailure::refused},
                 {"{\"ok\":false,\"error\":\"offline\"}\n", RelayFailure::offline},
                 {"{\"ok\":false,\"error\":\"unreachable\"}\n", RelayFailure::unreachable},
                 {nullptr, RelayFailure::transport}};
    for (const auto& c : cases) {
        network = std::make_shared<FakeRelayNetwork>(queue);
        results.clear();
        registered.clear();
        auto& dialLink = dialUp();
        if (c.reply) {
            say(dialLink, c.reply);
        } else {
            queue.advance(25s);
            say(dialLink, "{\"ok\":true}\n");  // too late
        }
        EXPECT_EQ(failure(), c.failure) << (c.reply ? c.reply : "time-out");
        EXPECT_TRUE(dialLink.cancelled);
        EXPECT_TRUE(network->listeners.empty());
        client->stop();
        queue.drain();
    }
}

TEST_F(RelayTunnelTest, TheLinkFailingOrEndingBeforeTheReplyIsATransportFailure) {
    auto& dialLink = dialUp();
    dialLink.endInput();
    queue.drain();
    EXPECT_EQ(failure(), RelayFailure::transport);
}

TEST_F(RelayTunnelTest, StoppingTheClientCancelsADialAndClosesATunnel) {
    dialUp();
    client->stop();
    queue.drain();
    EXPECT_EQ(failure(), RelayFailure::cancelled);
    EXPECT_TRUE(link(1).cancelled);

    network = std::make_shared<FakeRelayNetwork>(queue);
    results.clear();
    auto& dialLink = dialUp();
    say(dialLink, "{\"ok\":true}\n");
    ASSERT_TRUE(tunnel());
    client->stop();
    queue.drain();
    EXPECT_FALSE(routes.entry(42000));
    EXPECT_TRUE(dialLink.cancelled);
    tunnel()->close();
    queue.drain();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(RelayTunnelTest, ADialWithoutARunningClientOrAListenerFailsAsTransport) {
    make();
    client->dial(kPeerID, RelayService::knock, [this](RelayDialResult result) { results.push_back(result); });
    queue.drain();
    EXPECT_EQ(failure(), RelayFailure::transport);

    results.clear();
    network->listenersFail = true;
    client->stop();
    queue.drain();
    network = std::make_shared<FakeRelayNetwork>(queue);
    network->listenersFail = true;
    auto& dialLink = dialUp();
    say(dialLink, "{\"ok\":true}\n");
    EXPECT_EQ(failure(), RelayFailure::transport);
    EXPECT_TRUE(dialLink.cancelled);
}

TEST_F(RelayTunnelTest, AnAcceptedTunnelConnectsToTheOwnersPortWithTheBytesBehindTheReplyFirst) {
    bringUp();
    say(control(), "{\"op\":\"status\"}\n");
    say(control(), "{\"op\":\"incoming\",\"tunnel\":\"t-7\",\"from\":\"" + kPeerID + "\",\"service\":\"knock\"}\n");
    ASSERT_EQ(asked, (std::vector<RelayIncoming>{{"t-7", kPeerID, RelayService::knock}}));
    auto& acceptLink = link(1);
    acceptLink.becomeReady();
    queue.drain();
    EXPECT_EQ(linesSent(acceptLink), (std::vector<Json>{{{"op", "accept"}, {"tunnel", "t-7"}}}));
    say(acceptLink, "{\"ok\":true}\nknock");
    ASSERT_EQ(network->loopbackPorts, std::vector<uint16_t>{9003});
    auto& local = *network->loopbacks.front();
    local.becomeReady();
    queue.drain();
    EXPECT_EQ(routes.entry(41000), (RelayRoutes::Entry{kPeerID, "knock"}));
    say(acceptLink, " more");
    EXPECT_EQ(local.sent, "knock more");
    acceptLink.endInput();
    queue.drain();
    EXPECT_TRUE(local.cancelled);
    EXPECT_FALSE(routes.entry(41000));
}

TEST_F(RelayTunnelTest, AnIncomingTunnelWithoutAPortOrAReplyInTimeGetsNothing) {
    incomingPort = std::nullopt;
    bringUp();
    say(control(), "{\"op\":\"incoming\",\"tunnel\":\"t\",\"from\":\"" + kPeerID + "\",\"service\":\"media\"}\n");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(network->relays.size(), 1u) << "no link for a tunnel nobody serves";
    // Malformed incoming lines are not tunnels at all.
    say(control(), "{\"op\":\"incoming\",\"tunnel\":\"t\",\"from\":\"" + std::string(64, 'C') + "\",\"service\":\"media\"}\n");
    EXPECT_EQ(asked.size(), 1u);

    incomingPort = 9001;
    say(control(), "{\"op\":\"incoming\",\"tunnel\":\"u\",\"from\":\"" + kPeerID + "\",\"service\":\"media\"}\n");
    auto& acceptLink = link(1);
    acceptLink.becomeReady();
    queue.advance(10s);
    EXPECT_TRUE(acceptLink.cancelled);
    EXPECT_TRUE(network->loopbacks.empty());
}

TEST_F(RelayTunnelTest, AFailedLoopbackConnectionClosesTheAcceptedLink) {
    bringUp();
    say(control(), "{\"op\":\"incoming\",\"tunnel\":\"t\",\"from\":\"" + kPeerID + "\",\"service\":\"knock\"}\n");
    link(1).becomeReady();
    queue.drain();
    say(link(1), "{\"ok\":true}\n");
    network->loopbacks.front()->fail();
    queue.drain();
    EXPECT_TRUE(link(1).cancelled);
    EXPECT_TRUE(network->loopbacks.front()->cancelled);
}

TEST(RelayRoutesText, LoopbackPortsOfEndpointTexts) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {{"127.0.0.1:54321", 54321}, {"::1.54321", 54321},    {"127.0.0.1:+54321", 54321},
                 {"localhost:", std::nullopt}, {"10.0.0.1:9001", std::nullopt}, {"127.0.0.1:70000", std::nullopt},
                 {"127.0.0.1:+", std::nullopt}, {"127.0.0.1:-1", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(RelayRoutes::loopbackPort(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace velkora::testing
