// The Pair over Remote window on loopback: one attempt at a time, the cooldown after three failures,
// expiry, reopening, and what closing the window does to a running attempt.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio.hpp>

#include "SenderPairingFixture.h"
#include "devices/paired/RemotePairing.h"
#include "foundation/AsioQueue.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

class RemotePairingWindowTest : public SenderPairingFixture {
protected:
    void SetUp() override {
        SenderPairingFixture::SetUp();
        RemotePairing::Dependencies deps;
        deps.pairing = pairing;
        deps.listen = [this](TcpPairingListener::ConnectionHandler handler, TcpPairingListener::FailureHandler failed) {
            handOver = handler;
            auto made = TcpPairingListener::listen("127.0.0.1", 0, std::move(handler), std::move(failed));
            if (made) port = (*made)->port();
            return made;
        };
        remote = RemotePairing::make(std::move(deps));
    }
    void TearDown() override { remote.reset(); }

    // A device pairs through the window; the outcome once both sides ended.
    bool pairs(PairingDevice& device) {
        auto outcome = device.pairWith(port);
        pumpUntil(main, [&] { return outcome->has_value(); });
        return outcome->has_value() && (*outcome)->ok();
    }

    std::shared_ptr<RemotePairing> remote;
    uint16_t port = 0;
    TcpPairingListener::ConnectionHandler handOver;  // gives the window a connection as its listener would
};

// An accepted connection that never becomes usable: the exchange waits on it without a deadline of its own.
class StalledConnection final : public PairingConnection {
public:
    explicit StalledConnection(Scheduler& scheduler) : scheduler_(scheduler) {}
    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override {}
    void cancel() override {
        if (std::exchange(cancelled, true)) return;
        scheduler_.post([handler = handler_] {
            if (handler) handler(State::cancelled, std::nullopt);
        });
    }
    void send(std::string, SendCompletion completion) override {
        scheduler_.post([completion] { completion(Error{"stalled"}); });
    }
    void receive(size_t, ReceiveCompletion completion) override {
        scheduler_.post([completion] { completion(failure("stalled")); });
    }
    bool cancelled = false;

private:
    Scheduler& scheduler_;
    StateHandler handler_;
};

TEST_F(RemotePairingWindowTest, ADevicePairsThroughTheWindowWhichThenClosesWithoutTurnedOff) {
    LogWatch log;
    remote->open();
    EXPECT_EQ(message(), "Pair over Remote is on");
    EXPECT_EQ(remote->status(), RemotePairing::Status::open);

    PairingDevice device(home / "device", "Tablet", main);
    ASSERT_TRUE(pairs(device));
    ASSERT_TRUE(pumpUntil(main, [&] { return remote->status() == RemotePairing::Status::off; }));
    EXPECT_EQ(message(), "Paired with Tablet");
    EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
    EXPECT_EQ(device.store.pin(senderStore.installID().value_or("")), senderStore.ownSPKI());
    EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
    EXPECT_TRUE(made_.empty());  // the device asks to be dialled itself
    const std::string logged = log.since();
    for (const char* line : {"remotePairing: window opened", "remotePairing: handshake started", "remotePairing: completed",
                             "remotePairing: window closed reason=success"})
        EXPECT_NE(logged.find(line), std::string::npos) << line;

    // The listener is gone with the window.
    PairingDevice late(home / "late", "Phone", main);
    EXPECT_FALSE(pairs(late));
}

TEST_F(RemotePairingWindowTest, ASecondConnectionDuringAnAttemptIsRefusedAsBusyAndTheFirstGoesOn) {
    remote->open();
    senderOwner = OwnerAnswer::waits;
    PairingDevice first(home / "first", "Tablet", main);
    auto outcome = first.pairWith(port);
    ASSERT_TRUE(pumpUntil(main, [&] { return senderPrompt->pending().has_value(); }));
    EXPECT_EQ(remote->status(), RemotePairing::Status::confirmationPending);

    LogWatch log;
    PairingDevice second(home / "second", "Phone", main);
    EXPECT_FALSE(pairs(second));
    EXPECT_NE(log.since().find("remotePairing: attempt rejected admission=busy"), std::string::npos);

    senderPrompt->answer(true);
    ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->ok());
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Paired with Tablet"; }));
}

