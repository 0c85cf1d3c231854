// The commit gate against the owner's cancel, the cancel handler's abort, and the frame pump's delivery
// and abort handling, on a scripted connection.
#include <gtest/gtest.h>

#include <deque>

#include "pairing/identity/DeviceIdentity.h"
#include "pairing/protocol/PairingAttempt.h"
#include "pairing/protocol/PairingFramePump.h"
#include "transport/tls/PeerPin.h"

using namespace velkora;

namespace {

// Records what is sent and whether it was closed; sends complete at once.
class RecordingConnection final : public PairingConnection {
public:
    void setStateHandler(StateHandler) override {}
    void start() override {}
    void cancel() override { events.push_back("cancel"); }
    void send(std::string bytes, SendCompletion completion) override {
        events.push_back("send");
        sent.push_back(std::move(bytes));
        // Completes inside `send` itself, so whatever the caller does from its completion is
        // recorded after the "send" entry. The order in `events` can then be compared exactly.
        completion(std::nullopt);
    }
    void receive(size_t, ReceiveCompletion) override {}
    std::vector<std::string> events;
    std::vector<std::string> sent;
};

// Hands out scripted envelopes; a read beyond the script waits until `push`.
class ScriptedTransport final : public PairingTransport {
public:
    ScriptedTransport() : PairingTransport(nullptr) {}
    void receiveEnvelope(PairingCompletion<PairingEnvelope> done) override {
        if (script.empty()) {
            // One read can wait at a time: storing a second one would replace the first, whose
            // completion would then not run.
            waiting = std::move(done);
            return;
        }
        // The entry leaves the queue before `done` runs, because `done` may ask for the next
        // envelope from inside the call and must not be handed the same one again.
        auto next = std::move(script.front());
        script.pop_front();
        done(std::move(next));
    }
    void push(PairingOutcome<PairingEnvelope> next) {
        script.push_back(std::move(next));
        // `std::exchange` empties `waiting` before the reader is answered, so a reader that asks
        // again within its completion can store itself anew. With nobody waiting, the outcome
        // simply stays in `script`.
        if (auto done = std::exchange(waiting, nullptr)) receiveEnvelope(std::move(done));
    }
    std::deque<PairingOutcome<PairingEnvelope>> script;
    PairingCompletion<PairingEnvelope> waiting;
};

// Both ends of one key agreement.
std::pair<PairingResult, PairingResult> agreedPair() {
    auto key = [] {
        // Each call makes a new identity, so the two ends agree with different public keys.
        auto identity = makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
        auto spki = certificateSPKI((*identity)->certificateDer()).value_or("");
        return PairingBytes(spki.begin(), spki.end());
    };
    auto initiator = PairingHandshake::make(PairingRole::initiator, "A0000000-0000-4000-8000-000000000001", "A", key());
    auto responder = PairingHandshake::make(PairingRole::responder, "B0000000-0000-4000-8000-000000000002", "B", key());
    // Each end completes with the other's hello, so both handshakes have to exist before either
    // completes. The initiator's result goes first in the returned pair, which the tests' bindings
    // rely on.
    auto i = initiator->complete(responder->localHello());
    auto r = responder->complete(initiator->localHello());
    EXPECT_TRUE(i.ok() && r.ok());
    return {*i, *r};
}

// Without an authenticator the envelope carries no proof of who sent it; the abort test uses that
// default as one of its refused cases.
PairingEnvelope envelopeOf(PairingEnvelope::Kind kind, std::optional<PairingBytes> authenticator = std::nullopt) {
    PairingEnvelope envelope;
    envelope.kind = kind;
    envelope.authenticator = std::move(authenticator);
    return envelope;
}

TEST(PairingCommitGate, CommitAndCancelExcludeEachOther) {
    PairingCommitGate committed;
    EXPECT_TRUE(committed.commit());
    EXPECT_FALSE(committed.cancel()) << "too late once committed";
    // A cancel that came too late must leave no trace either, or the attempt would count as
    // committed and cancelled at once.
    EXPECT_FALSE(committed.isCancelled());

    PairingCommitGate cancelled;
    EXPECT_TRUE(cancelled.cancel());
    // The result says whether the attempt is cancelled, not whether this call changed anything, so
    // a repeated cancel still returns true.
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_FALSE(cancelled.commit());
    EXPECT_TRUE(cancelled.isCancelled());
}

TEST(PairingCancelHandler, SendsThePreparedAbortOnlyAfterTheKeyAgreement) {
    auto [initiator, responder] = agreedPair();
    struct Case {
        const char* name;
        bool abortPrepared;
        bool committed;
        bool tookEffect;
        std::vector<std::string> events;
    };
    // An empty slot means there is no authenticated abort to send, so the connection is only
    // closed. With an abort stored, it has to go out before the close. After the commit the
    // handler must touch nothing, hence the empty event list.
    for (const Case& c : {Case{"before the key agreement", false, false, true, {"cancel"}},
                          Case{"after the key agreement", true, false, true, {"send", "cancel"}},
                          Case{"after the commit", true, true, false, {}}}) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<PairingCommitGate>();
        auto slot = std::make_shared<PairingAbortSlot>();
        auto connection = std::make_shared<RecordingConnection>();
        // The handler plays the initiator's side here: the abort is made from the initiator's
        // result, and the responder's result checks it below.
        if (c.abortPrepared)
            slot->store(envelopeOf(PairingEnvelope::Kind::abort, initiator.stepAuthenticator(PairingStep::abort)));
        if (c.committed) ASSERT_TRUE(gate->commit());
        auto handler = makePairingCancelHandler(gate, slot, connection);
        EXPECT_EQ(handler(), c.tookEffect);
        EXPECT_EQ(connection->events, c.events);
        // Expected to be false in all three rows: in the first two the cancel took effect
        // (`!true`), and in the third the gate has already given out its one commit.
        EXPECT_EQ(gate->commit(), c.committed ? false : !c.tookEffect);
        if (!connection->sent.empty()) {
            // The peer can verify what was sent as this attempt's abort.
            const std::string& frame = connection->sent[0];
            // The frame starts with a four-byte length field, and `decode` takes only the body
            // behind it.
            auto sent = PairingEnvelope::decode(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(frame.data()) + 4, frame.size() - 4));
            ASSERT_TRUE(sent.ok());
            EXPECT_TRUE(responder.verifyStepAuthenticator(*sent->authenticator, PairingStep::abort).ok());
        }
    }
}

