/*
 * Drives a StreamReceiver through fake links and hand-run schedulers, checking what it sends, what
 * it publishes and what it keeps in its reconnect context. A link adopted by the send targets
 * records the hellos; a link passed to noteConnectionReady supplies the peer key and the network
 * path. Published values change once h.main is drained, and timed or queued session work moves
 * when h.queue is drained or advanced, so a test that skips these steps sees the old state. The
 * network-change test also feeds the recorded hellos to an AdaptiveStreamingCoordinator, to cover
 * the sender's reaction.
 */
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "support/FakeAdaptiveSession.h"
#include "support/FakePathMonitor.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/FakeReceiverLink.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {
namespace {

TEST(StreamReceiverSession, ANewPanelSizeResendsTheHelloAndANewScaleAloneDoesNot) {
    ReceiverHarness h;
    auto receiver = h.make();
    auto link = std::make_shared<FakeReceiverLink>();
    // The link has to be adopted before the size changes, as its message list is what shows
    // whether a hello went out.
    receiver->sendTargets()->adopt(link, 1);
    LogCapture capture;
    receiver->updateDisplayGeometry(2560, 1600, 2.0);
    receiver->updateDisplayGeometry(2560, 1600, 1.0);
    // A zero dimension is no usable panel: this call must neither log a change nor send a hello,
    // although it differs from the size before it.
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
    // The pin is stored and the snapshot loaded before the receiver is made, so that the link's
    // key can be matched to sender-P.
    h.trust.loadPinSnapshot();
    auto receiver = h.make();
    struct Case {
        std::optional<std::string> requestPeer;
        bool requestMet;
    };
    // One receiver serves all three passes, and each pass overwrites the request, so what an
    // earlier one left does not count. A request without a peer is met by whichever sender
    // connects, one for sender-P is met by that sender, and one for other stays pending. The
    // manualConnectPeerID is cleared in all three.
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
    // The last pass left sender-P published, so this also shows that a ready connection with an
    // unpinned key removes the former peer's ID instead of keeping it.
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

// The network changes mid-session: the receiver reads the session connection's path again, takes a path
// that costs otherwise into what its next hello says (the ping then sends it again), and the sender's
// data saver follows that hello.
TEST(StreamReceiverSession, APathThatCostsOtherwiseAfterANetworkChangeIsAnnouncedAndTheSendersSaverFollows) {
    struct Case {
        const char* name;
        bool expensive, constrained;
        NetworkCost::Cost cost;
        bool announced, saver;
    };
    const std::vector<Case> cases = {
        {"metered: the sender waits for its owner's answer", true, false, NetworkCost::Cost::expensive, true, false},
        {"low data mode: the saver starts", false, true, NetworkCost::Cost::constrained, true, true},
        {"nothing changed", false, false, NetworkCost::Cost::unmetered, false, false},
    };
    for (const auto& c : cases) {
        ReceiverHarness h;
        // Filled in by the factory below. The monitor itself belongs to whoever called the
        // factory, so this pointer is good just as long as that owner keeps it.
        FakePathMonitor* watch = nullptr;
        auto services = h.services();
        services.makePathMonitor = [&watch]() -> std::unique_ptr<PathMonitor> {
            auto made = std::make_unique<FakePathMonitor>();
            watch = made.get();
            return made;
        };
        auto receiver = StreamReceiver::make(h.settings(), std::move(services));
        // With default settings the two kinds of cost part ways at the sender: a constrained path
        // starts the saver at once, an expensive one does not.
        receiver->adaptive().applyUseLessDataSettings(UseLessDataSettings{});
        auto link = std::make_shared<FakeReceiverLink>();
        NetworkPath path;
        path.availableInterfaces = {{"wlan0", InterfaceType::wifi}};
        path.remoteEndpoint = ConnectionEndpoint::address(*IPAddress::parse("192.168.1.9"), 50123);
        link->path = path;
        receiver->sendTargets()->adopt(link, 1);
        receiver->noteConnectionReady(link);
        ASSERT_TRUE(watch && watch->handler) << c.name << ": no network watch once the connection is ready";
        receiver->updateDisplayGeometry(2560, 1600, 2.0);  // a hello with the path as it was
        ASSERT_EQ(link->messages().size(), 1u) << c.name;
        const auto first = link->messages()[0];
        ASSERT_EQ(first["cost"]["cost"], "unmetered") << c.name << first.dump();

        // Capturing starts after the connection became ready, so the path line counted below can
        // come from the network change alone.
        LogCapture capture;
        // The link's path must be altered before the monitor reports, because the report is just
        // the prompt to read the path again; the other way round the receiver would find the old
        // cost. The drain then runs the queued reading.
        link->path->isExpensive = c.expensive;
        link->path->isConstrained = c.constrained;
        watch->change();
        h.queue->drain();
        const auto report = receiver->transportState()->snapshot().pathReport;
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(report->cost.cost, c.cost) << c.name;
        EXPECT_EQ(occurrences(capture.take(), "connection path from "), c.announced ? 1u : 0u) << c.name;
        // Six seconds on, a hello with a changed cost is due to be sent again, while an unchanged
        // path must still owe nothing.
        h.queue->advance(std::chrono::seconds(6));
        EXPECT_EQ(receiver->adaptive().helloResendDue(h.queue->uptimeSeconds()), c.announced) << c.name;
        // A different size is needed here, since repeating 2560x1600 would send no hello and leave
        // the list at one message.
        receiver->updateDisplayGeometry(1920, 1200, 2.0);  // the hello as the ping would send it again
        ASSERT_EQ(link->messages().size(), 2u) << c.name;
        const auto again = link->messages()[1];
        EXPECT_EQ(again["cost"], nlohmann::json(NetworkCost::helloCostObject(*report))) << c.name;

        AdaptiveStreamingCoordinator coordinator(false, StreamingMode::automatic, CaptureMode::mirror);
        FakeAdaptiveSession session;
        coordinator.attach(&session);
        coordinator.noteDisplayCaptureStarted(AdaptiveCaptureSizing{1920, 1080, 1.0, std::nullopt, std::nullopt}, 1920, 1080);
        // The unmetered hello goes in first and must produce no plan, so a data saver plan after
        // the second hello can come just from the changed cost.
        coordinator.noteHello(first, std::nullopt, 0, 100);
        EXPECT_FALSE(coordinator.plan()) << c.name;
        coordinator.noteHello(again, std::nullopt, 0, 101);
        // A plan of another origin does not count as the saver, so the metered case passes with no
        // plan or with one made for a different reason.
        EXPECT_EQ(coordinator.plan().has_value() && coordinator.plan()->origin == AdaptiveStreamingPlan::Origin::dataSaver,
                  c.saver)
            << c.name;
    }
}

TEST(StreamReceiverSession, WorkQueuedForAReceiverThatIsGoneDoesNothing) {
    ReceiverHarness h;
    auto receiver = h.make();
    receiver->setStatus("Connected · LAN");
    // Drops the test's reference while the status update may still wait on the main scheduler. The
    // drain and the ten seconds on the queue then run whatever was left behind, which must cope
    // with the receiver being gone.
    receiver.reset();
    EXPECT_NO_FATAL_FAILURE(h.main.drain());
    h.queue->advance(10s);
}

}  // namespace
}  // namespace velkora::testing
