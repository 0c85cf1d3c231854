// Knocks against a pinned TLS listener of ours on loopback, and the result each ending gives.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <future>

#include "pairing/identity/DeviceIdentity.h"
#include "pairing/remote/RemoteKnock.h"
#include "wire/RemoteConnectRequestPolicy.h"
#include "support/LogWatch.h"
#include "support/LoopbackTlsListener.h"
#include "support/ManualScheduler.h"
#include "support/TlsTestIdentities.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using namespace std::chrono_literals;
using Kind = RemoteKnockResult::Kind;

namespace {

using velkora::testing::keyOf;
using velkora::testing::newIdentity;

// Port 0 lets the system choose a free port. The acceptor closes on return, so nothing of ours
// listens there afterwards.
uint16_t unusedPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// The first four bytes are the body's length, most significant byte first: 0x31 is 49 bytes for
// "manual", and "automatic" is three letters longer, hence 0x34. The string length 4 is given
// explicitly because the prefix starts with zero bytes.
TEST(RemoteConnectRequestFrame, BytesOfBothIntents) {
    EXPECT_EQ(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual),
              std::string("\0\0\0\x31", 4) + R"({"type":"remoteConnectRequest","intent":"manual"})");
    EXPECT_EQ(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::automatic),
              std::string("\0\0\0\x34", 4) + R"({"type":"remoteConnectRequest","intent":"automatic"})");
}

// A body nested past a control message's bound is read as no request for the owner's own click.
TEST(RemoteConnectRequestFrame, ABodyNestedTooDeepIsAutomatic) {
    // Builds a correct length prefix around the body, so that the nesting is the one thing decode
    // can object to.
    auto frame = [](int arrays) {
        const std::string body = R"({"type":"remoteConnectRequest","intent":"manual","x":)" + std::string(size_t(arrays), '[') +
                                 std::string(size_t(arrays), ']') + "}";
        const auto n = uint32_t(body.size());
        return std::string{char(n >> 24), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff)} + body;
    };
    // The object counts as a level too: 63 arrays make 64 levels and still read as manual, while
    // 64 arrays make 65 and fall back to automatic.
    EXPECT_EQ(RemoteConnectRequestPolicy::decode(frame(63)), SessionInvitationIntent::manual);
    EXPECT_EQ(RemoteConnectRequestPolicy::decode(frame(64)), SessionInvitationIntent::automatic);
    EXPECT_EQ(RemoteConnectRequestPolicy::decode(frame(98)), SessionInvitationIntent::automatic);
}

// The Mac's connect-request listener: pinned TLS 1.3, reads one frame and closes.
class KnockTarget : public ::testing::Test {
protected:
    // Listener and knock get separate queues, so neither side's callbacks hold up the other's.
    SerialQueue listenQueue{"knock.listener"};
    SerialQueue knockQueue{"knock"};
    std::shared_ptr<const TlsIdentity> sender = newIdentity();
    std::shared_ptr<const TlsIdentity> device = newIdentity();
    // Handed to the listener through a callback. Tests fill it before they call listen, as the
    // listener's side reads it without a lock; left empty, it accepts no device.
    std::vector<std::string> acceptedKeys;
    // A promise takes one value, so one fixture can receive one request.
    std::promise<std::string> received;
    std::shared_ptr<TlsListener> listener;

    void listen() {
        auto readOneRequest = [this](std::shared_ptr<TlsConnection> c) {
            // The knocks in this fixture send the automatic intent, so the listener asks for just
            // that frame's length: 4 + 52 = 56 bytes. A failed read is passed on as an empty
            // string.
            size_t size = RemoteConnectRequestPolicy::encode(SessionInvitationIntent::automatic).size();
            c->receive(size, [this, c](Result<std::string> bytes) {
                received.set_value(bytes.valueOr(""));
                c->cancel();
            });
        };
        listener = velkora::testing::listenPinnedOnLoopback(listenQueue, sender, [this] { return acceptedKeys; }, readOneRequest);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(listener);
    }
    void TearDown() override {
        if (listener) listener->stop();
    }

