#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/FakeReceiverLink.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {
namespace {

TEST(StreamReceiverSession, ANewPanelSizeResendsTheHelloAndANewScaleAloneDoesNot) {
    ReceiverHarness h;
    auto receiver = h.make();
    auto link = std::make_shared<FakeReceiverLink>();
    receiver->sendTargets()->adopt(link, 1);
    LogCapture capture;
    receiver->updateDisplayGeometry(2560, 1600, 2.0);
    receiver->updateDisplayGeometry(2560, 1600, 1.0);
    receiver->updateDisplayGeometry(0, 1080, 2.0);
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, "panel changed -> "), 1u);
    EXPECT_NE(out.find("panel changed -> 2560x1600 @2.0x"), std::string::npos) << out;
    ASSERT_EQ(link->messages().size(), 1u);
    EXPECT_EQ(link->messages()[0]["pixelsWide"], 2560);
    EXPECT_EQ(link->messages()[0]["pixelsHigh"], 1600);
}

TEST(StreamReceiverSession, AReadyConnectionNamesItsPairedSenderAndMeetsItsConnectRequest) {
    ReceiverHarness h;
    auto sender = newIdentity();
    ASSERT_TRUE(h.trust.setPin("sender-P", keyOf(sender), "Sender P", false));
    h.trust.loadPinSnapshot();
    auto receiver = h.make();
    struct Case {
        std::optional<std::string> requestPeer;
        bool requestMet;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, true}, {"sender-P", true}, {"other", false}}) {
        receiver->reconnectContext()->with([&](ReconnectSnapshot& s) {
            s.manualConnectRequest = ManualConnectRequest{"req", c.requestPeer, {}};
            s.manualConnectPeerID = "sender-P";
        });
        auto link = std::make_shared<FakeReceiverLink>();
        link->key = keyOf(sender);
        receiver->noteConnectionReady(link);
        h.main.drain();
        const auto snapshot = receiver->reconnectContext()->get();
        EXPECT_EQ(snapshot.manualConnectRequest.has_value(), !c.requestMet) << c.requestPeer.value_or("any");
        EXPECT_EQ(snapshot.authenticatedPeerIDHint, "sender-P");
        EXPECT_FALSE(snapshot.manualConnectPeerID.has_value());
        EXPECT_EQ(receiver->published().authenticatedPeerID, "sender-P");
    }
    auto unknown = std::make_shared<FakeReceiverLink>();
    unknown->key = keyOf(newIdentity());
    receiver->noteConnectionReady(unknown);
    h.main.drain();
    EXPECT_FALSE(receiver->published().authenticatedPeerID.has_value());
}

TEST(StreamReceiverSession, TheLiveRouteIsPublishedOnTheMainActor) {
    ReceiverHarness h;
    auto receiver = h.make();
    auto link = std::make_shared<FakeReceiverLink>();
    NetworkPath path;
    path.availableInterfaces = {{"lo", InterfaceType::loopback}};
    path.remoteEndpoint = ConnectionEndpoint::address(*IPAddress::parse("127.0.0.1"), 50123);
    link->path = path;
    receiver->noteConnectionReady(link);
    EXPECT_FALSE(receiver->published().connectionPath.has_value()) << "not before the main actor runs";
    h.main.drain();
    EXPECT_EQ(receiver->published().connectionPath, (ConnectionPathDescription{ConnectionRoute::usb, false}));
}

TEST(StreamReceiverSession, WorkQueuedForAReceiverThatIsGoneDoesNothing) {
    ReceiverHarness h;
    auto receiver = h.make();
    receiver->setStatus("Connected · LAN");
    receiver.reset();
    EXPECT_NO_FATAL_FAILURE(h.main.drain());
    h.queue->advance(10s);
}

}  // namespace
}  // namespace velkora::testing
