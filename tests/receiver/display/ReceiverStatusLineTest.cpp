// The receiver's status line: a port problem only while the session is not connected, otherwise the
// session's status in the colour of its phase.
#include <gtest/gtest.h>

#include "receiver/role/ReceiverStatusLine.h"

namespace velkora::testing {
namespace {

using Phase = ReceiverSessionPhase;
using Tint = ReceiverStatusTitle::Tint;

// Evaluates the status line over tables of phase, status text and port failures, comparing text,
// tint and flag as one value. A port failure replaces the session's text and sets the flag unless
// the session is connected; with no failures, the given text passes through and the phase alone
// picks the tint.
TEST(ReceiverStatusLine, APortProblemShowsInOrangeOnlyWhileTheSessionIsNotConnected) {
    const std::vector<ReceiverPortFailure> media{{9001, true}}, both{{9001, true}, {9002, false}}, pairing{{9002, true}};
    struct Case {
        Phase phase;
        std::vector<ReceiverPortFailure> failures;
        ReceiverStatusLine line;
    };
    // With both ports failed, the text equals that for 9001 alone. The reconnectFailed row shows
    // that a port problem's orange wins over the red this phase has otherwise.
    const std::vector<Case> cases = {
        {Phase::disconnected, {}, {{"Ready", Tint::normal}, false}},
        {Phase::disconnected, media, {{*receiverPortProblemText(media), Tint::orange}, true}},
        {Phase::disconnected, both, {{*receiverPortProblemText(media), Tint::orange}, true}},
        {Phase::disconnected, pairing, {{*receiverPortProblemText(pairing), Tint::orange}, true}},
        {Phase::reconnectFailed, media, {{*receiverPortProblemText(media), Tint::orange}, true}},
        {Phase::connected, both, {{"Ready", Tint::green}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiverStatusLine::evaluate(c.phase, "Ready", c.failures), c.line);
    // Keeps the table meaningful: if both texts were equal, the rows could not tell which port was
    // reported.
    EXPECT_NE(*receiverPortProblemText(media), *receiverPortProblemText(pairing));
}

TEST(ReceiverStatusLine, WithoutAPortProblemTheColourFollowsTheSessionPhase) {
    const std::vector<std::pair<Phase, Tint>> cases = {
        {Phase::disconnected, Tint::normal}, {Phase::connecting, Tint::orange},     {Phase::connected, Tint::green},
        {Phase::paused, Tint::orange},       {Phase::reconnecting, Tint::orange},   {Phase::reconnectFailed, Tint::red},
        {Phase::unrecoverable, Tint::red},   {Phase::peerDisconnected, Tint::normal},
    };
    for (const auto& [phase, tint] : cases)
        EXPECT_EQ(ReceiverStatusLine::evaluate(phase, "Status", {}), (ReceiverStatusLine{{"Status", tint}, false}))
            << phaseName(phase);
}

}  // namespace
}  // namespace velkora::testing