TEST(PairingFramePump, DeliversInOrderEvenWhenAskedLate) {
    auto [initiator, responder] = agreedPair();
    auto transport = std::make_shared<ScriptedTransport>();
    // Both envelopes are scripted before the pump exists and before anyone calls `next`, so the
    // pump has to keep them, in order, until they are asked for.
    transport->push(envelopeOf(PairingEnvelope::Kind::confirmation));
    transport->push(envelopeOf(PairingEnvelope::Kind::commit, PairingBytes(32, 1)));
    auto pump = PairingFramePump::create(transport, responder, [] {});
    std::vector<PairingEnvelope::Kind> kinds;
    // `kinds` is compared right after the loop, so envelopes already read must be delivered inside
    // `next` and not at some later time.
    for (int i = 0; i < 2; ++i)
        pump->next([&](auto envelope) {
            ASSERT_TRUE(envelope.ok());
            kinds.push_back(envelope->kind);
        });
    EXPECT_EQ(kinds, (std::vector{PairingEnvelope::Kind::confirmation, PairingEnvelope::Kind::commit}));

    // A read that waits is answered when the envelope comes.
    bool answered = false;
    pump->next([&](auto envelope) { answered = envelope.ok(); });
    EXPECT_FALSE(answered);
    // The pump's own read is parked in the transport, so this push runs through the pump into the
    // waiting completion before it returns.
    transport->push(envelopeOf(PairingEnvelope::Kind::commitAck));
    EXPECT_TRUE(answered);
    transport->push(pairingFailure(Error{"connection closed", ECANCELED}));  // ends the reading
}

