// The multiplexer client against a fake service: what it sends, how it reads replies and faults, and
// the tunnel it hands over; the watcher's list as devices come and go.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <future>
#include <nlohmann/json.hpp>

#include "platform/linux/usbmux/UsbmuxClient.h"
#include "platform/linux/usbmux/UsbmuxDeviceWatcher.h"
#include "support/FakeUsbmuxd.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/PairingPump.h"
#include "support/TempHome.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

// Starts an asynchronous operation and blocks up to 20 seconds for its completion. The promise is
// shared with the completion, so an answer that comes after the wait ended still has something to
// write to. The operation has to complete just once: a second `set_value` throws.
template <class T>
Result<T, UsbmuxError> await(std::function<void(UsbmuxClient::Completion<T>)> start) {
    auto promise = std::make_shared<std::promise<Result<T, UsbmuxError>>>();
    auto future = promise->get_future();
    start([promise](Result<T, UsbmuxError> value) { promise->set_value(std::move(value)); });
    if (future.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return unexpected(UsbmuxError(Error{"no answer"}));
    }
    return future.get();
}

std::string failureText(const UsbmuxError& error) { return describe(error); }

class Usbmux : public ::testing::Test {
protected:
    TempHome home;
    FakeUsbmuxd service{home / "usbmuxd"};
    UsbmuxClient client{service.path().string()};

    Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> connect(std::optional<std::string> udid, uint16_t port) {
        return await<std::shared_ptr<UsbmuxTunnel>>([&](auto done) { client.connect(udid, port, done); });
    }
};

TEST_F(Usbmux, ConnectListsUsbDevicesOnlyAndTunnelsToTheDevicePort) {
    asio::io_context io;
    asio::ip::tcp::acceptor device(io, {asio::ip::make_address("127.0.0.1"), 0});
    // Both devices forward the same port and the networked one has the lower ID, so a client that
    // simply took the first entry would connect to 3 instead of 5.
    service.attach(3, "NETWORKED", {{9002, device.local_endpoint().port()}}, "Network");
    service.attach(5, "CABLED", {{9002, device.local_endpoint().port()}});

    auto tunnel = connect(std::nullopt, 9002);
    ASSERT_TRUE(tunnel.ok()) << failureText(tunnel.error());
    asio::ip::tcp::socket far(io);
    device.accept(far);
    // The asio socket takes over the released descriptor and closes it when it goes out of scope.
    asio::local::stream_protocol::socket near(io, asio::local::stream_protocol(), (*tunnel)->release());
    asio::write(near, asio::buffer(std::string("ping")));
    std::string got(4, '\0');
    asio::read(far, asio::buffer(got));
    EXPECT_EQ(got, "ping");
    asio::write(far, asio::buffer(std::string("pong")));
    asio::read(near, asio::buffer(got));
    EXPECT_EQ(got, "pong");

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].messageType, "ListDevices");
    EXPECT_EQ(requests[1].messageType, "Connect");
    EXPECT_EQ(requests[1].deviceID, 5u);
    // This is 9002 in network byte order: 0x232A with its bytes swapped is 0x2A23, or 10787.
    EXPECT_EQ(requests[1].portNumber, 10787u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.progName, "Velkora");
        EXPECT_EQ(request.clientVersion, "Velkora");
    }
}

TEST_F(Usbmux, ConnectFailuresSayWhatWentWrong) {
    struct Case {
        const char* name;
        std::optional<std::string> udid;
        uint16_t port;
        const char* expected;
        size_t requests;
    };
    service.attach(7, "CABLED", {});
    // The request count shows how far the client got: an unknown UDID ends after ListDevices,
    // while a known device also costs a Connect, which the fake refuses because it forwards no
    // port.
    for (const Case& c : {Case{"unknown udid", "OTHER", 9002, "no USB device attached", 1},
                          Case{"nothing listening", "CABLED", 9002, "the device is not listening on the port", 2}}) {
        SCOPED_TRACE(c.name);
        // The fake keeps the requests of earlier rows, so the difference is what belongs to this
        // one.
        const size_t before = service.requests().size();
        auto tunnel = connect(c.udid, c.port);
        ASSERT_FALSE(tunnel.ok());
        EXPECT_EQ(failureText(tunnel.error()), c.expected);
        EXPECT_EQ(service.requests().size() - before, c.requests);
    }
    service.detach(7);
    auto none = connect(std::nullopt, 9002);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(failureText(none.error()), "no USB device attached");
}

