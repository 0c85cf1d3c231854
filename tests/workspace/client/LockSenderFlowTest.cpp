// Locking the sender from the receiver: what confirming would do by the session's facts, and how a request
// for input control made on the way ends.
#include <gtest/gtest.h>

#include <vector>

#include "workspace/client/actions/LockSenderFlow.h"

namespace velkora {
namespace {

using Flow = LockSenderFlow;
using Control = SessionInputWireState;
using PathKind = Flow::Path::Kind;
using Why = Flow::Unavailable;
using Effects = std::vector<Flow::Effect>;

// The path is made from its kind alone. An unavailable path needs a reason as well, so it has a
// helper of its own.
Flow::Phase confirming(PathKind kind) { return Flow::Confirming{{kind}}; }
// This is the dialog already showing why locking is unavailable. It stays open while the same
// reason holds, and goes back to a usable path when the facts allow one.
Flow::Phase confirmingUnavailable(Why why) { return Flow::Confirming{Flow::Path::unavailable(why)}; }
// This is the end of a flow, unlike the confirming phase with the same reason: later facts do not
// bring it back, even when locking becomes possible.
Flow::Phase noticeUnavailable(Why why) { return Flow::Notice::unavailable(why); }
Flow::Phase notice(Flow::Notice::Kind kind) { return Flow::Notice{kind}; }
// The baseline is the control state the wait started from, and the flag tells whether the request
// has been seen pending since. Together they tell an old state from an answer. With the baseline
// `notAllowed` and nothing seen, `notAllowed` means keep waiting; with the baseline `off` it is a
// refusal. Once the request was seen pending, even a return to the baseline `off` is a refusal.
Flow::Phase awaiting(Control baseline, bool sawRequesting) { return Flow::AwaitingControl{baseline, sawRequesting}; }

// LockSenderFlowFacts of a session that allows input, on a sender that offers locking.
LockSenderFlowFacts connected(Control state) { return {true, true, state}; }

// When several facts rule out locking, the missing offer wins over the missing input: with both
// gone the reason is `notSupported`. A flow that could have locked ends in a notice, and so does
// one whose reason for being unavailable changes.
TEST(LockSenderFlow, UpdatesFollowTheFacts) {
    struct Case {
        const char* name;
        Flow::Phase before;
        LockSenderFlowFacts facts;
        Flow::Phase after;
        Effects effects;
    };
    const auto declined = Flow::Notice::Kind::declined;
    // Facts written out in braces read: locking offered, input allowed, control state. So {true,
    // false, allowed} is a sender that offers locking in a session without input; the granted
    // control does not help there, neither while confirming nor while waiting.
    const std::vector<Case> cases = {
        // Confirming: the path follows the facts, an unavailable locking ends the flow.
        {"control granted locks at once", confirming(PathKind::requestThenLock), connected(Control::allowed), confirming(PathKind::lockNow), {}},
        {"control off asks for it first", confirming(PathKind::lockNow), connected(Control::off), confirming(PathKind::requestThenLock), {}},
        {"control refused asks for it again", confirming(PathKind::waitForRequest), connected(Control::notAllowed),
         confirming(PathKind::requestThenLock), {}},
        {"a pending request is waited for", confirming(PathKind::requestThenLock), connected(Control::requesting),
         confirming(PathKind::waitForRequest), {}},
        {"the session loses input", confirming(PathKind::lockNow), {true, false, Control::allowed}, noticeUnavailable(Why::notConnected), {}},
        {"the sender stops offering locking", confirming(PathKind::lockNow), {false, true, Control::allowed},
         noticeUnavailable(Why::notSupported), {}},
        {"neither locking nor input", confirming(PathKind::requestThenLock), {false, false, Control::off}, noticeUnavailable(Why::notSupported),
         {}},
        {"the sender stops taking requests", confirming(PathKind::requestThenLock), connected(Control::requestsDisabled),
         noticeUnavailable(Why::requestsDisabled), {}},
        {"requests still disabled", confirmingUnavailable(Why::requestsDisabled), connected(Control::requestsDisabled),
         confirmingUnavailable(Why::requestsDisabled), {}},
        {"still not connected", confirmingUnavailable(Why::notConnected), {true, false, Control::off},
         confirmingUnavailable(Why::notConnected), {}},
        {"unavailable for another reason now", confirmingUnavailable(Why::notConnected), {false, false, Control::off},
         noticeUnavailable(Why::notSupported), {}},
        {"input comes back", confirmingUnavailable(Why::notConnected), connected(Control::off), confirming(PathKind::requestThenLock), {}},
        // Waiting for control.
        {"the request has not arrived yet", awaiting(Control::off, false), connected(Control::off), awaiting(Control::off, false), {}},
        {"the request is seen pending", awaiting(Control::off, false), connected(Control::requesting), awaiting(Control::off, true), {}},
        {"a pending request is refused", awaiting(Control::off, true), connected(Control::off), notice(declined), {}},
        {"refused before it was seen pending", awaiting(Control::off, false), connected(Control::notAllowed), notice(declined), {}},
        {"an earlier refusal still stands", awaiting(Control::notAllowed, false), connected(Control::notAllowed),
         awaiting(Control::notAllowed, false), {}},
        {"control is granted", awaiting(Control::off, true), connected(Control::allowed), Flow::Idle{}, {Flow::Effect::lock}},
        {"granted without being seen pending", awaiting(Control::off, false), connected(Control::allowed), Flow::Idle{}, {Flow::Effect::lock}},
        {"the sender turns requests off", awaiting(Control::off, true), connected(Control::requestsDisabled), notice(declined), {}},
        {"granted but the session lost input", awaiting(Control::off, true), {true, false, Control::allowed},
         notice(Flow::Notice::Kind::disconnected), {}},
        {"the sender stops offering locking while waiting", awaiting(Control::off, true), {false, true, Control::requesting},
         notice(Flow::Notice::Kind::disconnected), {}},
        // Idle and ended flows stay as they are.
        {"idle", Flow::Idle{}, connected(Control::allowed), Flow::Idle{}, {}},
        {"a notice", notice(Flow::Notice::Kind::timedOut), connected(Control::allowed), notice(Flow::Notice::Kind::timedOut), {}},
        {"an unavailable notice", noticeUnavailable(Why::notConnected), connected(Control::allowed), noticeUnavailable(Why::notConnected),
         {}},
    };
    for (const auto& c : cases) {
        // Each case starts a flow directly in its phase, so no case depends on the one before it.
        Flow flow{c.before};
        // `update` changes the phase in place and hands back what is to be done. In this table
        // just the two grants while waiting return the lock effect; confirming with control
        // already allowed changes the path to `lockNow` and returns nothing.
        Effects effects = flow.update(c.facts);
        EXPECT_EQ(flow.phase, c.after) << c.name;
        EXPECT_EQ(effects, c.effects) << c.name;
    }
}

TEST(LockSenderFlow, ARequestSeenPendingThenWithdrawnIsDeclined) {
    Flow flow{awaiting(Control::off, false)};
    // `off` equals the baseline and nothing was seen pending, so this reads as a request that has
    // not arrived yet, and the flow keeps waiting.
    EXPECT_EQ(flow.update(connected(Control::off)), Effects{});
    EXPECT_EQ(flow.update(connected(Control::requesting)), Effects{});
    // The same facts as in the first call now end the flow, because the update in between recorded
    // that the request was pending.
    EXPECT_EQ(flow.update(connected(Control::off)), Effects{});
    EXPECT_EQ(flow.phase, notice(Flow::Notice::Kind::declined));
}

TEST(LockSenderFlow, AGrantLocksOnce) {
    Flow flow{awaiting(Control::off, false)};
    EXPECT_EQ(flow.update(connected(Control::requesting)), Effects{});
    // The update that returns the lock also sets the phase to idle. The two have to happen
    // together: were the flow still waiting, the same facts reported again would lock a second
    // time.
    EXPECT_EQ(flow.update(connected(Control::allowed)), Effects{Flow::Effect::lock});
    EXPECT_EQ(flow.update(connected(Control::allowed)), Effects{}) << "the flow is over once the lock is sent";
    EXPECT_EQ(flow.phase, Flow::Phase{Flow::Idle{}});
}

}  // namespace
}  // namespace velkora