TEST(PairingFramePump, OnlyThisAttemptsAbortAuthenticatorEndsItAsCancelledByThePeer) {
    auto [initiator, responder] = agreedPair();
    struct Case {
        const char* name;
        std::optional<PairingBytes> authenticator;
        PairingError ending;
        bool aborted;
    };
    // An abort authenticator is bound to the step and to the sender's role. The commit
    // authenticator has the right sender but the wrong step; the responder's own abort has the
    // right step but the wrong sender. Either one ends the reading as a malformed message and does
    // not count as the peer's cancel.
    for (const Case& c : {Case{"abort authenticator", initiator.stepAuthenticator(PairingStep::abort),
                               PairingError::cancelledByPeer, true},
                          Case{"commit authenticator", initiator.stepAuthenticator(PairingStep::commit),
                               PairingError::malformedMessage, false},
                          Case{"own abort echoed", responder.stepAuthenticator(PairingStep::abort),
                               PairingError::malformedMessage, false},
                          Case{"no authenticator", std::nullopt, PairingError::malformedMessage, false}}) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ScriptedTransport>();
        transport->push(envelopeOf(PairingEnvelope::Kind::confirmation));
        transport->push(envelopeOf(PairingEnvelope::Kind::abort, c.authenticator));
        transport->push(envelopeOf(PairingEnvelope::Kind::commit, PairingBytes(32, 1)));
        int onAbort = 0;
        auto pump = PairingFramePump::create(transport, responder, [&] { ++onAbort; });
        // Checked before the first `next`: the pump reads ahead by itself, so it notices an abort
        // while no one is asking for envelopes.
        EXPECT_EQ(pump->peerAborted(), c.aborted);
        EXPECT_EQ(onAbort, c.aborted ? 1 : 0);
        std::vector<PairingOutcome<PairingEnvelope>> reads;
        // The first read gets the confirmation; the second and third both get the ending. The
        // ending is repeated, so a late reader is not left waiting.
        for (int i = 0; i < 3; ++i) pump->next([&](auto envelope) { reads.push_back(envelope); });
        ASSERT_EQ(reads.size(), 3u);
        EXPECT_TRUE(reads[0].ok()) << "envelopes before the abort are delivered";
        for (int i = 1; i < 3; ++i) {
            ASSERT_FALSE(reads[i].ok());
            EXPECT_TRUE(isPairingError(reads[i].error(), c.ending));
        }
        // Three envelopes were scripted and the pump took two, the confirmation and the abort, so
        // the commit is still queued: 3 - 2 = 1.
        EXPECT_EQ(transport->script.size(), 1u) << "nothing behind the abort is read";
    }
}

TEST(PairingFramePump, AReceiveFailureEndsDeliveryWithThatError) {
    auto [initiator, responder] = agreedPair();
    auto transport = std::make_shared<ScriptedTransport>();
    transport->push(pairingFailure(Error{"connection reset", ECONNRESET}));
    int lost = 0;
    auto pump = PairingFramePump::create(transport, responder, [] {}, [&] { ++lost; });
    EXPECT_EQ(lost, 1) << "the end of the connection is reported while nobody reads";
    std::optional<PairingOutcome<PairingEnvelope>> read;
    pump->next([&](auto envelope) { read = envelope; });
    ASSERT_TRUE(read && !read->ok());
    // A failure holds either a transport `Error` or a `PairingError`. The first form has to
    // survive the pump, or the system's error code would be lost.
    ASSERT_TRUE(std::holds_alternative<Error>(read->error()));
    EXPECT_EQ(std::get<Error>(read->error()).code, ECONNRESET);
    // Handing the stored error to a reader is not a second loss: the count stays at the one report
    // made when the connection ended.
    EXPECT_EQ(lost, 1);
}

TEST(PairingFramePump, AConnectionEndingAfterTheAttemptReportsNothing) {
    auto [initiator, responder] = agreedPair();
    auto transport = std::make_shared<ScriptedTransport>();
    int aborted = 0, lost = 0;
    // The script is empty, so the pump's first read is still waiting when reporting stops, and the
    // failure pushed below reaches the pump directly.
    auto pump = PairingFramePump::create(transport, responder, [&] { ++aborted; }, [&] { ++lost; });
    // The attempt ends; its connection is closed afterwards, when the queue the actions post to may be gone.
    pump->stopReporting();
    transport->push(pairingFailure(Error{"connection closed", ECANCELED}));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(aborted, 0);
}

}  // namespace