TEST_F(Usbmux, RepliesThatBreakTheProtocolFailTheOperation) {
    auto result = [](const std::string& entries) {
        return FakeUsbmuxd::frame(FakeUsbmuxd::plistXml(entries));
    };
    // The 16-byte message header: the total length with its lowest byte first, then twelve zero
    // bytes. The total counts the header too, so `header(16)` announces an empty body, and
    // `header(64)` starts with 0x40 and promises 48 bytes.
    auto header = [](uint32_t total) {
        std::string out;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
        return out + std::string(12, '\0');
    };
    struct Case {
        const char* name;
        std::string reply;
        const char* expected;
    };
    // Each reply answers a Connect. Totals of 0, 15 and 1048576 are refused from the header alone,
    // as those rows send no body. A header of 64 with five bytes after it, or just two bytes of a
    // header, ends as a closed socket because the reply stops there. The text with a NUL is built
    // with its length of 83, since a string made from the bare literal would end at the NUL.
    const Case cases[] = {
        {"result 2", result("<key>MessageType</key><string>Result</string><key>Number</key><integer>2</integer>"),
         "no USB device attached"},
        {"result 5", result("<key>MessageType</key><string>Result</string><key>Number</key><integer>5</integer>"),
         "usbmuxd result 5"},
        {"no number", result("<key>MessageType</key><string>Result</string>"), "usbmuxd result -1"},
        {"not a result", result("<key>MessageType</key><string>Attached</string><key>Number</key><integer>0</integer>"),
         "usbmuxd protocol error: unexpected reply to Connect"},
        {"empty body", header(16), "usbmuxd protocol error: unexpected reply to Connect"},
        {"total 15", header(15), "usbmuxd protocol error: bad message length 15"},
        {"total 0", header(0), "usbmuxd protocol error: bad message length 0"},
        {"total 1 MiB", header(1048576), "usbmuxd protocol error: bad message length 1048576"},
        {"body not a property list", FakeUsbmuxd::frame("not a plist at all"), "usbmuxd protocol error: non-dictionary message"},
        {"root not a dictionary",
         FakeUsbmuxd::frame("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>"),
         "usbmuxd protocol error: non-dictionary message"},
        {"text holding a NUL byte",
         result(std::string("<key>MessageType</key><string>Res\0ult</string><key>Number</key><integer>0</integer>", 83)),
         "usbmuxd protocol error: unexpected reply to Connect"},
        {"closed in the body", header(64) + "<?xml", "usbmuxd protocol error: socket closed"},
        {"closed in the header", std::string("\x20\x00", 2), "usbmuxd protocol error: socket closed"},
    };
    service.attach(9, "CABLED", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.answerNextWith(c.reply);
        // Connecting by device ID skips the listing, so the scripted reply meets the Connect and
        // not a ListDevices.
        auto tunnel = await<std::shared_ptr<UsbmuxTunnel>>([&](auto done) { client.connect(int64_t{9}, 9002, done); });
        ASSERT_FALSE(tunnel.ok());
        EXPECT_EQ(failureText(tunnel.error()), c.expected);
    }
    // A reply of a total of 1,048,575 bytes is read (and is no property list here).
    service.answerNextWith(header(1048575) + std::string(1048575 - 16, ' '));
    // One below the refused 1048576: the 16-byte header and 1048559 spaces. The error is now about
    // the content and not the length, which shows that the limit itself let it through.
    auto big = await<std::shared_ptr<UsbmuxTunnel>>([&](auto done) { client.connect(int64_t{9}, 9002, done); });
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(failureText(big.error()), "usbmuxd protocol error: non-dictionary message");
}

TEST_F(Usbmux, WithoutTheServiceEveryOperationFailsWithTheConnectionsError) {
    UsbmuxClient nowhere((home / "missing").string());
    auto devices = await<std::vector<UsbmuxDevice>>([&](auto done) { nowhere.listDevices(done); });
    ASSERT_FALSE(devices.ok());
    // A failed connection to the socket comes back as the general `Error`, and not as one of the
    // multiplexer's own kinds.
    EXPECT_TRUE(std::holds_alternative<Error>(devices.error()));
}

