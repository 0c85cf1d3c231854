// The receiver's status line: a port problem only while no sender is connected.
#include <gtest/gtest.h>

#include "receiver/ReceiverStatusLine.h"

namespace velkora::testing {
namespace {

TEST(ReceiverStatusLine, APortProblemShowsInOrangeOnlyWhileNoSenderIsConnected) {
    using Tint = ReceiverStatusTitle::Tint;
    // `both` is expected to give the same text as `media`: the 9002 entry with false adds nothing
    // to the line.
    const std::vector<ReceiverPortFailure> media{{9001, true}}, both{{9001, true}, {9002, false}}, pairing{{9002, true}};
    struct Case {
        bool connected;
        std::vector<ReceiverPortFailure> failures;
        ReceiverStatusLine line;
    };
    // The last row has the same failures as the third, so only the connection turns the orange
    // problem text back into a green "Ready".
    const std::vector<Case> cases = {
        {false, {}, {{"Ready", Tint::normal}, false}},
        {false, media, {{*receiverPortProblemText(media), Tint::orange}, true}},
        {false, both, {{*receiverPortProblemText(media), Tint::orange}, true}},
        {false, pairing, {{*receiverPortProblemText(pairing), Tint::orange}, true}},
        {true, both, {{"Ready", Tint::green}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiverStatusLine::evaluate(c.connected, "Ready", c.failures), c.line);
    // Without this the table would still pass if both ports produced one and the same text.
    EXPECT_NE(*receiverPortProblemText(media), *receiverPortProblemText(pairing));
}

}  // namespace
}  // namespace velkora::testing
