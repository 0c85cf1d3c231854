// Capture ownership tickets, the lifecycle phases and the recovery paths.
#include <gtest/gtest.h>

#include <memory>

#include "sender/start/CaptureOwnership.h"

namespace velkora {
namespace {

using Stream = std::shared_ptr<int>;
using Ownership = CaptureOwnership<Stream>;

// std::get throws unless the answer is Granted, so call this only where a start must be let
// through. Only the ticket is kept; a previous stream in the answer is let go.
uint64_t grant(Ownership& ownership) { return std::get<Ownership::Granted>(ownership.beginStart()).ticket; }

TEST(CaptureOwnership, ALaterStartSupersedesTheFirstWhoseCommitIsRefused) {
    Ownership ownership;
    const auto first = grant(ownership);
    const auto second = grant(ownership);
    // Nothing is installed yet, so the refusal comes from the ticket alone: the second beginStart
    // made the first one stale.
    EXPECT_FALSE(ownership.commit(std::make_shared<int>(1), first));
    auto stream = std::make_shared<int>(2);
    EXPECT_TRUE(ownership.commit(stream, second));
    ownership.finishStart(first);  // an old ticket leaves the newer mark alone
    EXPECT_EQ(ownership.inFlight, second);
    ownership.finishStart(second);
    // Being live and idle takes both steps: commit installs the stream, and finishStart with the
    // current ticket clears the in-flight mark.
    EXPECT_TRUE(ownership.isLiveIdle());
    EXPECT_TRUE(ownership.owns(stream));
    EXPECT_FALSE(ownership.owns(std::make_shared<int>(2)));  // identity, not value
}

TEST(CaptureOwnership, AStartBesideALiveStreamIsRefusedButOneDuringAStartTakesItOut) {
    Ownership ownership;
    auto stream = std::make_shared<int>(1);
    const auto ticket = grant(ownership);
    // commit installs the stream but leaves the start in flight until finishStart. The next
    // beginStart falls into that gap, which is why it is granted rather than told that a stream is
    // active.
    ASSERT_TRUE(ownership.commit(stream, ticket));
    // Still in flight: a new start takes the installed stream out for stopping.
    auto decision = ownership.beginStart();
    ASSERT_TRUE(std::holds_alternative<Ownership::Granted>(decision));
    EXPECT_EQ(std::get<Ownership::Granted>(decision).previous, stream);
    const auto next = std::get<Ownership::Granted>(decision).ticket;
    // The grant took the stream out, so the same one has to be committed again under the new
    // ticket before there is anything live to refuse a start.
    ASSERT_TRUE(ownership.commit(stream, next));
    ownership.finishStart(next);
    EXPECT_TRUE(std::holds_alternative<Ownership::AlreadyActive>(ownership.beginStart()));
}

// A mode start claims its place as it begins: the claim ends the start in flight, an older claim can no
// longer start, and a claim made beside a running stream does not take it out.
TEST(CaptureOwnership, AClaimEndsTheStartInFlightAndOutranksEveryOlderClaim) {
    Ownership ownership;
    const auto older = ownership.claim();
    const auto ticket = std::get<Ownership::Granted>(ownership.beginStart(older)).ticket;
    ownership.holdPending(ticket, std::make_shared<int>(1));
    const auto newer = ownership.claim();
    // No beginStart has followed yet: claim alone makes the ticket stale and empties the pending
    // slot.
    EXPECT_FALSE(ownership.isCurrent(ticket));
    EXPECT_FALSE(ownership.pending);
    EXPECT_TRUE(ownership.claimSuperseded(older));
    EXPECT_TRUE(std::holds_alternative<Ownership::Superseded>(ownership.beginStart(older)));
    auto decision = ownership.beginStart(newer);
    ASSERT_TRUE(std::holds_alternative<Ownership::Granted>(decision));
    const auto next = std::get<Ownership::Granted>(decision).ticket;
    auto stream = std::make_shared<int>(2);
    ASSERT_TRUE(ownership.commit(stream, next));
    ownership.finishStart(next);
    // A stream is live now, yet the older claim is answered Superseded and not AlreadyActive, so
    // the age of a claim is judged before the running stream.
    EXPECT_TRUE(std::holds_alternative<Ownership::Superseded>(ownership.beginStart(older)));
    const auto beside = ownership.claim();
    EXPECT_TRUE(std::holds_alternative<Ownership::AlreadyActive>(ownership.beginStart(beside)));
    EXPECT_TRUE(ownership.owns(stream));
}

TEST(CaptureOwnership, NothingIsInstalledAfterStopUntilReset) {
    Ownership ownership;
    const auto ticket = grant(ownership);
    ownership.stop();
    // The ticket was granted before the stop and no newer start exists, so it is the stop itself
    // that makes commit refuse.
    EXPECT_FALSE(ownership.commit(std::make_shared<int>(1), ticket));
    EXPECT_TRUE(std::holds_alternative<Ownership::Refused>(ownership.beginStart()));
    ownership.reset();
    EXPECT_TRUE(std::holds_alternative<Ownership::Granted>(ownership.beginStart()));
}

TEST(CaptureOwnership, ReleasingOnlyLetsGoOfTheInstalledStream) {
    Ownership ownership;
    auto stream = std::make_shared<int>(1);
    const auto ticket = grant(ownership);
    ASSERT_TRUE(ownership.commit(stream, ticket));
    EXPECT_FALSE(ownership.releaseStream(std::make_shared<int>(1)));
    // A ticket that is not the current one abandons nothing. The stream is still installed
    // afterwards, or the release on the next line could not return true.
    EXPECT_FALSE(ownership.abandonStart(ticket + 1));
    EXPECT_TRUE(ownership.releaseStream(stream));
    // finishStart was never called here, so releasing the installed stream must also end the start
    // in flight.
    EXPECT_FALSE(ownership.inFlight);
    EXPECT_FALSE(ownership.stream);
}

// A stream that counts its stops, as the ownership stops the one a start waited for.
struct CountedStream {
    // The int streams above have no such method, and the same ownership template has to accept
    // both kinds.
    void stopCapture() { ++stops; }
    int stops = 0;
};
using Counted = std::shared_ptr<CountedStream>;
using CountedOwnership = CaptureOwnership<Counted>;

TEST(CaptureOwnership, AStartEndedBeforeItsAnswerHasItsWaitingStreamStoppedOnceAndItsAnswerDoesNot) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can capture nothing and get all
        // they act on as arguments.
        void (*end)(CountedOwnership&, uint64_t ticket, const Counted& waiting);
        bool stopped;
        bool installed = false;  // a stream is installed beside the start (as a window start does)
    };
    const Case cases[] = {
        {"a newer start", [](CountedOwnership& o, uint64_t, const Counted&) { o.beginStart(); }, true},
        {"the stream taken", [](CountedOwnership& o, uint64_t, const Counted&) { o.takeStream(); }, true},
        {"the session's stop", [](CountedOwnership& o, uint64_t, const Counted&) { o.stop(); }, true},
        {"the installed stream let go",
         [](CountedOwnership& o, uint64_t, const Counted&) { o.releaseStream(o.stream); }, true, true},
        {"its own success",
         [](CountedOwnership& o, uint64_t t, const Counted& w) {
             // The waiting stream is itself the one committed. It passes from pending to
             // installed, so ending the start this way must not stop it.
             o.commit(w, t);
             o.finishStart(t);
         },
         false},
        {"its own failure", [](CountedOwnership& o, uint64_t t, const Counted&) { o.abandonStart(t); }, false},
    };
    for (const auto& c : cases) {
        CountedOwnership ownership;
        const auto ticket = std::get<CountedOwnership::Granted>(ownership.beginStart()).ticket;
        const auto installed = std::make_shared<CountedStream>();
        // Set directly, because commit would need this start's ticket and the case wants a stream
        // that stands beside the start. Without it releaseStream would have no installed stream to
        // let go.
        if (c.installed) ownership.stream = installed;
        auto waiting = std::make_shared<CountedStream>();
        ownership.holdPending(ticket, waiting);
        c.end(ownership, ticket, waiting);
        // The exact count matters: 1 shows that the waiting stream was stopped and not merely
        // dropped, and 0 that a start which got its own answer leaves the stream to its caller.
        EXPECT_EQ(waiting->stops, c.stopped ? 1 : 0) << c.name;
        EXPECT_FALSE(ownership.isCurrent(ticket)) << c.name;
        // Whatever comes after finds nothing of that start to stop again.
        ownership.stop();
        // The count may neither go from 1 to 2 nor from 0 to 1. After its own success the stream
        // is the installed one, and stop still leaves stopping it to others.
        EXPECT_EQ(waiting->stops, c.stopped ? 1 : 0) << c.name;
        EXPECT_EQ(installed->stops, 0) << c.name << ": the ownership stops only what a start waited for";
    }
    // A start no longer current holds nothing; a reset for a new connection keeps stopping what waits.
    CountedOwnership ownership;
    const auto old = std::get<CountedOwnership::Granted>(ownership.beginStart()).ticket;
    ownership.beginStart();
    auto late = std::make_shared<CountedStream>();
    // The start just before this made the old ticket stale, so the late stream is not taken in and
    // the stop that follows finds nothing to stop.
    ownership.holdPending(old, late);
    ownership.stop();
    EXPECT_EQ(late->stops, 0);
    ownership = {};
    const auto fresh = std::get<CountedOwnership::Granted>(ownership.beginStart()).ticket;
    auto waiting = std::make_shared<CountedStream>();
    ownership.holdPending(fresh, waiting);
    ownership.stop();
    EXPECT_EQ(waiting->stops, 1);
}