// Every device here has a name, so each test can wait until every name fetch has ended.
class Watcher : public ::testing::Test {
protected:
    TempHome home;
    // The watcher's callbacks run when the test pumps or advances this scheduler, so `lists` needs
    // no lock.
    ManualScheduler main;
    FakeUsbmuxd service{home / "usbmuxd"};
    UsbmuxClient client{service.path().string()};
    std::vector<std::vector<UsbmuxDevice>> lists;
    std::shared_ptr<UsbmuxDeviceWatcher> watcher;
    // The watcher goes first; then work it had already posted runs while `lists` still exists.
    void TearDown() override {
        watcher.reset();
        main.drain();
    }
    void start() {
        watcher = UsbmuxDeviceWatcher::start(client, main, [this](std::vector<UsbmuxDevice> list) { lists.push_back(std::move(list)); });
    }
    static std::vector<std::string> udids(const std::vector<UsbmuxDevice>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d.udid);
        return out;
    }
};

TEST_F(Watcher, ListsDevicesSortedAsTheyComeAndGoAndIgnoresWhatIsNoCable) {
    service.attach(4, "BBB", {}, "USB", "Tablet B");
    start();
    // First without its name, then with it.
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 2 && service.listenerCount() == 1; }));
    EXPECT_EQ(udids(lists[0]), (std::vector<std::string>{"BBB"}));
    EXPECT_FALSE(lists[0][0].name);
    EXPECT_EQ(lists[1][0].name, "Tablet B");

    service.attach(6, "AAA", {}, "USB", "Tablet A");
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 4; }));
    // Sorted by UDID and not by arrival or ID: AAA has ID 6 and came second.
    EXPECT_EQ(udids(lists[2]), (std::vector<std::string>{"AAA", "BBB"}));
    EXPECT_EQ(lists[3][0].name, "Tablet A");

    // Neither a networked device nor the detachment of an unknown ID 99 may give a list. If one
    // did, the fifth list would still hold BBB and the check below would fail.
    service.attach(8, "NET", {}, "Network", "Router");
    service.detach(99);
    service.detach(4);
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 5; }));
    EXPECT_EQ(udids(lists[4]), (std::vector<std::string>{"AAA"}));
    EXPECT_EQ(lists[4][0].deviceID, 6);
}

TEST_F(Watcher, ABrokenConnectionEmptiesTheListAndTheWatcherListensAgainAfterThreeSeconds) {
    start();
    ASSERT_TRUE(pumpUntil(main, [&] { return service.listenerCount() == 1; }));
    EXPECT_TRUE(lists.empty());  // an empty scan reports nothing
    service.attach(4, "AAA", {}, "USB", "Tablet A");
    service.attach(5, "BBB", {}, "USB", "Tablet B");
    // Two lists for each device, first without and then with its name.
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 4; }));

    // Opened before the drop so that the message cannot be logged before the watch begins.
    LogWatch log;
    service.dropListeners();
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 5; }));
    EXPECT_TRUE(lists[4].empty());
    EXPECT_TRUE(log.waitFor(" \u2014 retrying in 3s"));
    // Steps of 2900 ms and then 100 ms pin the delay to 3 seconds: no listener just before, one
    // once it is reached.
    main.advance(2900ms);
    EXPECT_EQ(service.listenerCount(), 0u);
    main.advance(100ms);
    ASSERT_TRUE(pumpUntil(main, [&] { return service.listenerCount() == 1; }));
    service.attach(7, "CCC", {}, "USB", "Tablet C");
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 7; }));
    EXPECT_EQ(udids(lists[5]), (std::vector<std::string>{"CCC"}));
    EXPECT_EQ(lists[6][0].name, "Tablet C");
}