// The Devices page is drawn again a turn after the controller announces a change. A device's attempt is
// announced as it starts, so the page drawn then says the pairing is in progress while the owner is asked.
TEST_F(RemotePairingWindowTest, AnAttemptIsAnnouncedAsItStartsSoThePageDrawnThenShowsIt) {
    remote->open();
    std::vector<RemotePairing::Status> drawn;
    const auto observation = controller->observeWillChange([&] { main.post([&] { drawn.push_back(remote->status()); }); });
    senderOwner = OwnerAnswer::waits;
    PairingDevice device(home / "device", "Tablet", main);
    auto outcome = device.pairWith(port);
    ASSERT_TRUE(pumpUntil(main, [&] { return senderPrompt->pending().has_value(); }));
    pumpUntil(main, [&] { return !drawn.empty() && drawn.back() != RemotePairing::Status::open; });
    EXPECT_TRUE(!drawn.empty() && drawn.back() != RemotePairing::Status::open) << drawn.size() << " pages drawn, the last showing the window open";
    controller->unobserveWillChange(observation);

    senderPrompt->answer(true);
    ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value(); }));
    EXPECT_TRUE((*outcome)->ok());
}

TEST_F(RemotePairingWindowTest, ThreeFailuresCoolTheWindowDownForThirtySeconds) {
    remote->open();
    senderOwner = OwnerAnswer::declines;
    for (int i = 0; i < 3; ++i) {
        PairingDevice device(home / ("declined" + std::to_string(i)), "Tablet", main);
        EXPECT_FALSE(pairs(device));
        ASSERT_TRUE(pumpUntil(main, [&] { return !remote->window().attemptInProgress; }));
        EXPECT_EQ(message(), "Pairing was rejected");
    }
    EXPECT_EQ(remote->window().consecutiveFailures, 0);
    ASSERT_TRUE(remote->window().cooldownUntil);

    senderOwner = OwnerAnswer::accepts;
    LogWatch log;
    {
        PairingDevice early(home / "early", "Tablet", main);
        EXPECT_FALSE(pairs(early));
    }
    EXPECT_NE(log.since().find("remotePairing: attempt rejected admission=coolingDown"), std::string::npos);

    main.advance(30s);
    PairingDevice later(home / "later", "Tablet", main);
    EXPECT_TRUE(pairs(later));
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Paired with Tablet"; }));
}

TEST_F(RemotePairingWindowTest, ExpiryTurnsTheWindowOffAndReopeningRestartsItsThreeMinutes) {
    LogWatch log;
    remote->open();
    main.advance(100s);
    remote->open();
    EXPECT_NE(log.since().find("remotePairing: window closed reason=reopen"), std::string::npos);
    EXPECT_EQ(message(), "Pair over Remote is on");
    main.advance(179s);
    EXPECT_EQ(remote->status(), RemotePairing::Status::open);
    EXPECT_EQ(message(), "Pair over Remote is on");
    main.advance(1s);
    EXPECT_EQ(remote->status(), RemotePairing::Status::off);
    EXPECT_EQ(message(), "Pair over Remote turned off");
    EXPECT_NE(log.since().find("remotePairing: window closed reason=expired"), std::string::npos);

    remote->open();
    remote->close("userClosed");
    EXPECT_FALSE(pairing->pairingMessage());
}

// The descriptor of this process's TCP socket listening on loopback port `port`, or -1.
int listeningSocketOn(uint16_t port) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        const int fd = atoi(entry->d_name);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) found = fd;
    }
    closedir(folder);
    return found;
}

