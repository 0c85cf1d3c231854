// What a responder spends on peers that have not proved anything: idle connections never reach it, four
// stalled connections at most (the oldest giving way to a newcomer), deadlines on the first two reads,
// and the commit throttle.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "PairingStacks.h"
#include "RawPeer.h"
#include "pairing/protocol/PairingCrypto.h"
#include "support/LogWatch.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class ResponderAdmission : public ::testing::Test {
protected:
    TempHome home;
    ManualScheduler scheduler;
    PreAuthSlots slots{4};
    PairingCommitThrottleGate throttle;
    PairingStack device{home / "device", TrustStore::Namespace::receiver(), "Tablet", scheduler};

    void SetUp() override { device.listen(slots, throttle); }

    size_t finished() const {
        size_t n = 0;
        for (auto& r : device.responses) n += r->done();
        return n;
    }

    PairingHello helloOf(const std::string& id) {
        auto made = PairingHandshake::make(PairingRole::initiator, id, "Peer",
                                           PairingBytes(device.ownKey.begin(), device.ownKey.end()));
        EXPECT_TRUE(made.ok());
        return made->localHello();
    }
    static PairingEnvelope commitTo(const PairingHello& hello) {
        PairingEnvelope envelope;
        envelope.kind = PairingEnvelope::Kind::helloCommit;
        envelope.helloCommitment = *hello.commitment();
        return envelope;
    }
    static PairingEnvelope reveal(const PairingHello& hello) {
        PairingEnvelope envelope;
        envelope.kind = PairingEnvelope::Kind::helloReveal;
        envelope.hello = hello;
        return envelope;
    }
};

TEST_F(ResponderAdmission, StalledConnectionsHoldAtMostFourSlotsTheOldestGivingWayToANewcomer) {
    std::vector<std::unique_ptr<RawPeer>> peers;
    LogWatch watch;
    // Each from its own address (so that none is taken for an idle one of a busy address before its byte
    // is seen), each sending the first byte of a frame and nothing more. An admitted connection arms its
    // deadline once the network reports it ready: the fifth comes once the first four have.
    const auto stall = [&](const char* source) {
        peers.push_back(std::make_unique<RawPeer>(device.listener->port(), source));
        peers.back()->write(std::string(1, '\0'));
    };
    std::string logged = loggedDuring([&] {
        for (const char* source : {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"}) stall(source);
        pumpUntil(scheduler, [&] {
            return device.responses.size() == 4 && occurrences(watch.since(), "pairDebug: responder connected") == 4;
        });
        stall("127.0.0.15");
        pumpUntil(scheduler, [&] {
            return device.responses.size() == 5 && finished() == 1 &&
                   occurrences(watch.since(), "pairDebug: responder connected") == 5;
        });
    });
    // The first one handed on gave way, although it had talked; the newcomer holds its slot.
    EXPECT_TRUE(device.responses[0]->done());
    EXPECT_FALSE(device.responses[0]->failedWith(PairingError::tooManyAttempts));
    EXPECT_EQ(occurrences(logged, "pairDebug: oldest unauthenticated pairing connection closed to make room"), 1u);
    EXPECT_EQ(occurrences(logged, "pairDebug: too many unauthenticated pairing connections"), 0u);
    size_t gaveWay = peers.size();
    EXPECT_TRUE(pumpUntil(scheduler, [&] {
        for (size_t i = 0; i < peers.size(); ++i)
            if (peers[i]->closedNow()) gaveWay = i;
        return gaveWay < peers.size();
    }));
    EXPECT_LT(gaveWay, 4u) << "the newcomer is not the one closed";
    for (size_t i = 0; i < peers.size(); ++i)
        if (i != gaveWay) EXPECT_FALSE(peers[i]->closedNow()) << "an admitted connection stays open: " << i;
    EXPECT_EQ(slots.used(), 4);

    logged = loggedDuring([&] {
        scheduler.advance(9900ms);
        EXPECT_EQ(finished(), 1u) << "nothing closes before the deadline";
        scheduler.advance(100ms);
        pumpUntil(scheduler, [&] { return finished() == 5; });
    });
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(device.responses[i]->failedWith(PairingError::malformedMessage)) << i;
    EXPECT_EQ(occurrences(logged, "pairDebug: reveal deadline missed"), 4u);
    EXPECT_EQ(slots.used(), 0);
    EXPECT_TRUE(peers[4]->closedBy(scheduler));

    // A connection made after the deadlines finds a slot and is answered.
    RawPeer late(device.listener->port());
    auto hello = helloOf("late");
    late.send(commitTo(hello));
    auto answer = late.read(scheduler);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, PairingEnvelope::Kind::hello);
}

TEST_F(ResponderAdmission, IdleConnectionsNeverReachTheRespondersAndGoAfterTwoSeconds) {
    // One address keeps opening connections that never talk, far beyond every budget.
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawPeer>(device.listener->port(), "127.0.0.2"));
    EXPECT_TRUE(idle.front()->closedBy(scheduler)) << "the oldest idle connection made room";

    // A peer at another address pairs as if nothing were going on.
    RawPeer peer(device.listener->port());
    peer.send(commitTo(helloOf("talking")));
    auto answer = peer.read(scheduler);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, PairingEnvelope::Kind::hello);
    EXPECT_EQ(device.responses.size(), 1u) << "no idle connection was handed to a responder";

    // The idle connections still open go once they have been silent for 2 s.
    for (auto& connection : idle) EXPECT_TRUE(connection->closedBy(scheduler));
    EXPECT_EQ(device.responses.size(), 1u);
}

