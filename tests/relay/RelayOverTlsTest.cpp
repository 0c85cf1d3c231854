// The relay client with its real connections against the test relay service on loopback.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <future>

#include "relay/RelayTestDevice.h"
#include "support/TestRelay.h"
#include "support/TlsTestIdentities.h"
#include "transport/RelayRoutes.h"

namespace velkora::testing {
namespace {

using asio::ip::tcp;

// Polls on the calling thread every 10 ms, because the state it waits for changes on other
// threads. The condition is tested before the clock, so one that already holds returns at once
// even with a limit of zero, and false comes only after a failed test past the deadline.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using Device = RelayTestDevice;

TEST(RelayOverTls, RegistersWithAPinnedServerAndAnswersItsPings) {
    TestRelay relay;
    Device mac(relay, RelayRole::mac, relay.serverKeySHA256());
    ASSERT_TRUE(eventually([&] { return mac.registered.load(); }));
    // Comparing the whole map also proves that the relay holds no registration besides this one.
    EXPECT_EQ(relay.registered(), (std::map<std::string, std::string>{{mac.relayID(), "mac"}}));
    relay.sendControl({{"op", "ping"}});
    EXPECT_TRUE(eventually([&] { return relay.pongs() == 1; }));
    relay.dropControls();
    // Waiting for the loss first matters: the next wait would otherwise be satisfied by the old
    // registration. The client's pause of about a second keeps the false state visible to a 10 ms
    // poll.
    EXPECT_TRUE(eventually([&] { return !mac.registered.load(); }));
    EXPECT_TRUE(eventually([&] { return mac.registered.load(); })) << "the client registers again after a second";
}

TEST(RelayOverTls, BrokenLinesBeforeTheStatusAreSkipped) {
    TestRelay relay(TestRelay::Options{.brokenLinesFirst = true});
    Device mac(relay, RelayRole::mac, relay.serverKeySHA256());
    EXPECT_TRUE(eventually([&] { return mac.registered.load(); }));
}

TEST(RelayOverTls, TheServerIsCheckedByItsPinOrByTheTrustedCertificates) {
    TestRelay relay;
    TestRelay stranger;
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a string literal.
    char folder[] = "/tmp/relay-ca-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const auto caFile = std::filesystem::path(folder) / "relay-ca.pem";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a client can read it.
    std::ofstream(caFile) << relay.caPem();
    // OpenSSL takes its default trusted certificates from this variable, so it has to be set
    // before the devices connect.
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    {
        // No pin leaves the certificates to decide. The enclosing block destroys all three devices
        // before the variable and the folder are removed.
        Device trusted(relay, RelayRole::receiver, std::nullopt);
        // 64 hex digits make a well-formed pin, so this device fails on the comparison with the
        // server's key and not on the pin's format.
        Device wrongPin(relay, RelayRole::receiver, std::string(64, 'a'));
        Device untrusted(stranger, RelayRole::receiver, std::nullopt);
        EXPECT_TRUE(eventually([&] { return trusted.registered.load(); }));
        EXPECT_EQ(relay.registered(), (std::map<std::string, std::string>{{trusted.relayID(), "receiver"}}));
        // Both others have tried by now (they started together); neither ever reached its service.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(wrongPin.registered.load());
        EXPECT_FALSE(untrusted.registered.load());
        EXPECT_TRUE(stranger.registered().empty());
    }
    unsetenv("SSL_CERT_FILE");
    std::filesystem::remove_all(folder);
}

TEST(RelayOverTls, AKnockThroughTheRelayReachesTheMacsListenerAndBack) {
    TestRelay relay;
    asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor listens from here on, so a
    // connection can complete before accept() is called further down.
    tcp::acceptor serving(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    Device mac(relay, RelayRole::mac, relay.serverKeySHA256());
    mac.servePort = serving.local_endpoint().port();
    Device device(relay, RelayRole::receiver, relay.serverKeySHA256());
    // Both ends must be registered before the dial, since dialing an absent peer ends as offline.
    ASSERT_TRUE(eventually([&] { return mac.registered.load() && device.registered.load(); }));

    std::promise<RelayDialResult> dialled;
    device.client->dial(mac.relayID(), RelayService::knock, [&](RelayDialResult result) { dialled.set_value(result); });
    auto result = await(dialled.get_future());
    // The streamed message is evaluated only when the assertion fails, so std::get is not asked
    // for a failure that the variant does not hold.
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<RelayTunnel>>(result))
        << relayFailureName(std::get<RelayFailure>(result));
    auto tunnel = std::get<std::shared_ptr<RelayTunnel>>(result);
    // The dialling side's route is keyed by the tunnel's local port and names the peer that was
    // dialled.
    EXPECT_EQ(RelayRoutes::shared().entry(tunnel->localPort()), (RelayRoutes::Entry{mac.relayID(), "knock"}));

    // A connection from elsewhere is closed; the caller's own, bound first, is carried.
    tcp::socket own(io);
    // Opening and binding before connecting fixes the source port, which the tunnel has to be told
    // before this socket connects.
    own.open(tcp::v4());
    own.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket stranger(io);
    stranger.connect(tcp::endpoint(asio::ip::address_v4::loopback(), tunnel->localPort()));
    tunnel->expectPeer(own.local_endpoint().port());
    char byte;
    std::error_code strangerEnd;
    // Blocks until the tunnel closes the connection; eof shows an orderly close with no byte
    // delivered.
    stranger.read_some(asio::buffer(&byte, 1), strangerEnd);
    EXPECT_EQ(strangerEnd, asio::error::eof);
    own.connect(tcp::endpoint(asio::ip::address_v4::loopback(), tunnel->localPort()));
    asio::write(own, asio::buffer(std::string("knock")));

    tcp::socket served = serving.accept();
    std::string got(5, '\0');
    asio::read(served, asio::buffer(got));
    EXPECT_EQ(got, "knock");
    // Kept in a variable because the route is looked up again after the connection has ended. On
    // the serving side the key is the source port of the connection made to the listener, and the
    // entry names the dialling device.
    const auto servedPeer = served.remote_endpoint().port();
    EXPECT_EQ(RelayRoutes::shared().entry(servedPeer), (RelayRoutes::Entry{device.relayID(), "knock"}));
    asio::write(served, asio::buffer(std::string("dial me back")));
    std::string answer(12, '\0');
    asio::read(own, asio::buffer(answer));
    EXPECT_EQ(answer, "dial me back");

    // The close has to travel through both halves of the tunnel before the serving socket reads
    // its end.
    own.close();
    std::error_code end;
    served.read_some(asio::buffer(&byte, 1), end);
    EXPECT_EQ(end, asio::error::eof);
    // The routes are removed on other threads, possibly after the end was read, so their absence
    // is polled for.
    EXPECT_TRUE(eventually([&] {
        return !RelayRoutes::shared().entry(tunnel->localPort()) && !RelayRoutes::shared().entry(servedPeer);
    }));
}

TEST(RelayOverTls, DialingAPeerThatIsNotThereFailsAsOffline) {
    TestRelay relay;
    Device device(relay, RelayRole::receiver, relay.serverKeySHA256());
    ASSERT_TRUE(eventually([&] { return device.registered.load(); }));
    std::promise<RelayDialResult> dialled;
    // A well-formed relay ID that no device has registered, so the dial reaches the service and is
    // answered there.
    device.client->dial(std::string(64, 'd'), RelayService::knock, [&](RelayDialResult result) { dialled.set_value(result); });
    auto result = await(dialled.get_future());
    ASSERT_TRUE(std::holds_alternative<RelayFailure>(result));
    EXPECT_EQ(std::get<RelayFailure>(result), RelayFailure::offline);
}

}  // namespace
}  // namespace velkora::testing
