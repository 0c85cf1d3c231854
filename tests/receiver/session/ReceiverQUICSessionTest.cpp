#include <gtest/gtest.h>

#include "QUICSenderSide.h"
#include "ReceiverHarness.h"

namespace velkora::testing {
namespace {

// The QUIC listener's socket is bound to a wildcard address: the session's path leaves from the address
// the routes choose toward the sender, here the loopback (which the receiver takes for the USB bridge).
TEST(ReceiverQUICSession, TheSendersQUICDialGetsTheHelloFirstOfferingQUICAndItsPathIsKnown) {
    ReceiverHarness h;
    InterfaceAddressEntry loopback = address("lo", "127.0.0.1", true, true);
    loopback.ipv4 = 0x7F000001u;
    h.interfaces.entries = {loopback};
    h.interfaces.types = {{"lo", InterfaceType::loopback}};
    h.interfaces.sources = {{"127.0.0.1", {"127.0.0.1"}}};
    QUICSender sender;
    ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
    auto receiver = h.make();
    receiver->start();
    ASSERT_TRUE(h.runUntil([&] { return receiver->helloState()->quicAvailable(); }));

    ASSERT_TRUE(sender.dial(h, receiver->mediaListeners().quicPort()));
    auto hello = sender.readFrame(h);
    ASSERT_TRUE(hello.has_value());
    auto json = nlohmann::json::parse(*hello);
    EXPECT_EQ(json["type"], "hello");
    EXPECT_EQ(json["transports"], nlohmann::json::array({"tcp", "quic"}));
    EXPECT_EQ(json["qv"], 1);
    EXPECT_TRUE(h.runUntil([&] { return receiver->published().connected; }));
    EXPECT_TRUE(h.runUntil([&] { return receiver->transportState()->snapshot().displayLabel == "USB"; }))
        << receiver->transportState()->snapshot().displayLabel;

    sender.queue.sync([&] { sender.dialer->closeQUIC(); });
    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    EXPECT_TRUE(h.runUntil([&] { return stopped; }));
}

}  // namespace
}  // namespace velkora::testing
