// The USB bridge against a fake multiplexer service whose device ports lead to the test's own TCP
// listener: the loopback port it hands out, the splice both ways, the connections that are not the
// session's, the ends of either side, stop during the dial, the service's faults; and a sender session
// dialling through it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <future>
#include <random>
#include <thread>

#include "DialHarness.h"
#include "routes/UsbmuxTLSBridge.h"
#include "support/FakeUsbmuxd.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using StartResult = std::variant<uint16_t, USBBridgeError>;

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Reads until the peer ends the stream; what came before the end, or nothing when it did not end within
// 20 s or ended with an error.
std::optional<std::string> readToEnd(tcp::socket& socket) {
    timeval limit{20, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string all;
    std::array<char, 65536> buffer;
    for (;;) {
        std::error_code ec;
        const size_t n = socket.read_some(asio::buffer(buffer), ec);
        all.append(buffer.data(), n);
        if (ec == asio::error::eof) return all;
        if (ec) return std::nullopt;
    }
}

class UsbBridge : public ::testing::Test {
protected:
    UsbBridge() { device.listen(); }

    StartResult start(const std::shared_ptr<USBTLSBridge>& bridge) {
        auto promise = std::make_shared<std::promise<StartResult>>();
        auto future = promise->get_future();
        bridge->start([promise](StartResult result) { promise->set_value(std::move(result)); });
        if (future.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "start never answered";
            return USBBridgeError{std::nullopt, "no answer"};
        }
        return future.get();
    }
    std::shared_ptr<USBTLSBridge> make(std::optional<std::string> udid = std::nullopt) {
        return usbmuxBridges(client, limit)(std::move(udid), queue);
    }
    // The connection at the device's media port that a dial made.
    tcp::socket deviceSide() {
        tcp::socket far(io);
        device.accept(far);
        return far;
    }
    uint16_t devicePort() { return device.local_endpoint().port(); }
    // A connection to the bridge's loopback port, named to the bridge as the session's when `session`.
    tcp::socket connectTo(const StartResult& port, const std::shared_ptr<USBTLSBridge>& bridge, bool session = true) {
        tcp::socket near(io);
        near.connect({asio::ip::make_address("127.0.0.1"), std::get<uint16_t>(port)});
        if (session) bridge->expectPeer(near.local_endpoint().port());
        return near;
    }

    TempHome home;
    FakeUsbmuxd service{home / "usbmuxd"};
    UsbmuxClient client{service.path().string()};
    Duration limit = UsbmuxClient::kCallLimit;  // how long a dial waits on the service
    SerialQueue queue{"test.usb.bridge"};
    asio::io_context io;
    tcp::acceptor device{io, {asio::ip::make_address("127.0.0.1"), 0}};
};

TEST_F(UsbBridge, TheSessionsConnectionCarriesBothWaysUnchangedAndEveryOtherIsClosed) {
    service.attach(4, "CABLE-A", {{9001, devicePort()}});
    auto bridge = make("CABLE-A");
    auto port = start(bridge);
    ASSERT_TRUE(std::holds_alternative<uint16_t>(port)) << std::get<USBBridgeError>(port).description;
    ASSERT_NE(std::get<uint16_t>(port), 0);

    // Another local program is there first; the bridge waits on for the session's connection.
    tcp::socket stranger = connectTo(port, bridge, false);
    tcp::socket near = connectTo(port, bridge);
    EXPECT_EQ(readToEnd(stranger).value_or("not closed"), "") << "a connection from another port is closed";
    tcp::socket far = deviceSide();
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().portNumber, usbmux::portNumber(9001));

    // One round trip first: the loopback connection is spliced, the listener gone.
    asio::write(near, asio::buffer(std::string("hello")));
    std::string hello(5, '\0');
    asio::read(far, asio::buffer(hello));
    EXPECT_EQ(hello, "hello");

    tcp::socket second(io);
    std::error_code refused;
    second.connect({asio::ip::make_address("127.0.0.1"), std::get<uint16_t>(port)}, refused);
    if (!refused) EXPECT_EQ(readToEnd(second).value_or("not closed"), "") << "a second connection is closed at once";

    const std::string up = randomBytes(1 << 20, 1), down = randomBytes(1 << 20, 2);
    std::thread sendUp([&] { asio::write(near, asio::buffer(up)); });
    std::thread sendDown([&] { asio::write(far, asio::buffer(down)); });
    std::string gotUp(up.size(), '\0'), gotDown(down.size(), '\0');
    std::thread readUp([&] { asio::read(far, asio::buffer(gotUp)); });
    asio::read(near, asio::buffer(gotDown));
    sendUp.join();
    sendDown.join();
    readUp.join();
    EXPECT_TRUE(gotUp == up) << "the bytes towards the device changed on the way";
    EXPECT_TRUE(gotDown == down) << "the bytes from the device changed on the way";
}

