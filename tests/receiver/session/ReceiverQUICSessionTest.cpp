#include <gtest/gtest.h>

#include "QUICSenderSide.h"
#include "ReceiverHarness.h"

namespace velkora::testing {
namespace {

TEST(ReceiverQUICSession, TheSendersQUICDialGetsTheHelloFirstOfferingQUIC) {
    ReceiverHarness h;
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

    sender.queue.sync([&] { sender.dialer->closeQUIC(); });
    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    EXPECT_TRUE(h.runUntil([&] { return stopped; }));
}

}  // namespace
}  // namespace velkora::testing
