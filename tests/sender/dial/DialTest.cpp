/*
 * Dials a sender session over TCP against loopback peers and checks what its owner sees: connects,
 * log lines, statuses, recovery events and trust failures. Calls on the session go through
 * onQueue, and its timers run on a clock that moves by queue->advance, so a five-second limit
 * costs no real waiting. Real sockets progress on their own, which is why tests wait for them with
 * pumpUntil or awaitDialUnderway before moving that clock. The last test needs no session and
 * checks only the texts shown for waiting and for USB failures.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <future>

#include "DialHarness.h"
#include "sender/connection/ControllerTransportLink.h"
#include "sender/connection/SenderDialTexts.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct Dial : DialHarness {
    // Dials the pinned receiver over TCP; its side of the connection once both ends are up, else none.
    std::shared_ptr<TlsConnection> connectToReceiver() {
        // Needs listen() and makeSender() first, as the port comes from the listener and the dial
        // goes to the session.
        onQueue([&](SenderSession& s) {
            s.dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", listener->port()), tlsPinning(receiverIdentity));
        });
        std::shared_ptr<TlsConnection> peer;
        // Both ends must be up, as they finish independently. The exact count of 1 limits this
        // helper to a test's first connection.
        bool up = pumpUntil([&] {
            std::lock_guard lock(acceptedLock);
            if (!accepted.empty()) peer = accepted[0];
            return peer != nullptr && delegate->connects == 1;
        });
        // The receiver may have accepted while the sender never reported a connect, so peer can be
        // set even when the wait failed.
        return up ? peer : nullptr;
    }
};

TEST_F(Dial, PinnedReceiverConnectsAndItsControlMessagesArrive) {
    listen();
    makeSender();
    std::vector<int64_t> heard;  // the widths of the hellos the owner was told of
    sender->onHello = [&](const DeviceHello& hello) { heard.push_back(hello.pixelsWide); };
    auto peer = connectToReceiver();
    ASSERT_TRUE(peer);
    auto frame = makeLengthPrefixedFrame(
        std::string_view(R"({"type":"hello","id":"receiver-1","pixelsWide":2048,"pixelsHigh":1536,"scale":2})"));
    ASSERT_TRUE(peer->send(std::string(frame->begin(), frame->end()), {}));
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<int64_t>{2048});

    // Five seconds is the full limit that SilentPeerIsRedialedAfterFiveSeconds sees expire.
    queue->advance(5s);  // ready in time: the dial limit does nothing
    for (const auto& line : logs) EXPECT_EQ(line.find("dial timed out"), std::string::npos) << line;
    EXPECT_TRUE(recovery->events.empty());
    EXPECT_TRUE(trustFailures.empty());
}

TEST_F(Dial, DisconnectTellsThePinnedReceiverClosingAndTheStopEndsTheConnection) {
    listen();
    // The hook edits the environment, so it is set before makeSender builds the session from it.
    adjustEnvironment = [this](SenderSessionEnvironment& e) {
        e.transport = std::make_shared<ControllerTransportLink>(transportController);
    };
    makeSender();
    auto peer = connectToReceiver();
    ASSERT_TRUE(peer);

    int completed = 0;
    // The flag is set after bytes is written, so a true value also means that bytes can be read
    // from the test's thread.
    std::atomic<bool> read{false};
    std::string bytes;
    onQueue([&](SenderSession& s) { s.disconnect([&] { ++completed; }); });
    // 22 bytes is the whole frame: a 4-byte length plus the 18 characters of the closing message.
    peer->receive(22, [&](Result<std::string> r) {
        if (r) bytes = *r;
        read = true;
    });
    // The send's completion ends the wait: the session's own 1 s fallback never runs on this clock.
    ASSERT_TRUE(pumpUntil([&] { return read && completed == 1; }));
    // The explicit length of 4 keeps the zero bytes, which would otherwise end the string at once.
    // The prefix is big-endian: 0x12 is 18.
    EXPECT_EQ(bytes, std::string("\0\0\0\x12", 4) + R"({"type":"closing"})");

    std::atomic<bool> ended{false};
    onQueue([](SenderSession& s) { s.stop(); });
    // Nothing more is due from the sender, so this read can only finish by failing. An unexpected
    // byte would leave ended false and fail the wait.
    peer->receive(1, [&](Result<std::string> r) { ended = !r; });
    EXPECT_TRUE(pumpUntil([&] { return ended.load(); })) << "the receiver sees the connection end";
    // Two seconds passes the 1 s fallback, which must not run the completion a second time.
    queue->advance(2s);
    mainActor.drain();
    EXPECT_EQ(completed, 1);
}

TEST_F(Dial, UnpinnedReceiverEndsTheSessionWithoutRedial) {
    listen();
    makeSender();
    std::vector<std::optional<Error>> helloWait;
    auto stranger = newIdentity();  // the key this sender expects is not the receiver's
    // Success is stored as nullopt and failure as its error, so the list shows both how often the
    // waiter was called and with what outcome.
    sender->waitForHello([&](Result<ApplicationReadySession> r) {
        helloWait.push_back(r ? std::nullopt : std::optional<Error>(r.error()));
    });
    queue->drain();
    onQueue([&](SenderSession& s) {
        s.dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", listener->port()), tlsPinning(stranger));
    });
    ASSERT_TRUE(pumpUntil([&] { return !trustFailures.empty(); }));
    EXPECT_EQ(trustFailures, std::vector<std::string>{std::string(kCertificateRejectedText)});
    ASSERT_EQ(logs.size(), 1u);
    // rfind with position 0 is a prefix test; the detail after the prefix is left open.
    EXPECT_EQ(logs[0].rfind("connection failed: ", 0), 0u) << logs[0];
    // One rejection yields the same invalidation twice and no "reconnect:auto", so the later size
    // checks expect 2.
    EXPECT_EQ(recovery->events,
              (std::vector<std::string>{"invalidate:certificateRejected", "invalidate:certificateRejected"}));
    ASSERT_EQ(helloWait.size(), 1u);
    ASSERT_TRUE(helloWait[0]);
    EXPECT_EQ(helloWait[0]->code, EKEYREJECTED);
    EXPECT_TRUE(sender->isStopped());
    EXPECT_EQ(delegate->connects, 0);

    // Three times the dial limit, so a timer or redial left behind by the ended session would show
    // up here.
    queue->advance(15s);
    mainActor.drain();
    EXPECT_EQ(dials, 1) << "no second dial";
    EXPECT_EQ(logs.size(), 1u) << "the dial limit of the ended session stays silent";
    EXPECT_EQ(recovery->events.size(), 2u) << "no reconnect policy";
    EXPECT_EQ(trustFailures.size(), 1u);

    // Later endings of the stopped session do nothing.
    onQueue([](SenderSession& s) {
        s.endOnCertificateRejected();
        s.endOnQUICProtocolViolation("stream limit");
    });
    mainActor.drain();
    EXPECT_EQ(recovery->events.size(), 2u);
    EXPECT_EQ(trustFailures.size(), 1u);
}

TEST_F(Dial, SilentPeerIsRedialedAfterFiveSeconds) {
    SilentPeer peer;
    // The denied outcome is what turns the status after the timeout into the local-network text.
    probeOutcome = LocalNetworkProbeOutcome::denied;
    makeSender();
    onQueue([&](SenderSession& s) { s.dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", peer.port()), tlsPinning(receiverIdentity)); });
    ASSERT_TRUE(awaitDialUnderway());
    // The two steps bracket the limit: nothing at 4.9 s, the timeout at exactly 5.0 s.
    queue->advance(4900ms);
    EXPECT_TRUE(logs.empty());
    queue->advance(100ms);
    mainActor.drain();
    EXPECT_EQ(logs, std::vector<std::string>{"dial timed out in preparing — redialing"});
    EXPECT_EQ(probes, std::vector<double>{30});
    EXPECT_EQ(recovery->events, std::vector<std::string>{"reconnect:auto"});
    EXPECT_EQ(statuses, std::vector<std::string>{std::string(kLocalNetworkBlockedText)});
}

TEST_F(Dial, OnlyTheLatestDialIsTimed) {
    SilentPeer peer;
    makeSender();
    auto endpoint = ConnectionEndpoint::hostPort("127.0.0.1", peer.port());
    onQueue([&](SenderSession& s) { s.dialTCP(endpoint, tlsPinning(receiverIdentity)); });
    // The first dial starts at 0 s and would expire at 5 s; the second starts at 2 s and expires
    // at 7 s. The steps below stop at both moments.
    queue->advance(2s);
    onQueue([&](SenderSession& s) { s.dialTCP(endpoint, tlsPinning(receiverIdentity)); });
    ASSERT_TRUE(awaitDialUnderway());
    queue->advance(3s);  // the first dial's limit: its connection was replaced
    EXPECT_TRUE(logs.empty());
    queue->advance(2s);
    EXPECT_EQ(logs, std::vector<std::string>{"dial timed out in preparing — redialing"});
    EXPECT_EQ(recovery->events, std::vector<std::string>{"reconnect:auto"});
}

TEST_F(Dial, RefusedConnectionCountsAndRetries) {
    uint16_t closedPort;
    {
        // Leaving this scope closes the peer, so its port number is known but nobody listens there
        // and the kernel refuses the connection.
        SilentPeer gone;
        closedPort = gone.port();
    }
    makeSender();
    onQueue([&](SenderSession& s) { s.dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", closedPort), tlsPinning(receiverIdentity)); });
    ASSERT_TRUE(pumpUntil([&] { return !recovery->events.empty(); }));
    EXPECT_EQ(logs, std::vector<std::string>{"connection failed: Connection refused"});
    // Unlike a rejected certificate, a refusal is counted and retried, and the session stays
    // alive.
    EXPECT_EQ(recovery->events, (std::vector<std::string>{"invalidate:connectionFailed", "refusal", "reconnect:auto"}));
    EXPECT_TRUE(trustFailures.empty());
    EXPECT_FALSE(sender->isStopped());
}

TEST_F(Dial, UnusableIdentityDialsNothing) {
    makeSender();
    // The null identity makes the dial fail before a connection is made, so port 9 is never
    // contacted.
    TLSSessionConfig tls{{nullptr}, keyOf(receiverIdentity), "receiver-1"};
    onQueue([&](SenderSession& s) { s.dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", 9), tls); });
    mainActor.drain();
    EXPECT_EQ(statuses, std::vector<std::string>{"Secure connection unavailable"});
    EXPECT_EQ(dials, 0);
    EXPECT_EQ(queue->pending(), 0u) << "no dial limit";
    EXPECT_TRUE(recovery->events.empty());
}

TEST_F(Dial, QUICProtocolViolationEndsTheSession) {
    makeSender();
    std::vector<std::optional<Error>> helloWait;
    sender->waitForHello([&](Result<ApplicationReadySession> r) {
        helloWait.push_back(r ? std::nullopt : std::optional<Error>(r.error()));
    });
    queue->drain();
    // The ending is called directly, without a dial, since only its effects matter here.
    onQueue([&](SenderSession& s) {
        s.endOnQUICProtocolViolation("frame encoding error");
    });
    mainActor.drain();
    EXPECT_EQ(logs, std::vector<std::string>{
                        "SECURITY: QUIC protocol violation — ending session without fallback (frame encoding error)"});
    EXPECT_EQ(recovery->events, std::vector<std::string>{"invalidate:quicProtocolViolation"});
    EXPECT_EQ(trustFailures, std::vector<std::string>{std::string(kQUICProtocolViolationText)});
    // Ending the session must answer the pending waiter once instead of leaving it hanging.
    EXPECT_EQ(helloWait.size(), 1u);
    EXPECT_TRUE(sender->isStopped());
}

TEST(DialTexts, WaitingAndUSBFailures) {
    EXPECT_EQ(waitingForReceiverText("Tablet", false), "Waiting for receiver at Tablet…");
    EXPECT_EQ(waitingForReceiverText("Tablet", true), "Tablet is asleep — reconnects when it wakes…");
    struct Case {
        USBBridgeError error;
        bool awaitingWake;
        USBBridgeFailureReport expected;
    };
    // The first flag is true only in the refused rows, the second only in the rows with the
    // general failure text. awaitingWake changes the text for a refusal alone: the last row sets
    // it and still reports the failure.
    const std::vector<Case> cases = {
        {{UsbmuxFailure{UsbmuxFailure::Kind::refused}, "refused"}, false,
         {"Device found — open the Velkora app on it…", true, false}},
        {{UsbmuxFailure{UsbmuxFailure::Kind::refused}, "refused"}, true,
         {"Tablet is asleep — reconnects when it wakes…", true, false}},
        {{UsbmuxFailure{UsbmuxFailure::Kind::noDevice}, "no device"}, false,
         {"Waiting for a USB device — plug in the iPhone or iPad…", false, false}},
        {{UsbmuxFailure{UsbmuxFailure::Kind::result, 3}, "multiplexer result 3"}, false,
         {"USB connection failed: multiplexer result 3", false, true}},
        {{std::nullopt, "bridge listener failed"}, true, {"USB connection failed: bridge listener failed", false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usbBridgeFailureReport(c.error, "Tablet", c.awaitingWake), c.expected) << c.error.description;
}

}  // namespace
}  // namespace velkora::testing