TEST(CaptureLifecycle, TransitionsMoveOnlyFromTheirPhases) {
    using Phase = CaptureLifecyclePhase;
    // The two flags are the answers expected from beginPause and markRunning when called in the
    // phase named by from.
    struct Case {
        Phase from;
        bool pauses;
        bool runs;
    };
    // Running and recovering allow both moves. Resuming may become running but cannot be paused,
    // and the last three phases allow neither, so a late markRunning cannot undo a pause.
    for (auto c : {Case{Phase::running, true, true}, Case{Phase::recovering, true, true},
                   Case{Phase::resuming, false, true}, Case{Phase::pausing, false, false},
                   Case{Phase::paused, false, false}, Case{Phase::stopped, false, false}}) {
        // The display state starts as the opposite of what beginPause sets, so a refused call that
        // still changed it would fail the comparison of the whole state below.
        CaptureLifecycleState paused{c.from, DisplayState::running};
        EXPECT_EQ(paused.beginPause(), c.pauses) << rawValue(c.from);
        const CaptureLifecycleState afterPause = c.pauses ? CaptureLifecycleState{Phase::pausing, DisplayState::paused}
                                                          : CaptureLifecycleState{c.from, DisplayState::running};
        EXPECT_EQ(paused, afterPause);
        // A fresh state, again with the opposite display value, so the result of the pause above
        // does not carry over into this half.
        CaptureLifecycleState running{c.from, DisplayState::paused};
        EXPECT_EQ(running.markRunning(), c.runs) << rawValue(c.from);
        const CaptureLifecycleState afterRun = c.runs ? CaptureLifecycleState{Phase::running, DisplayState::running}
                                                      : CaptureLifecycleState{c.from, DisplayState::paused};
        EXPECT_EQ(running, afterRun);
    }
    EXPECT_TRUE(CaptureLifecycleState{}.markRunning());  // a new session is recovering
}