// A computer without the service: the watcher says so once, keeps trying every 3 seconds, and finds the
// service on the first try after it comes.
TEST_F(Watcher, WithoutTheServiceTheWatcherTriesEveryThreeSecondsUntilItComes) {
    LogWatch log;
    // Nothing exists at this path yet, so a try ends with the system's error for a missing file,
    // which the first log line carries.
    const auto later = home / "later-usbmuxd";
    watcher = UsbmuxDeviceWatcher::start(UsbmuxClient(later.string()), main, [this](std::vector<UsbmuxDevice> list) { lists.push_back(std::move(list)); });
    ASSERT_TRUE(pumpUntil(main, [&] { return log.count("usbmux watcher: No such file or directory \u2014 retrying in 3s") == 1; }));
    // Three more failed tries, at 3, 6 and 9 seconds, of which none may add a log line.
    for (int i = 0; i < 3; ++i) {
        main.advance(3s);
        main.drain();
    }
    EXPECT_EQ(log.count("retrying in 3s"), 1u) << "the retries stay quiet";
    FakeUsbmuxd arrived(later);
    arrived.attach(4, "AAA", {}, "USB", "Tablet A");
    // The next try is due at 12 seconds, so at 11.9 the service that has come is still unnoticed.
    main.advance(2900ms);
    main.drain();
    EXPECT_EQ(arrived.listenerCount(), 0u);
    main.advance(100ms);
    ASSERT_TRUE(pumpUntil(main, [&] { return arrived.listenerCount() == 1; }));
    EXPECT_TRUE(pumpUntil(main, [&] { return log.count("usbmux watcher: usbmuxd answers again") == 1; }));
}

}  // namespace

namespace {

// A device whose lockdown port takes the tunnel and never answers: the name fetch gives up after its
// limit and closes the tunnel; the device stays on the list without a name.
TEST_F(Watcher, ANameFetchGivesUpOnASilentLockdownAndClosesItsTunnel) {
    asio::io_context io;
    // The kernel completes connections to a listening socket by itself, so the tunnel can open
    // although nothing has accepted it yet.
    asio::ip::tcp::acceptor lockdown(io, {asio::ip::make_address("127.0.0.1"), 0});
    service.attach(4, "AAA", {{usbmux::kLockdownPort, lockdown.local_endpoint().port()}});
    watcher = UsbmuxDeviceWatcher::start(client, main, [this](std::vector<UsbmuxDevice> list) { lists.push_back(std::move(list)); },
                                         300ms);
    ASSERT_TRUE(pumpUntil(main, [&] { return lists.size() == 1 && service.listenerCount() == 1; }));
    asio::ip::tcp::socket asked(io);
    lockdown.accept(asked);
    timeval wait{20, 0};
    setsockopt(asked.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // This thread does not pump `main` while it reads, so the 300 ms limit has to run out without
    // that scheduler. What the fetch sends is read and dropped until the end of the stream, which
    // shows that the tunnel was closed.
    std::array<char, 4096> request;
    std::error_code ec;
    while (!ec) asked.read_some(asio::buffer(request), ec);
    EXPECT_EQ(ec, asio::error::eof) << "the silent lockdown's tunnel stayed open: " << ec.message();
    main.drain();
    // Giving up adds no list: the device stays as first reported.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(udids(lists[0]), (std::vector<std::string>{"AAA"}));
    EXPECT_FALSE(lists[0][0].name);
}

TEST(UsbmuxSocketAddress, TheProgramReadsWhereTheServiceListensAsItsClientsDo) {
    struct Row {
        const char* value;
        std::optional<std::string> path;
    };
    // An unset variable gives the default path. The prefix counts only as `UNIX:` in capitals with
    // a path behind it; a host and port is refused.
    const Row rows[] = {
        {nullptr, "/var/run/usbmuxd"},
        {"", "/var/run/usbmuxd"},
        {"UNIX:/tmp/fake/usbmuxd", "/tmp/fake/usbmuxd"},
        {"UNIX:", std::nullopt},
        {"127.0.0.1:27015", std::nullopt},
        {"unix:/tmp/usbmuxd", std::nullopt},
    };
    for (const auto& row : rows) {
        auto path = usbmuxSocketPath(row.value);
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.path) {
            ASSERT_TRUE(path.ok());
            EXPECT_EQ(*path, *row.path);
        } else {
            ASSERT_FALSE(path.ok());
            EXPECT_NE(path.error().message.find("USBMUXD_SOCKET_ADDRESS"), std::string::npos);
        }
    }
}

}  // namespace