TEST_F(ResponderAdmission, ThreeMismatchedRevealsCloseCommitsForThirtySeconds) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        RawPeer peer(device.listener->port());
        peer.send(commitTo(helloOf("committed")));
        auto answer = peer.read(scheduler);
        ASSERT_TRUE(answer && answer->kind == PairingEnvelope::Kind::hello) << attempt;
        peer.send(reveal(helloOf("revealed")));
        pumpUntil(scheduler, [&] { return device.responses.size() == size_t(attempt + 1) && device.responses.back()->done(); });
        EXPECT_TRUE(device.responses.back()->failedWith(PairingError::commitmentMismatch));
    }

    scheduler.advance(29s);
    RawPeer refused(device.listener->port());
    refused.send(commitTo(helloOf("fourth")));
    EXPECT_FALSE(refused.read(scheduler).has_value()) << "no hello within 30 seconds";
    EXPECT_TRUE(device.responses.back()->failedWith(PairingError::tooManyAttempts));

    scheduler.advance(1s);
    RawPeer admitted(device.listener->port());
    admitted.send(commitTo(helloOf("fifth")));
    auto answer = admitted.read(scheduler);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, PairingEnvelope::Kind::hello);
}

TEST_F(ResponderAdmission, ABadFirstEnvelopeIsMalformedAndNotCounted) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    PairingEnvelope shortCommit;
    shortCommit.kind = PairingEnvelope::Kind::helloCommit;
    shortCommit.helloCommitment = PairingBytes(31, 7);
    auto shortWire = *shortCommit.encodedForWire();
    PairingEnvelope early = reveal(helloOf("early"));
    auto earlyWire = *early.encodedForWire();
    for (const Case& c : {Case{"31-byte commitment", std::string(shortWire.begin(), shortWire.end())},
                          Case{"reveal first", std::string(earlyWire.begin(), earlyWire.end())},
                          Case{"length 0", std::string("\0\0\0\0", 4)},
                          Case{"not JSON", std::string("\0\0\0\3abc", 7)}}) {
        SCOPED_TRACE(c.name);
        size_t before = device.responses.size();
        RawPeer peer(device.listener->port());
        peer.write(c.bytes);
        pumpUntil(scheduler, [&] { return device.responses.size() == before + 1 && device.responses.back()->done(); });
        EXPECT_TRUE(device.responses.back()->failedWith(PairingError::malformedMessage));
    }
    EXPECT_EQ(throttle.state().consecutiveFailures, 0);
    EXPECT_FALSE(throttle.state().cooldownUntil.has_value());
}

}  // namespace
