/*
 * Brings sender connections to the actor of a PipelineFixture and checks which of them becomes the
 * session, which waits and which is closed. With no session a connection is adopted; during one, a
 * newcomer is parked until its first bytes arrive. Those bytes decide: the session's own sender
 * supersedes it, while another sender replaces a session not yet admitted or waits behind an
 * admitted one for its invitation to be answered. The tests steer this through f.admitted,
 * f.admitsUnasked and f.pins, which have to be set before the event they should affect. They drain
 * the queue after a delivery and advance its clock by hand, so nothing here waits in real time.
 */
#include <gtest/gtest.h>

#include "PipelineFixture.h"
#include "transport/quicreceiver/LogCapture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using P = ReceiverSessionPhase;

// Already framed, so it can be appended to another framed message to put two messages into one
// delivery.
const std::string kInvite = framed(R"({"type":"sessionInvite","id":"X"})");

TEST(ConnectionAdoption, WithNoSessionAConnectionIsAdoptedAuthenticatedAndGreeted) {
    PipelineFixture f;
    // Opened before the connection is made, so the log covers the whole way from disconnected to
    // connected.
    LogCapture capture;
    auto session = f.connectedSession("A");
    const std::string out = capture.take();
    EXPECT_EQ(f.actor->connection(), session);
    EXPECT_EQ(f.phase(), P::connected);
    // Adoptions are numbered from 1, and the next one gets 2, as the superseding test shows. The
    // log, the adoption record and the target all carry this number.
    EXPECT_EQ(f.actor->sessionState().generation, 1);
    ASSERT_EQ(f.adoptions.size(), 1u);
    EXPECT_EQ(f.adoptions[0].generation, 1);
    // Comparing the whole list proves that exactly one hello went out, and to this link.
    EXPECT_EQ(f.hellos, std::vector<std::shared_ptr<ReceiverSessionLink>>{session});
    EXPECT_EQ(f.targets->connection(), session);
    EXPECT_EQ(f.statuses.back(), "Connected");
    EXPECT_NE(out.find("reconnectDebug: incomingReplacement peer via TLS listener\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sessionState: disconnected -> connecting reason=none"), std::string::npos);
    EXPECT_NE(out.find("sessionState: connecting -> connected reason=none"), std::string::npos);
    EXPECT_NE(out.find("reconnectDebug: authenticated generation=1"), std::string::npos);
}

