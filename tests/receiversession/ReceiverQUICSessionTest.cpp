/*
 * Dials a running receiver over QUIC on loopback and checks that the first frame on the control
 * connection is a hello offering both transports. The sender's key is pinned before the receiver
 * starts, and the dialer is given the receiver's key in turn. Dialer calls go through the sender's
 * own queue, while the receiver makes progress only as the harness is run, so every wait goes
 * through `runUntil`.
 */
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "quicsender/SenderDialFakes.h"
#include "support/TlsTestIdentities.h"
#include "transport/LengthPrefixedFrame.h"
#include "transport/QUICSenderDialer.h"

namespace velkora::testing {
namespace {

TEST(ReceiverQUICSession, TheSendersQUICDialGetsTheHelloFirstOfferingQUIC) {
    ReceiverHarness h;
    auto senderIdentity = newIdentity();
    ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(senderIdentity), "Sender", false));
    auto receiver = h.make();
    receiver->start();
    // The port is read only once the hello state reports QUIC as available, since the listener
    // comes up after `start()` returns.
    ASSERT_TRUE(h.runUntil([&] { return receiver->helloState()->quicAvailable(); }));
    const uint16_t port = receiver->mediaListeners().quicPort();

    SerialQueue senderQueue("test.quic.sender");
    auto owner = std::make_shared<RecordingOwner>();
    QUICSenderDialDependencies deps;
    deps.queue = &senderQueue;
    deps.makeGroup = quicGroupFactory(senderQueue);
    auto dialer = std::make_shared<QUICSenderDialer>(owner, std::move(deps));
    TLSSessionConfig configuration{{senderIdentity}, keyOf(h.trust.identity()), "receiver"};
    bool started = false;
    senderQueue.sync([&] { started = dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", port), configuration); });
    ASSERT_TRUE(started);
    ASSERT_TRUE(h.runUntil([&] { return owner->readyList().size() == 1; }));
    auto control = owner->readyList()[0];

    std::promise<std::optional<std::string>> frame;
    // Minimum and maximum are equal, so the first read takes just the length header and leaves the
    // payload for the second. `length` is captured by value because the outer callback has
    // returned by the time the payload arrives.
    control->receive(kFrameLengthSize, kFrameLengthSize, [&](std::string header, bool, std::optional<Error> error) {
        if (error || header.size() != kFrameLengthSize) return frame.set_value(std::nullopt);
        const uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header.data()));
        control->receive(length, length, [&, length](std::string payload, bool, std::optional<Error> error) {
            frame.set_value(error || payload.size() != length ? std::nullopt : std::optional(payload));
        });
    });
    auto future = frame.get_future();
    // Polls with a zero wait: a blocking `get()` here would stop the receiver's queue from being
    // drained, and the frame might never be sent.
    ASSERT_TRUE(h.runUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto hello = future.get();
    ASSERT_TRUE(hello.has_value());
    auto json = nlohmann::json::parse(*hello);
    EXPECT_EQ(json["type"], "hello");
    EXPECT_EQ(json["transports"], nlohmann::json::array({"tcp", "quic"}));
    EXPECT_EQ(json["qv"], 1);
    EXPECT_TRUE(h.runUntil([&] { return receiver->published().connected; }));

    senderQueue.sync([&] { dialer->closeQUIC(); });
    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    EXPECT_TRUE(h.runUntil([&] { return stopped; }));
    // An empty task waits for what was queued before it, so nothing still running there uses the
    // locals being destroyed.
    senderQueue.sync([] {});
}

}  // namespace
}  // namespace velkora::testing