TEST_F(RemotePairingWindowTest, AListenerThatFailsAfterTheStartClosesTheWindow) {
    LogWatch log;
    remote->open();
    ASSERT_EQ(remote->status(), RemotePairing::Status::open);
    const int fd = listeningSocketOn(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(shutdown(fd, SHUT_RDWR), 0);  // the socket no longer listens: accepting fails for good

    ASSERT_TRUE(pumpUntil(main, [&] { return remote->status() == RemotePairing::Status::off; }));
    EXPECT_EQ(message(), "Couldn't start Pair over Remote");
    const std::string lines = log.since();
    const size_t failed = lines.find("remotePairing: listener failed: ");
    EXPECT_NE(failed, std::string::npos) << lines;
    EXPECT_NE(lines.find("remotePairing: window closed reason=listenerFailed", failed), std::string::npos) << lines;

    remote->open();  // the window can be opened again on a new listener
    EXPECT_EQ(remote->status(), RemotePairing::Status::open);
    EXPECT_EQ(message(), "Pair over Remote is on");
}

TEST_F(RemotePairingWindowTest, ClosingDuringAnAttemptWithdrawsItAndANewWindowAdmitsTheNextDevice) {
    remote->open();
    senderOwner = OwnerAnswer::waits;
    PairingDevice first(home / "first", "Tablet", main);
    auto outcome = first.pairWith(port);
    ASSERT_TRUE(pumpUntil(main, [&] { return senderPrompt->pending().has_value(); }));

    remote->close("userClosed");
    ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value(); }));
    EXPECT_FALSE((*outcome)->ok());
    EXPECT_FALSE(senderPrompt->pending());
    EXPECT_FALSE(senderStore.pin(first.deviceID));
    EXPECT_EQ(remote->status(), RemotePairing::Status::off);

    senderOwner = OwnerAnswer::accepts;
    remote->open();
    PairingDevice next(home / "next", "Phone", main);
    EXPECT_TRUE(pairs(next));
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Paired with Phone"; }));
}

// A connection that stalls before the exchange begins holds the window only until the exchange's own
// time limit (65 s) ends the attempt, which comes before the window's 90 s deadline for an attempt.
TEST_F(RemotePairingWindowTest, AStalledAttemptEndsWithinItsTimeLimitAndCountsAsAFailure) {
    remote->open();
    LogWatch log;
    auto stalled = std::make_shared<StalledConnection>(main);
    handOver(stalled);
    ASSERT_TRUE(pumpUntil(main, [&] { return remote->window().attemptInProgress; }));
    main.advance(64s);
    EXPECT_FALSE(stalled->cancelled);
    EXPECT_EQ(remote->status(), RemotePairing::Status::attemptInProgress);

    main.advance(1s);
    ASSERT_TRUE(pumpUntil(main, [&] { return !remote->window().attemptInProgress; }));
    EXPECT_TRUE(stalled->cancelled);
    EXPECT_NE(log.since().find("remotePairing: failed error="), std::string::npos);
    EXPECT_EQ(remote->window().consecutiveFailures, 1);
    // The window stays open for the rest of its three minutes and admits the next device.
    EXPECT_EQ(remote->status(), RemotePairing::Status::open);
    PairingDevice device(home / "device", "Tablet", main);
    EXPECT_TRUE(pairs(device));
}

TEST_F(RemotePairingWindowTest, AFloodOfSilentConnectionsLeavesRoomForAGenuinePairing) {
    remote->open();
    LogWatch log;
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> flood;
    for (int i = 0; i < 40; ++i) {
        flood.emplace_back(io);
        flood.back().connect({asio::ip::make_address("127.0.0.1"), port});
    }
    // One connection says a byte and stalls: it holds the window's attempt until that fails in time.
    asio::ip::tcp::socket stalled(io);
    stalled.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(stalled, asio::buffer(std::string(1, '\0')));
    // Its first-message deadline is armed once the responder saw the connection ready.
    ASSERT_TRUE(pumpUntil(main, [&] {
        return remote->window().attemptInProgress && log.since().find("pairDebug: responder connected") != std::string::npos;
    }));
    main.advance(10s);
    ASSERT_TRUE(pumpUntil(main, [&] { return !remote->window().attemptInProgress; }));
    EXPECT_EQ(remote->window().consecutiveFailures, 1);
    EXPECT_EQ(log.since().find("admission=busy"), std::string::npos) << "no silent connection reached the window";

    PairingDevice device(home / "device", "Tablet", main);
    EXPECT_TRUE(pairs(device));
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Paired with Tablet"; }));
}

}  // namespace
