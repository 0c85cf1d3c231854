// The relay client with its real connections against the test relay service on loopback.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <future>

#include "routes/relay/RelayTestDevice.h"
#include "support/TestRelay.h"
#include "support/TlsTestIdentities.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora::testing {
namespace {

using asio::ip::tcp;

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
    Device mac(relay, RelayRole::sender, relay.serverKeySHA256());
    ASSERT_TRUE(eventually([&] { return mac.registered.load(); }));
    EXPECT_EQ(relay.registered(), (std::map<std::string, std::string>{{mac.relayID(), "mac"}}));
    relay.sendControl({{"op", "ping"}});
    EXPECT_TRUE(eventually([&] { return relay.pongs() == 1; }));
    relay.dropControls();
    EXPECT_TRUE(eventually([&] { return !mac.registered.load(); }));
    EXPECT_TRUE(eventually([&] { return mac.registered.load(); })) << "the client registers again after a second";
}

TEST(RelayOverTls, BrokenLinesBeforeTheStatusAreSkipped) {
    TestRelay relay(TestRelay::Options{.brokenLinesFirst = true});
    Device mac(relay, RelayRole::sender, relay.serverKeySHA256());
    EXPECT_TRUE(eventually([&] { return mac.registered.load(); }));
}

TEST(RelayOverTls, TheServerIsCheckedByItsPinOrByTheTrustedCertificates) {
    TestRelay relay;
    TestRelay stranger;
    char folder[] = "/tmp/relay-ca-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const auto caFile = std::filesystem::path(folder) / "relay-ca.pem";
    std::ofstream(caFile) << relay.caPem();
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    {
        Device trusted(relay, RelayRole::receiver, std::nullopt);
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

// A device and a mac registered at the test relay, the mac serving its tunnels on a loopback listener.
struct KnockRig {
    KnockRig() { mac.servePort = serving.local_endpoint().port(); }
    // The device's knock tunnel to the mac, once both are registered.
    RelayDialResult dial() {
        if (!eventually([&] { return mac.registered.load() && device.registered.load(); })) return RelayFailure::transport;
        std::promise<RelayDialResult> dialled;
        device.client->dial(mac.relayID(), RelayService::knock, [&](RelayDialResult result) { dialled.set_value(result); });
        return await(dialled.get_future());
    }

    TestRelay relay;
    asio::io_context io;
    tcp::acceptor serving{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    Device mac{relay, RelayRole::sender, relay.serverKeySHA256()};
    Device device{relay, RelayRole::receiver, relay.serverKeySHA256()};
};

TEST(RelayOverTls, AKnockThroughTheRelayReachesTheMacsListenerAndBack) {
    KnockRig rig;
    auto& [relay, io, serving, mac, device] = rig;
    auto result = rig.dial();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<RelayTunnel>>(result))
        << relayFailureName(std::get<RelayFailure>(result));
    auto tunnel = std::get<std::shared_ptr<RelayTunnel>>(result);
    EXPECT_EQ(RelayRoutes::shared().entry(tunnel->localPort()), (RelayRoutes::Entry{mac.relayID(), "knock"}));

    // A connection from elsewhere is closed; the caller's own, bound first, is carried.
    tcp::socket own(io);
    own.open(tcp::v4());
    own.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket stranger(io);
    stranger.connect(tcp::endpoint(asio::ip::address_v4::loopback(), tunnel->localPort()));
    tunnel->expectPeer(own.local_endpoint().port());
    char byte;
    std::error_code strangerEnd;
    stranger.read_some(asio::buffer(&byte, 1), strangerEnd);
    EXPECT_EQ(strangerEnd, asio::error::eof);
    own.connect(tcp::endpoint(asio::ip::address_v4::loopback(), tunnel->localPort()));
    asio::write(own, asio::buffer(std::string("knock")));

    tcp::socket served = serving.accept();
    std::string got(5, '\0');
    asio::read(served, asio::buffer(got));
    EXPECT_EQ(got, "knock");
    const auto servedPeer = served.remote_endpoint().port();
    EXPECT_EQ(RelayRoutes::shared().entry(servedPeer), (RelayRoutes::Entry{device.relayID(), "knock"}));
    asio::write(served, asio::buffer(std::string("dial me back")));
    std::string answer(12, '\0');
    asio::read(own, asio::buffer(answer));
    EXPECT_EQ(answer, "dial me back");

    own.close();
    std::error_code end;
    served.read_some(asio::buffer(&byte, 1), end);
    EXPECT_EQ(end, asio::error::eof);
    EXPECT_TRUE(eventually([&] {
        return !RelayRoutes::shared().entry(tunnel->localPort()) && !RelayRoutes::shared().entry(servedPeer);
    }));
}

// Bytes that tell their position, so that a lost, doubled or reordered piece shows.
std::string numbered(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = char(i * 131 + (i >> 16) + seed);
    return bytes;
}

TEST(RelayOverTls, ATunnelCarriesBothWaysAtOnceWholeAndInOrderAndItsLastBytesBeforeTheEnd) {
    KnockRig rig;
    auto& [relay, io, serving, mac, device] = rig;
    auto result = rig.dial();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<RelayTunnel>>(result));
    auto tunnel = std::get<std::shared_ptr<RelayTunnel>>(result);
    tcp::socket own(io);
    own.open(tcp::v4());
    own.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tunnel->expectPeer(own.local_endpoint().port());
    own.connect(tcp::endpoint(asio::ip::address_v4::loopback(), tunnel->localPort()));
    tcp::socket served = serving.accept();

    // Far more than every buffer on the way holds. The device's side is read only once the mac's side
    // has read everything: the bytes towards the device wait on every hop meanwhile, and must not hold
    // up the other way.
    constexpr size_t kEachWay = 8 << 20;
    const std::string up = numbered(kEachWay, 1), down = numbered(kEachWay, 2);
    auto upWritten = std::async(std::launch::async, [&] { return asio::write(own, asio::buffer(up)); });
    auto downWritten = std::async(std::launch::async, [&] { return asio::write(served, asio::buffer(down)); });
    std::string got(kEachWay, '\0');
    asio::read(served, asio::buffer(got));
    EXPECT_TRUE(got == up) << "towards the mac";
    asio::read(own, asio::buffer(got));
    EXPECT_TRUE(got == down) << "towards the device";
    EXPECT_EQ(upWritten.get(), kEachWay);
    EXPECT_EQ(downWritten.get(), kEachWay);

    // The mac's side writes its last bytes and closes at once: the device gets all of them, then the end.
    const std::string last = numbered(1 << 20, 3);
    asio::write(served, asio::buffer(last));
    served.close();
    std::string tail;
    std::error_code end;
    char piece[65536];
    while (!end) tail.append(piece, own.read_some(asio::buffer(piece), end));
    EXPECT_EQ(end, asio::error::eof);
    EXPECT_TRUE(tail == last) << tail.size() << " of " << last.size() << " bytes";
    EXPECT_TRUE(eventually([&] { return !RelayRoutes::shared().entry(tunnel->localPort()); }));
}

TEST(RelayOverTls, DialingAPeerThatIsNotThereFailsAsOffline) {
    TestRelay relay;
    Device device(relay, RelayRole::receiver, relay.serverKeySHA256());
    ASSERT_TRUE(eventually([&] { return device.registered.load(); }));
    std::promise<RelayDialResult> dialled;
    device.client->dial(std::string(64, 'd'), RelayService::knock, [&](RelayDialResult result) { dialled.set_value(result); });
    auto result = await(dialled.get_future());
    ASSERT_TRUE(std::holds_alternative<RelayFailure>(result));
    EXPECT_EQ(std::get<RelayFailure>(result), RelayFailure::offline);
}

}  // namespace
}  // namespace velkora::testing