    // Runs one knock to its end and returns the result. The port is an int so that values no port
    // can have get through to the knock; without timers of its own the knock uses its queue's.
    RemoteKnockResult knock(int port, std::string expected, RemoteKnock::OtherPeer otherPeer = {},
                            Scheduler* timers = nullptr, std::function<void()> whileWaiting = {}) {
        std::promise<RemoteKnockResult> result;
        int calls = 0;
        RemoteKnockRequest request{"127.0.0.1", port, {device}, std::move(expected), SessionInvitationIntent::automatic,
                                   std::move(otherPeer)};
        auto running = startRemoteKnock(request, knockQueue, timers ? *timers : knockQueue, [&](RemoteKnockResult r) {
            // Only the first result goes into the promise, which would throw on a second; later
            // ones still raise the count and fail the check below.
            if (++calls == 1) result.set_value(r);
        });
        auto future = result.get_future();
        // Runs on the test's thread once the knock has started, so it can play the host's part or
        // move a manual clock.
        if (whileWaiting) whileWaiting();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(calls, 1);
        return future.get();
    }
};

TEST_F(KnockTarget, DeliveredWhenTheHostPresentsThePinnedKeyAndTakesTheRequest) {
    acceptedKeys = {keyOf(device)};
    listen();
    EXPECT_EQ(knock(listener->port(), keyOf(sender)), RemoteKnockResult::of(Kind::delivered));
    auto future = received.get_future();
    // The knock's result and the listener's read finish on different queues, so the request may
    // still be on its way and gets a wait of its own.
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), RemoteConnectRequestPolicy::encode(SessionInvitationIntent::automatic));
}

TEST_F(KnockTarget, NotAcceptedWhenTheHostRefusesThisDevice) {
    // Created before the listener starts, so that the refusal's log line cannot come too early to
    // be seen.
    velkora::testing::LogWatch log;
    listen();  // trusts nobody
    EXPECT_EQ(knock(listener->port(), keyOf(sender)), RemoteKnockResult::of(Kind::notAccepted));
    // The knock hears the host's alert before the host's own report of the refusal is done.
    EXPECT_TRUE(log.waitFor("SECURITY: TLS handshake refused (the peer's key is not pinned)"));
}

TEST_F(KnockTarget, AnotherKeyIsAnIdentityMismatchNamingItsPeer) {
    // The listener accepts this device, so the ending can come only from the host's key, which is
    // not the expected one.
    acceptedKeys = {keyOf(device)};
    listen();
    std::string senderKey = keyOf(sender);
    auto otherHost = keyOf(newIdentity());
    // Given the key the host really presented, not the expected one, and names the peer that key
    // belongs to. The second knock's lookup knows no key, and the mismatch is then reported
    // without a name.
    auto lookup = [senderKey](const std::string& presented) -> std::optional<std::string> {
        if (presented == senderKey) return std::string("studio-peer");
        return std::nullopt;
    };
    EXPECT_EQ(knock(listener->port(), otherHost, lookup), RemoteKnockResult::identityMismatch("studio-peer"));
    EXPECT_EQ(knock(listener->port(), otherHost, [](const std::string&) { return std::optional<std::string>(); }),
              RemoteKnockResult::identityMismatch(std::nullopt));
}

TEST_F(KnockTarget, RefusedWhenNothingListens) {
    EXPECT_EQ(knock(unusedPort(), keyOf(sender)), RemoteKnockResult::of(Kind::refused));
}

TEST_F(KnockTarget, AnInvalidPortIsAFailure) {
    // TCP ports end at 65535 and 0 cannot be connected to, so both are reported as failures and
    // not as a refused connection.
    EXPECT_EQ(knock(0, keyOf(sender)), RemoteKnockResult::of(Kind::failed));
    EXPECT_EQ(knock(70000, keyOf(sender)), RemoteKnockResult::of(Kind::failed));
}

