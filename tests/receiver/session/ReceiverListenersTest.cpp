/*
 * Runs a whole receiver against sender connections: who is let in, what the sender is told at the
 * start and the end, what happens while the port is taken, and how a newer connection replaces an
 * older one. Several tests dial real loopback sockets; the last one hands over fake links to
 * control what arrives and when. The receiver's timers move when a test advances its queue, while
 * runUntil gives real network work time to finish. Results are then read from published state,
 * frames and the log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ListeningReceiver.h"
#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/FakeReceiverLink.h"
#include "support/LoopbackTcp.h"

namespace velkora::testing {
namespace {

TEST(ReceiverListeners, APinnedSenderGetsTheHelloFirstOfferingQUIC) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_EQ(r.sender.dial(r.port(), r.receiverKey()), TlsConnection::State::ready);
    auto hello = r.readFrame(r.sender);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ((*hello)["type"], "hello");
    EXPECT_EQ((*hello)["transports"], nlohmann::json::array({"tcp", "quic"}));
    EXPECT_EQ((*hello)["qv"], 1);
    // The hello can arrive before the receiver has published the connection, so the state is
    // waited for, not read at once.
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().connected; }));
    // The test sends no message naming the peer, so the ID has to come from the authenticated
    // connection itself.
    EXPECT_EQ(r.receiver->published().authenticatedPeerID, "sender-1");
}

TEST(ReceiverListeners, AKeyPinnedWhileListeningIsAcceptedAtItsNextHandshake) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    SenderSide stranger;
    // In TLS 1.3 the dialling end can be ready before the listener has judged its key, so the
    // result is not checked here; the missing hello shows the refusal.
    stranger.dial(r.port(), r.receiverKey());
    EXPECT_FALSE(r.readFrame(stranger).has_value()) << "unpinned: refused, no hello";
    // The test neither restarts the listener nor tells it of the new pin, so the pins have to be
    // consulted afresh at the next handshake.
    ASSERT_TRUE(r.h.trust.setPin("late", keyOf(stranger.identity), "Late", false));
    EXPECT_EQ(stranger.dial(r.port(), r.receiverKey()), TlsConnection::State::ready);
    EXPECT_EQ(r.readFrame(stranger).value_or(nlohmann::json())["type"], "hello");
    stranger.connection->cancel();
}

TEST(ReceiverListeners, WhilePairingMediaConnectionsAreTurnedAway) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    // Set before the dial. The same sender and key connect normally in the first test, so pairing
    // alone accounts for the refusal.
    r.receiver->pairingInProgress()->set(true);
    LogCapture capture;
    r.sender.dial(r.port(), r.receiverKey());
    EXPECT_FALSE(r.readFrame(r.sender).has_value()) << "cancelled without a hello";
    r.h.runUntil([] { return true; });
    EXPECT_NE(capture.take().find("pairDebug: media auto-connect suppressed reason=pairingInProgress"), std::string::npos);
    EXPECT_FALSE(r.receiver->published().connected);
}

TEST(ReceiverListeners, ATakenPortIsReportedRetriedEverySecondAndClearedOnceFree) {
    const auto [blocker, port] = loopbackListener(1);
    ASSERT_GE(blocker, 0);

    ListeningReceiver r(port);
    LogCapture capture;
    r.receiver->start();
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver->published().portFailures.empty(); }));
    ASSERT_EQ(r.receiver->published().portFailures.size(), 1u);
    EXPECT_EQ(r.receiver->published().portFailures[0].port, port);
    EXPECT_TRUE(r.receiver->published().portFailures[0].addressInUse);
    r.h.queue->advance(1s);
    r.h.queue->advance(1s);
    EXPECT_FALSE(r.receiver->mediaListeners().tlsListening());

    // Closing frees the port but starts nothing; the receiver notices only when its next retry
    // falls due a second later.
    close(blocker);
    r.h.queue->advance(1s);
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().portFailures.empty(); }));
    const std::string out = capture.take();
    // start() makes attempt one and the first two advances make two and three, all while blocker
    // is open. The third advance comes after the close, succeeds and adds no failure.
    EXPECT_EQ(occurrences(out, "secure listener failed: "), 3u) << "the first attempt and one a second later, twice";
    EXPECT_NE(out.find("reconnectDebug: listenerReady TLS port=" + std::to_string(port)), std::string::npos);
}

// The receiver reads as starting while it cannot listen yet, and as waiting for a computer once it can.
TEST(ReceiverListeners, ItReadsStartingUntilItListensAndThenWaitsForAComputer) {
    const auto [blocker, port] = loopbackListener(1);
    ASSERT_GE(blocker, 0);
    ListeningReceiver r(port);
    r.receiver->start();
    // Waiting for the failure makes sure the status is read after a refused attempt, not merely
    // before the first one.
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver->published().portFailures.empty(); }));
    EXPECT_EQ(r.receiver->published().status, kReceiverStartingStatus);

    close(blocker);
    r.h.queue->advance(1s);
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->mediaListeners().tlsListening(); }));
    EXPECT_TRUE(r.h.runUntil([&] { return r.receiver->published().status == kReceiverWaitingStatus; })) << r.receiver->published().status;
}

TEST(ReceiverListeners, DisconnectAnnouncesClosingOnceAndKeepsListening) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());

    LogCapture capture;
    bool done = false;
    r.receiver->userDisconnect([&] { done = true; });
    ASSERT_TRUE(r.h.runUntil([&] { return done && !r.receiver->published().connected; }));
    r.h.queue->advance(2s);  // the fallback finds the finish done
    EXPECT_EQ(r.readFrame(r.sender), std::optional(nlohmann::json{{"type", "closing"}}));
    EXPECT_FALSE(r.readFrame(r.sender).has_value()) << "one closing, then the connection ends";
    r.h.main.drain();
    EXPECT_EQ(r.receiver->published().status, "Disconnected");
    // Taken after the two-second advance, so a closing announced again by the fallback would raise
    // the count to 2.
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, "disconnecting — announcing closing to the sender"), 1u);
    EXPECT_TRUE(r.receiver->mediaListeners().tlsListening());

    EXPECT_EQ(r.sender.dial(r.port(), r.receiverKey()), TlsConnection::State::ready);
    EXPECT_EQ(r.readFrame(r.sender).value_or(nlohmann::json())["type"], "hello") << "the next session may come";
}

TEST(ReceiverListeners, StopWhileConnectedSaysClosingThenNothingListens) {
    auto r = std::make_unique<ListeningReceiver>();
    ASSERT_TRUE(r->startAndWaitForQUIC());
    const uint16_t port = r->port();
    ASSERT_EQ(r->sender.dial(port, r->receiverKey()), TlsConnection::State::ready);
    ASSERT_TRUE(r->readFrame(r->sender).has_value());
    ASSERT_TRUE(r->h.runUntil([&] { return r->receiver->published().connected; }));

    bool stopped = false;
    r->receiver->stop([&] { stopped = true; });
    EXPECT_EQ(r->readFrame(r->sender), std::optional(nlohmann::json{{"type", "closing"}}));
    EXPECT_FALSE(r->readFrame(r->sender).has_value()) << "the receiver ends its side after the closing";
    // The receiver lets go of the connection once the sender has ended its own side, then the stop ends.
    r->sender.connection->cancel();
    ASSERT_TRUE(r->h.runUntil([&] { return stopped; }));
    r->h.main.drain();
    EXPECT_EQ(r->receiver->published().status, "Stopped");
    EXPECT_FALSE(r->receiver->mediaListeners().tlsListening());
    // Retries come a second apart while a port is taken, so five seconds would give a leftover
    // timer ample time to open the port again.
    r->h.queue->advance(5s);
    EXPECT_FALSE(r->receiver->mediaListeners().tlsListening()) << "no retry after the stop";
    EXPECT_EQ(r->sender.dial(port, r->receiverKey()), TlsConnection::State::failed) << "the port refuses";
}

TEST(ReceiverListeners, StoppingWithoutAConnectionFinishesAtOnce) {
    ReceiverHarness h;
    auto receiver = h.make();
    LogCapture capture;
    bool stopped = false;
    receiver->stop([&] { stopped = true; });
    // Only queued work is run and no time is advanced, so the callback must not depend on a timer.
    h.queue->drain();
    EXPECT_TRUE(stopped);
    EXPECT_NE(capture.take().find("closing session (closing) — no live connection"), std::string::npos);
}

// Records the presentation generation each adopted connection's media begins with.
class PresentationGenerations final : public ReceiverMediaSink {
public:
    void beginConnection(const std::shared_ptr<ReceiverSessionLink>&, int64_t, uint64_t presentationGeneration,
                         std::string) override {
        begun.push_back(presentationGeneration);
    }
    void acceptMediaStreams(std::vector<QUICReceiverGroup::PendingMedia>, int64_t,
                            std::shared_ptr<QUICReceiverGroup>) override {}
    void endConnection(int64_t) override {}
    std::vector<uint64_t> begun;
};

// Gives bare JSON without the four-byte length, because handleControlMessage is given the message
// text itself, unlike deliver, which is fed framed bytes.
std::string inviteText(const std::string& id, const std::string& intent) {
    return nlohmann::json{{"type", "sessionInvite"}, {"id", id}, {"initiator", "sender"}, {"intent", intent},
                          {"mode", "extend"}}
        .dump();
}

TEST(ReceiverListeners, EachAdoptionStartsAFreshUnadmittedSession) {
    ReceiverHarness h;
    PresentationGenerations media;
    auto services = h.services();
    services.media = &media;
    auto receiver = StreamReceiver::make(h.settings(), services);
    auto sender = newIdentity();
    ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(sender), "Sender", false));
    h.trust.loadPinSnapshot();
    auto first = std::make_shared<FakeReceiverLink>(), second = std::make_shared<FakeReceiverLink>();
    // One key on both links makes the second a reconnect of the same paired sender, not a rival.
    first->key = second->key = keyOf(sender);
    receiver->adoptConnection(first);
    h.queue->drain();
    // The owner allows the first connection's invitation.
    receiver->handleControlMessage(inviteText("invite-1", "manual"));
    receiver->answerSessionInvite("invite-1", ReceiverApprovalDecision::allow);
    h.queue->drain();
    // Admission is asked by connection generation: 1 for the first link, 2 for the second.
    ASSERT_TRUE(receiver->mediaAdmission()->isAdmitted(1));

    receiver->adoptConnection(second);  // the session is live: it waits for its proof
    // A connection that has proved nothing yet must not end the live session.
    EXPECT_FALSE(first->cancelled);
    EXPECT_EQ(second->types(), std::vector<std::string>{"hello"}) << "greeted while it waits";
    // Four length bytes saying 2, then {}: six bytes in all. The explicit 6 is needed because a
    // std::string made from the bare literal would stop at the first zero byte. This first frame
    // is the proof that completes the adoption.
    ASSERT_TRUE(second->deliver(std::string("\0\0\0\2{}", 6)));
    h.queue->drain();
    EXPECT_EQ(media.begun, (std::vector<uint64_t>{1, 2})) << "each adoption begins a new presentation generation";
    EXPECT_TRUE(first->cancelled) << "the newer connection, once proved, replaces the older";
    // Admission does not pass from generation 1 to 2 by itself, even for the same key.
    EXPECT_FALSE(receiver->mediaAdmission()->isAdmitted(2));
    EXPECT_EQ(second->types(), std::vector<std::string>{"hello"}) << "no second hello once adopted";
    // The accepted invitation stays: the same sender repeating it on its new connection is admitted again
    // without asking, although an automatic invitation would otherwise be declined.
    receiver->handleControlMessage(inviteText("invite-1", "automatic"));
    h.queue->drain();
    EXPECT_TRUE(receiver->mediaAdmission()->isAdmitted(2));
    EXPECT_FALSE(receiver->mediaAdmission()->isAdmitted(1));

    LogCapture capture;
    // A late report about the first link: its generation 1 no longer matches the current 2, so it
    // is logged but leaves second as the send target.
    receiver->connectionClosedByPeer(1);
    h.queue->drain();
    const std::string replaced = capture.take();
    EXPECT_NE(replaced.find("peer closed connection"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("reconnectDebug: ignored the end of a replaced connection generation=1 current=2"), std::string::npos);
    EXPECT_EQ(receiver->sendTargets()->connection(), second);
    // A connection that fails is logged with what went wrong, never as closed by the sender.
    LogCapture failure;
    // Generation 2 is the current one, so this report does end the connection and empties the send
    // target.
    receiver->connectionFailed("decryption failed or bad record mac", 2);
    h.queue->drain();
    const std::string failed = failure.take();
    EXPECT_NE(failed.find("receive error: decryption failed or bad record mac"), std::string::npos) << failed;
    EXPECT_EQ(failed.find("peer closed connection"), std::string::npos) << failed;
    EXPECT_EQ(receiver->sendTargets()->connection(), nullptr);
}

}  // namespace
}  // namespace velkora::testing