TEST(ConnectionAdoption, TheSameSenderReconnectingProvesItselfAndSupersedesTheSession) {
    PipelineFixture f;
    auto first = f.connectedSession("A");
    f.admitted = true;
    LogCapture capture;
    auto second = f.link("A");
    // During a session the new link is only parked. Opening a connection is not enough to unseat
    // the session; that takes the bytes delivered below.
    f.actor->acceptIncomingConnection(second);
    EXPECT_EQ(f.actor->parkedCount(), 1u);
    EXPECT_EQ(f.hellos.back(), second) << "a parked connection is greeted at once";
    // Exactly one read has been asked for, of at most 256 KiB, and its result serves as the proof.
    EXPECT_EQ(second->readMaximums(), std::vector<size_t>{262'144});
    ASSERT_TRUE(second->deliver(framed(R"({"type":"welcome"})")));
    f.queue->drain();
    const std::string out = capture.take();
    EXPECT_TRUE(first->closed);
    // A superseded session is closed without an error code, unlike a revoked peer, whose close
    // carries peerRevoked.
    EXPECT_FALSE(first->closeCode.has_value());
    EXPECT_EQ(f.actor->connection(), second);
    ASSERT_EQ(f.adoptions.size(), 2u);
    // The proof bytes have already been taken off the stream, so they must be handed over with the
    // adoption or the session would miss its first message.
    EXPECT_EQ(f.adoptions[1].initialBytes, framed(R"({"type":"welcome"})")) << "the proof bytes are read first";
    EXPECT_EQ(f.hellos.size(), 2u) << "no second hello for a newcomer";
    EXPECT_NE(out.find("parked pending proof"), std::string::npos);
    EXPECT_NE(out.find("newcomer proved itself — adopting it as the session"), std::string::npos);
    EXPECT_NE(out.find("reconnectDebug: superseded oldGeneration=1 newGeneration=2"), std::string::npos) << out;
    EXPECT_EQ(f.targets->target()->generation, 2);
}

TEST(ConnectionAdoption, AnotherSenderWaitsDuringAnAdmittedSessionButReplacesOneNotYetAdmitted) {
    // Both runs are alike up to the first bytes of B; only f.admitted differs, and it alone
    // decides between replacing and waiting.
    for (bool admitted : {false, true}) {
        PipelineFixture f;
        auto session = f.connectedSession("A");
        f.admitted = admitted;
        LogCapture capture;
        auto other = f.arrive("B", framed(R"({"type":"welcome"})"));
        const std::string out = capture.take();
        if (!admitted) {
            EXPECT_EQ(f.actor->connection(), other);
            EXPECT_TRUE(session->closed);
            continue;
        }
        EXPECT_EQ(f.actor->connection(), session) << "the live session goes on";
        EXPECT_FALSE(session->closed);
        EXPECT_EQ(f.actor->waitingSender(), other);
        EXPECT_NE(out.find("sessionInvite: another computer waits for its invitation to be accepted peer=B"),
                  std::string::npos);
        EXPECT_EQ(other->waitingReads(), 1u) << "no invitation yet: it reads on";
        // Once the sender waits, a read takes at most 64 KiB, a quarter of the 262,144 bytes
        // allowed for the proof.
        EXPECT_EQ(other->readMaximums().back(), 65'536u);
    }
}

TEST(ConnectionAdoption, AWaitingSendersInvitationIsHandedOnAndItsAnswerAdoptsOrClosesIt) {
    for (bool accepted : {true, false}) {
        PipelineFixture f;
        auto session = f.connectedSession("A");
        f.admitted = true;
        // Welcome and invitation come in a single delivery, so the bytes that served as proof must
        // themselves be searched for an invitation. Looking only at later reads would miss it.
        auto other = f.arrive("B", framed(R"({"type":"welcome"})") + kInvite);
        ASSERT_EQ(f.judged.size(), 1u) << "judged at once, from the proof bytes";
        EXPECT_EQ(other->waitingReads(), 0u) << "no further read once judged";

        f.queue->advance(2s);
        EXPECT_EQ(f.pingedWaiting.size(), 0u) << "the timers were never started";
        // The same two seconds are run twice. Without timers they bring no ping; with them they
        // bring one to the session and one to the waiting sender, which is pinged although it is
        // not the session.
        f.actor->startTimers();
        f.queue->advance(2s);
        EXPECT_EQ(f.pingedWaiting, std::vector<std::shared_ptr<ReceiverSessionLink>>{other});
        EXPECT_EQ(f.pings, 1);

        f.actor->adoptWaitingSender(other, accepted);
        f.queue->drain();
        EXPECT_EQ(f.actor->waitingSender(), nullptr);
        if (accepted) {
            EXPECT_EQ(f.actor->connection(), other);
            // Both messages are handed on, in the order they came, although the invitation has
            // already been read once to judge it.
            EXPECT_EQ(f.adoptions.back().initialBytes, framed(R"({"type":"welcome"})") + kInvite);
            EXPECT_TRUE(session->closed);
        } else {
            EXPECT_TRUE(other->closed);
            EXPECT_FALSE(other->closeCode.has_value());
            EXPECT_TRUE(f.dropped.empty()) << "a declined answer is not reported as dropped";
            EXPECT_EQ(f.actor->connection(), session);
        }
    }
}

// The pin disappears between the arrival and the answer, so it has to be looked up again when the
// sender is adopted; the user's yes alone is not enough. Unlike a declined sender, this one is
// reported as dropped.
TEST(ConnectionAdoption, AnAcceptedWaitingSenderWhosePinWentAwayIsClosedAsRevoked) {
    PipelineFixture f;
    f.connectedSession("A");
    f.admitted = true;
    auto other = f.arrive("B", kInvite);
    f.pins.erase("key-B");
    f.actor->adoptWaitingSender(other, true);
    EXPECT_EQ(other->closeCode, QUICApplicationError::peerRevoked);
    EXPECT_EQ(f.dropped, std::vector<std::shared_ptr<ReceiverSessionLink>>{other});
}

// The pv in the welcome picks the path. With 20 the policy decides at once: adopted if it admits
// unasked, released if not. With 21 the sender waits for an invitation even though the policy in
// that row would admit it.
TEST(ConnectionAdoption, AnOldSenderIsAdmittedOrReleasedByPolicyAndANewerOneWaits) {
    struct Case {
        std::string welcome;
        bool admitsUnasked;
        enum { adopted, released, waiting } outcome;
    };
    const std::vector<Case> cases{
        {R"({"type":"welcome","pv":20})", true, Case::adopted},
        {R"({"type":"welcome","pv":20})", false, Case::released},
        {R"({"type":"welcome","pv":21})", true, Case::waiting},
    };
    for (const auto& c : cases) {
        PipelineFixture f;
        f.connectedSession("A");
        f.admitted = true;
        f.admitsUnasked = c.admitsUnasked;
        auto old = f.arrive("B", framed(c.welcome));
        // Holds for all three rows: the first two are settled by policy, and the third has sent no
        // invitation yet.
        EXPECT_TRUE(f.judged.empty()) << "the user is never asked";
        switch (c.outcome) {
            case Case::adopted: EXPECT_EQ(f.actor->connection(), old) << c.welcome; break;
            case Case::released:
                EXPECT_TRUE(old->closed);
                EXPECT_EQ(f.dropped, std::vector<std::shared_ptr<ReceiverSessionLink>>{old});
                break;
            case Case::waiting: EXPECT_EQ(f.actor->waitingSender(), old) << c.welcome; break;
        }
    }
}

TEST(ConnectionAdoption, AWaitingSenderWithoutAnInvitationIsReleasedAfterEightReadsOrWhenItsStreamEnds) {
    PipelineFixture f;
    f.connectedSession("A");
    f.admitted = true;
    auto chatty = f.arrive("B", framed(R"({"type":"cursor"})"));
    // The bytes passed to arrive were the first read, so this loop adds seven to make eight. The
    // proof read therefore counts towards the limit.
    for (int read = 2; read <= 8; ++read) {
        ASSERT_TRUE(chatty->deliver(framed(R"({"type":"cursor"})"))) << read;
        f.queue->drain();
    }
    // Eight and not nine: after the last read the link is closed instead of being read again.
    EXPECT_EQ(chatty->readMaximums().size(), 8u);
    EXPECT_TRUE(chatty->closed);
    EXPECT_EQ(f.actor->waitingSender(), nullptr);

    auto ending = f.arrive("C", framed(R"({"type":"welcome"})"));
    // An invitation that arrives with the end of the stream has nobody left to answer, so the link
    // is closed without asking the user.
    ending->deliver(kInvite, true);  // bytes together with the end: not examined
    f.queue->drain();
    EXPECT_TRUE(ending->closed);
    EXPECT_EQ(f.judged.size(), 0u);
}

// There is one waiting place. The newcomer takes it even though the first sender's invitation has
// already come in, and the first is closed and reported as dropped.
TEST(ConnectionAdoption, ANewerWaitingSenderReplacesTheFirst) {
    PipelineFixture f;
    f.connectedSession("A");
    f.admitted = true;
    auto first = f.link("B"), second = f.link("C");
    for (const auto& waiting : {first, second}) {
        f.actor->acceptIncomingConnection(waiting);
        // Delivering inside the loop makes the first link a waiting sender before the second
        // arrives; otherwise both would merely be parked.
        waiting->deliver(kInvite);
        f.queue->drain();
    }
    EXPECT_TRUE(first->closed);
    EXPECT_EQ(f.dropped, std::vector<std::shared_ptr<ReceiverSessionLink>>{first});
    EXPECT_EQ(f.actor->waitingSender(), second);
}

// Takes nine parked links through every way out: one overflows, two end early, one loses its pin
// and five expire. The counts in the log checks at the end follow from this.
TEST(ConnectionAdoption, ParkedConnectionsOverflowExpireGoStaleOrLoseTheirPin) {
    PipelineFixture f;
    f.connectedSession("A");
    f.admitted = true;
    std::vector<PipelineFixture::Link> parked;
    LogCapture capture;
    for (int i = 0; i < 9; ++i) {
        parked.push_back(f.link("A"));
        f.actor->acceptIncomingConnection(parked.back());
    }
    // Eight links may be parked, so the ninth pushes out index 0 and leaves 1 to 8.
    EXPECT_TRUE(parked[0]->closed) << "the ninth drops the oldest";
    EXPECT_FALSE(parked[1]->closed);
    EXPECT_EQ(f.actor->parkedCount(), 8u);

    parked[1]->deliver("", true);  // ended without bytes
    parked[2]->deliver("", false, std::string("reset by peer"));
    f.queue->drain();
    // Taken away only after the two ended links are dealt with, so that they count as stale and
    // not as revoked. The pin is checked when the bytes arrive, not just when the link was parked.
    f.pins.erase("key-A");
    parked[3]->deliver("x");
    f.queue->drain();
    EXPECT_TRUE(parked[1]->closed);
    EXPECT_TRUE(parked[2]->closed);
    EXPECT_EQ(parked[3]->closeCode, QUICApplicationError::peerRevoked);

    // Links 4 to 8 have sent nothing and are dropped by now. startTimers was not called, so this
    // expiry does not depend on it.
    f.queue->advance(15s);
    const std::string out = capture.take();
    for (size_t i = 4; i < 9; ++i) EXPECT_TRUE(parked[i]->closed) << i;
    EXPECT_EQ(f.actor->parkedCount(), 0u);
    EXPECT_EQ(occurrences(out, "reconnectDebug: too many connections waiting — dropping the oldest"), 1u);
    EXPECT_EQ(occurrences(out, "ignored a stale TLS connection that closed at once"), 2u);
    EXPECT_NE(out.find("closed at once (reset by peer)"), std::string::npos);
    EXPECT_NE(out.find("parked candidate no longer resolves to a pinned peer — not adopting it"), std::string::npos);
    EXPECT_EQ(occurrences(out, "reconnectDebug: a waiting connection never proved itself — dropping it"), 5u);
}

// When the other side closes, the waiting sender takes over without its invitation being accepted
// first, and its bytes go with it. An explicit disconnect closes the waiting sender too, so that
// no session follows.
TEST(ConnectionAdoption, ASessionLostForAnyReasonButADisconnectHandsOverToTheWaitingSender) {
    for (auto reason : {ReceiverSessionLossReason::peerClosed, ReceiverSessionLossReason::explicitDisconnect}) {
        PipelineFixture f;
        f.connectedSession("A");
        f.admitted = true;
        auto waiting = f.arrive("B", kInvite);
        f.actor->dropConnection(reason);
        if (reason == ReceiverSessionLossReason::explicitDisconnect) {
            EXPECT_TRUE(waiting->closed);
            EXPECT_EQ(f.actor->connection(), nullptr);
        } else {
            EXPECT_EQ(f.actor->connection(), waiting);
            EXPECT_EQ(f.adoptions.back().initialBytes, kInvite);
        }
    }
}

// Three links besides the session: one parked from the session's own sender, one parked from C and
// one waiting from B. Each revocation may touch only the links of the peer it names.
TEST(ConnectionAdoption, RevokingASenderClosesItsParkedAndWaitingConnectionsAndItsSession) {
    PipelineFixture f;
    auto session = f.connectedSession("A");
    f.admitted = true;
    auto parkedA = f.link("A"), parkedC = f.link("C");
    f.actor->acceptIncomingConnection(parkedA);
    f.actor->acceptIncomingConnection(parkedC);
    auto waiting = f.arrive("B", kInvite);

    LogCapture capture;
    // B goes first, while A's session is running, so that the effect of each call can be seen on
    // its own.
    f.actor->dropRevokedPeer("B", false);
    EXPECT_EQ(waiting->closeCode, QUICApplicationError::peerRevoked);
    EXPECT_FALSE(parkedA->closed);
    EXPECT_EQ(f.actor->connection(), session) << "another sender's session stays";

    // With B gone there is no waiting sender to take over, so the phase ends at disconnected. The
    // parked link from C is neither closed nor adopted.
    f.actor->dropRevokedPeer("A", true);
    const std::string out = capture.take();
    EXPECT_EQ(parkedA->closeCode, QUICApplicationError::peerRevoked);
    EXPECT_FALSE(parkedC->closed);
    EXPECT_TRUE(session->closed);
    EXPECT_EQ(f.phase(), P::disconnected);
    // The count covers A's parked link alone; the session is not part of it.
    EXPECT_NE(out.find("reconnectDebug: cancelled 1 parked candidate(s) for revoked peer=A"), std::string::npos);
}

TEST(ConnectionAdoption, StopClosesParkedAndWaitingConnectionsButNotTheSession) {
    PipelineFixture f;
    auto session = f.connectedSession("A");
    f.admitted = true;
    auto parked = f.link("A"), waiting = f.link("B");
    f.actor->acceptIncomingConnection(parked);
    f.actor->acceptIncomingConnection(waiting);
    // Until it delivers something this link is parked like the other. The invitation moves it to
    // the waiting place, so that stop meets one link of each kind.
    waiting->deliver(kInvite);
    f.queue->drain();
    f.actor->stop();
    EXPECT_TRUE(parked->closed);
    EXPECT_TRUE(waiting->closed);
    // stop leaves the session open and still in place; ending it takes a separate call such as
    // dropConnection.
    EXPECT_FALSE(session->closed);
    EXPECT_EQ(f.actor->connection(), session);
}

}  // namespace
}  // namespace velkora::testing