// The acceptor completes the TCP connection but never sends a byte, so the TLS handshake hangs
// until the time limit.
TEST_F(KnockTarget, TimedOutWhenTheHandshakeNeverEnds) {
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
    velkora::testing::ManualScheduler timers;
    auto result = knock(silent.local_endpoint().port(), keyOf(sender), {}, &timers, [&] {
        asio::ip::tcp::socket accepted(io);
        // Accepting first makes sure the knock has connected before the clock moves. The socket
        // stays open until both steps are done, so that the host's closing cannot end the knock
        // ahead of the timer.
        silent.accept(accepted);
        // Together the two steps bring the clock to 8000 ms, by which the knock's time limit must
        // have passed.
        timers.advance(7999ms);
        timers.advance(1ms);
    });
    EXPECT_EQ(result, RemoteKnockResult::of(Kind::timedOut));
}

// The result of each ending, with and without the frame sent.
TEST(RemoteKnockDecision, EndingsAndTheirResults) {
    const std::string expected = "expected-key";
    // The decision is asked for directly, so the result callback has nothing to do; the lookup
    // answers "other" for whatever key it gets.
    RemoteKnock knock(expected, [](const std::string&) { return std::optional<std::string>("other"); }, [](auto) {});
    using E = RemoteKnock::OwnEvent;
    struct Case {
        RemoteKnock::Event event;
        std::optional<std::string> presented;
        bool frameSent;
        RemoteKnockResult result;
    };
    // Once the expected key was presented and the frame sent, endings such as a timeout or a reset
    // count as delivered. A TLS failure does not: in TLS 1.3 the client can send before the host
    // has judged its certificate, so a refusal arrives after the frame. A wrong key outweighs a
    // sent frame, as the fourth row shows. Rows with a system error code and no key tell the
    // network failures apart.
    const std::vector<Case> cases = {
        {E::received, expected, true, RemoteKnockResult::of(Kind::delivered)},
        {E::timer, std::nullopt, false, RemoteKnockResult::of(Kind::timedOut)},
        {E::timer, expected, true, RemoteKnockResult::of(Kind::delivered)},
        {E::timer, std::string("another"), true, RemoteKnockResult::identityMismatch("other")},
        {E::tls, expected, true, RemoteKnockResult::of(Kind::notAccepted)},
        {E::tls, std::nullopt, false, RemoteKnockResult::of(Kind::failed)},
        {E::dns, std::nullopt, false, RemoteKnockResult::of(Kind::dnsFailed)},
        {E::dns, expected, true, RemoteKnockResult::of(Kind::delivered)},
        {E::other, std::nullopt, false, RemoteKnockResult::of(Kind::failed)},
        {E::other, expected, true, RemoteKnockResult::of(Kind::delivered)},
        {ECONNRESET, expected, true, RemoteKnockResult::of(Kind::delivered)},
        {ENETDOWN, std::nullopt, false, RemoteKnockResult::of(Kind::unreachable)},
        {ENETUNREACH, std::nullopt, false, RemoteKnockResult::of(Kind::unreachable)},
        {EHOSTUNREACH, std::nullopt, false, RemoteKnockResult::of(Kind::unreachable)},
        {ETIMEDOUT, std::nullopt, false, RemoteKnockResult::of(Kind::timedOut)},
        {ECONNREFUSED, std::nullopt, false, RemoteKnockResult::of(Kind::refused)},
        {EACCES, std::nullopt, false, RemoteKnockResult::of(Kind::failed)},
    };
    // The index is printed on failure because the rows have no names.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(knock.decide(cases[i].event, cases[i].presented, cases[i].frameSent), cases[i].result) << "case " << i;
}

// A failure, the time limit and an abandon arrive one after another, as they may when a connection
// fails close to its limit. The owner must hear of the first and nothing more.
TEST(RemoteKnockDecision, OnlyTheFirstEventCounts) {
    std::vector<RemoteKnockResult> results;
    // No lookup is needed here, since no key was presented.
    auto knock = std::make_shared<RemoteKnock>("expected-key", nullptr, [&](RemoteKnockResult r) { results.push_back(r); });
    TlsConnection::Failure dnsFailure{"no such host", false, 0, true};
    knock->handleState(TlsConnection::State::failed, dnsFailure);
    knock->timeLimitReached();
    knock->abandon();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], RemoteKnockResult::of(Kind::dnsFailed));
}

}  // namespace