// Whichever side ends its stream after a last chunk: the chunk arrives, then the other side ends too.
TEST_F(UsbBridge, ALastChunkArrivesBeforeTheOtherSideEnds) {
    for (const bool deviceEnds : {true, false}) {
        SCOPED_TRACE(deviceEnds ? "the device ends" : "the session ends");
        service.attach(4, "CABLE-A", {{9001, devicePort()}});
        auto bridge = make();
        auto port = start(bridge);
        ASSERT_TRUE(std::holds_alternative<uint16_t>(port)) << std::get<USBBridgeError>(port).description;
        tcp::socket near = connectTo(port, bridge);
        tcp::socket far = deviceSide();
        tcp::socket& ending = deviceEnds ? far : near;
        tcp::socket& other = deviceEnds ? near : far;
        const std::string last = randomBytes(200'000, 3);
        asio::write(ending, asio::buffer(last));
        ending.shutdown(tcp::socket::shutdown_send);
        auto got = readToEnd(other);
        ASSERT_TRUE(got) << "the other side did not end";
        EXPECT_TRUE(*got == last) << got->size() << " of " << last.size() << " bytes arrived";
    }
}

TEST_F(UsbBridge, StopWhileTheDialRunsCancelsStartAndClosesTheTunnel) {
    service.attach(4, "CABLE-A", {{9001, devicePort()}});
    std::promise<UsbmuxClient::Completion<std::shared_ptr<UsbmuxTunnel>>> dialling;
    auto bridge = UsbmuxTLSBridge::make(std::nullopt, queue, [&](std::optional<std::string>, uint16_t, auto done) {
        dialling.set_value(std::move(done));
    });
    auto promise = std::make_shared<std::promise<StartResult>>();
    auto started = promise->get_future();
    int answers = 0;
    bridge->start([promise, &answers](StartResult result) {
        if (++answers == 1) promise->set_value(std::move(result));
    });
    auto dial = dialling.get_future();
    ASSERT_EQ(dial.wait_for(20s), std::future_status::ready);
    bridge->stop();
    bridge->stop();

    // The dial comes back with a live tunnel after all.
    std::promise<Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError>> tunnel;
    client.connect(std::nullopt, 9001, [&](auto result) { tunnel.set_value(std::move(result)); });
    auto dialled = tunnel.get_future().get();
    ASSERT_TRUE(dialled.ok()) << describe(dialled.error());
    tcp::socket far = deviceSide();
    dial.get()(std::move(dialled));

    ASSERT_EQ(started.wait_for(20s), std::future_status::ready);
    auto result = started.get();
    ASSERT_TRUE(std::holds_alternative<USBBridgeError>(result));
    EXPECT_EQ(std::get<USBBridgeError>(result).description, "USB secure bridge was cancelled");
    EXPECT_FALSE(std::get<USBBridgeError>(result).usbmux);
    EXPECT_EQ(readToEnd(far).value_or("still open"), "") << "the tunnel was not closed";
    queue.sync([] {});
    EXPECT_EQ(answers, 1);
}

// A service that answers garbage, closes in the middle of its reply or never answers fails that dial with
// its error; the next dial works.
TEST_F(UsbBridge, TheServicesFaultsFailTheDialWithTheirTexts) {
    service.attach(4, "CABLE-A", {{9001, devicePort()}});
    limit = 300ms;
    struct Row {
        const char* name;
        std::function<void()> fault;
        std::string text;
    };
    const Row rows[] = {
        {"garbage", [&] { service.answerNextWith(FakeUsbmuxd::frame("this is no property list")); },
         "usbmuxd protocol error: non-dictionary message"},
        {"closed mid-reply", [&] { service.answerNextWith(FakeUsbmuxd::frame(FakeUsbmuxd::plistXml("")).substr(0, 40)); },
         "usbmuxd protocol error: socket closed"},
        {"silent", [&] { service.stallNextRequest(); }, UsbmuxClient::kTimedOutText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.fault();
        auto result = start(make());
        ASSERT_TRUE(std::holds_alternative<USBBridgeError>(result));
        EXPECT_EQ(std::get<USBBridgeError>(result).description, row.text);
    }
    auto port = start(make());
    EXPECT_TRUE(std::holds_alternative<uint16_t>(port));
}

TEST_F(UsbBridge, WithoutADeviceStartFailsAsNoDevice) {
    auto result = start(make());
    ASSERT_TRUE(std::holds_alternative<USBBridgeError>(result));
    const auto& error = std::get<USBBridgeError>(result);
    ASSERT_TRUE(error.usbmux);
    EXPECT_EQ(error.usbmux->kind, UsbmuxFailure::Kind::noDevice);
    EXPECT_EQ(error.description, "no USB device attached");
}

// A sender session on the USB route, through the program's bridges and the fake service.
struct UsbSession : DialHarness {
    UsbSession() { usbBridges = usbmuxBridges(UsbmuxClient(service.path().string())); }
    TempHome home;
    FakeUsbmuxd service{home / "usbmuxd"};
};

TEST_F(UsbSession, ThePinnedTLSRunsThroughTheBridgeToTheDevice) {
    listen();
    service.attach(9, "CABLE-B", {{9001, listener->port()}});
    makeSender();
    onQueue([&](SenderSession& s) { s.dialUSB(std::string("CABLE-B"), tlsPinning(receiverIdentity)); });
    // The receiver's side finishes its handshake on its own queue.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(acceptedLock);
        return delegate->connects == 1 && !accepted.empty();
    })) << ::testing::PrintToString(statuses);
    EXPECT_EQ(dials, 0) << "the session dialled the device's port itself";
    EXPECT_EQ(boundDials, 1);
    std::lock_guard lock(acceptedLock);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0]->peerCertificate(), keyOf(senderIdentity)) << "the pinned TLS ran end to end";
}

TEST_F(UsbSession, WithoutADeviceTheSessionWaitsForOne) {
    makeSender();
    onQueue([&](SenderSession& s) { s.dialUSB(std::nullopt, tlsPinning(receiverIdentity)); });
    ASSERT_TRUE(pumpUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses, std::vector<std::string>{"Waiting for a USB device — plug in the iPhone or iPad…"});
    EXPECT_EQ(dials + boundDials, 0) << "no connection was made without a bridge port";
}

}  // namespace
}  // namespace velkora::testing
