/*
 * Connects two pinned senders, A and B, to one receiver over QUIC and checks what becomes of B
 * when it answers the hello during A's admitted session. TwoSenders pins both, starts the receiver
 * and brings the pair to the point where B's welcome has been sent; each test then waits for the
 * outcome. Without a policy that admits it, B is held as the waiting sender until its trust is
 * withdrawn. With one, B becomes generation 2 and A's connection is closed.
 */
#include <gtest/gtest.h>

#include <future>

#include "QUICSenderSide.h"
#include "ReceiverHarness.h"
#include "transport/quicreceiver/LogCapture.h"

namespace velkora::testing {
namespace {

struct TwoSenders {
    ReceiverHarness h;
    QUICSender a, b;
    std::shared_ptr<StreamReceiver> receiver;
    uint16_t port = 0;

    // The adjust callback can change the services only before they are moved into the receiver, so
    // a test's policy has to be passed in here.
    explicit TwoSenders(std::function<void(StreamReceiverServices&)> adjust = {}) {
        EXPECT_TRUE(h.trust.setPin("sender-A", keyOf(a.identity), "A", false));
        EXPECT_TRUE(h.trust.setPin("sender-B", keyOf(b.identity), "B", false));
        auto services = h.services();
        if (adjust) adjust(services);
        receiver = StreamReceiver::make(h.settings(), std::move(services));
        receiver->start();
        // The port is read from the listener, so QUIC has to be available first.
        EXPECT_TRUE(h.runUntil([&] { return receiver->helloState()->quicAvailable(); }));
        port = receiver->mediaListeners().quicPort();
    }
    ~TwoSenders() {
        bool stopped = false;
        // Stopping finishes later, through a callback that writes to a local variable. The
        // destructor keeps running the queues until then, so that the callback does not outlive
        // the variable.
        receiver->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
    }
    // A's admitted session, then B dialling and answering the hello with `proof`.
    bool bArrivesDuringAsSession(const std::string& proof) {
        // A dials and reads one frame but sends nothing here; the session counts as connected once
        // the published state says so.
        if (!a.dial(h, port) || !a.readFrame(h)) return false;
        if (!h.runUntil([&] { return receiver->published().connected; })) return false;
        receiver->mediaAdmission()->setAdmitted(true);
        if (!b.dial(h, port)) return false;
        auto hello = b.readFrame(h);
        // The frame is searched as raw text, quotes included, rather than parsed.
        if (!hello || hello->find("\"hello\"") == std::string::npos) return false;
        b.send(proof);
        return true;
    }
};

TEST(ReceiverWaitingSenderQUIC, AnotherSenderWaitsForItsInvitationAndForgettingItClosesItAsRevoked) {
    TwoSenders t;
    ASSERT_TRUE(t.bArrivesDuringAsSession(R"({"type":"welcome","pv":23})"));
    LogCapture capture;
    ASSERT_TRUE(t.h.runUntil([&] { return t.receiver->pipeline().waitingSender() != nullptr; }));
    EXPECT_EQ(t.receiver->pipeline().sessionState().generation, 1) << "the session goes on";
    // Only the peer named here is dropped: the checks below find B's connection ended and A's
    // still in place.
    t.receiver->pipeline().dropRevokedPeer("sender-B", true);
    // The reason stays in the receiver's log; B's dialer sees its connection end, with no code.
    EXPECT_TRUE(t.h.runUntil([&] { return t.b.closedWith(0); })) << "B's connection is closed";
    EXPECT_FALSE(t.b.closedWith(0x106));
    EXPECT_NE(t.receiver->pipeline().connection(), nullptr) << "A's session stays";
    EXPECT_FALSE(t.a.closedWith(0));
    // The main queue is drained first so that the published state read next is up to date.
    t.h.main.drain();
    EXPECT_EQ(t.receiver->published().authenticatedPeerID, "sender-A") << "the QUIC session names its sender";
    const std::string out = capture.take();
    EXPECT_NE(out.find("appError=peerRevoked(0x106)"), std::string::npos) << out;
    EXPECT_NE(out.find("sessionInvite: another computer waits for its invitation to be accepted peer=sender-B"),
              std::string::npos);
}

TEST(ReceiverWaitingSenderQUIC, AnOldSenderWhosePolicyAlwaysAllowsIsAdoptedUnasked) {
    TwoSenders t([](StreamReceiverServices& services) {
        // The policy says yes to sender-B alone, which is why B skips the wait that the previous
        // test shows.
        services.admitsUnaskedSession = [](const std::string& peer) { return peer == "sender-B"; };
    });
    LogCapture capture;
    ASSERT_TRUE(t.bArrivesDuringAsSession(R"({"type":"welcome","pv":20})"));
    ASSERT_TRUE(t.h.runUntil([&] { return t.receiver->pipeline().sessionState().generation == 2; }));
    EXPECT_EQ(t.receiver->pipeline().waitingSender(), nullptr);
    EXPECT_TRUE(t.h.runUntil([&] { return t.a.closedWith(0); })) << "A's connection is closed, with no code";
    t.h.main.drain();
    EXPECT_EQ(t.receiver->published().authenticatedPeerID, "sender-B");
    const std::string out = capture.take();
    EXPECT_NE(out.find("newcomer proved itself — adopting it as the session"), std::string::npos);
}

}  // namespace
}  // namespace velkora::testing