TEST(CaptureLifecycle, NamesAndRecoveryPaths) {
    EXPECT_EQ(captureLifecyclePhase("resuming"), CaptureLifecyclePhase::resuming);
    // Raw names match by exact case, so a capitalised form gives no value instead of a near match.
    EXPECT_FALSE(captureLifecyclePhase("Running"));
    EXPECT_EQ(enumFromRaw<CaptureMode>("window"), CaptureMode::window);
    EXPECT_FALSE(enumFromRaw<CaptureMode>("Mirror"));
    EXPECT_FALSE(enumFromRaw<CaptureMode>(""));
    // The wire name is not the raw name: window mode parses from "window" but goes out as "mirror"
    // here.
    EXPECT_EQ(captureModeWireName(CaptureMode::window, false), "mirror");

    CaptureRecoveryBudget budget;
    // The attempt shown is the failures so far plus one, so an unused budget prints 1/5. Building
    // the line uses up nothing, as the five failures counted below show.
    EXPECT_EQ(captureRecoveryAttemptLine(budget, CaptureMode::extend, chooseRecoveryPath(CaptureMode::extend, false), false),
              "capture recovery attempt 1/5 mode=extend path=rebuildExtendPipeline targetAvailable=false");
    EXPECT_EQ(chooseRecoveryPath(CaptureMode::mirror, true), CaptureRecoveryPath::reattachMirrorCapture);
    EXPECT_EQ(chooseRecoveryPath(CaptureMode::window, false), CaptureRecoveryPath::reattachWindowCarrier);
    // Four failures leave the budget open and the fifth returns true, meaning it is spent. This
    // agrees with the 5 in the attempt line.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(budget.recordFailure());
    EXPECT_TRUE(budget.recordFailure());
}

}  // namespace
}  // namespace velkora
