/*
 * Checks the way a control message leaves the receiver: it is framed as a four-byte length and
 * compact JSON, then handed to a link. The link is either given by the caller or taken from a
 * shared target box, which holds the current connection together with its generation. Completions
 * must run once whether the message was sent, dropped or failed, since callers wait on them. The
 * last test covers the box's own rules for replacing and clearing its target.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "transport/quicreceiver/LogCapture.h"
#include "receiver/control/ReceiverControlSender.h"
#include "support/FakeReceiverLink.h"

namespace velkora::testing {
namespace {

TEST(ReceiverSendPath, AMessageIsItsLengthThenItsCompactJson) {
    auto targets = std::make_shared<SendTargetBox>();
    auto link = std::make_shared<FakeReceiverLink>();
    targets->adopt(link, 1);
    ReceiverControlSender sender(targets);
    int completions = 0;
    sender.send({{"type", "kf"}, {"n", 1}}, nullptr, [&] { ++completions; });  // {"type":"kf","n":1}: 19 bytes
    sender.send({{"type", "ab"}}, nullptr);                                      // {"type":"ab"}: 13 bytes
    ASSERT_EQ(link->frames().size(), 2u);
    // The length is big-endian and counts the JSON alone, without its own four bytes. The explicit
    // size of 4 is needed because a plain C string would end at the first zero byte.
    EXPECT_EQ(link->frames()[0], std::string("\0\0\0\x13", 4) + R"({"type":"kf","n":1})");
    EXPECT_EQ(link->frames()[1].substr(0, 4), std::string("\0\0\0\x0d", 4));
    EXPECT_EQ(completions, 1);
}

TEST(ReceiverSendPath, NothingToSendOnStillCompletesOnceAndSaysNothing) {
    auto targets = std::make_shared<SendTargetBox>();
    ReceiverControlSender sender(targets);
    LogCapture capture;
    int completions = 0;
    sender.send({{"type", "ping"}}, nullptr, [&] { ++completions; });
    // Text that is not UTF-8 cannot be written as JSON: dropped, completed, not logged.
    auto link = std::make_shared<FakeReceiverLink>();
    // The link is passed in directly, so this message is dropped for its text and not for want of
    // a target, as the one before it was.
    sender.send({{"type", std::string("\xff\xfe")}}, link, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(link->frames().empty());
    EXPECT_EQ(capture.take(), "");
}

TEST(ReceiverSendPath, ASendErrorIsLoggedAndTheCompletionStillRuns) {
    auto link = std::make_shared<FakeReceiverLink>();
    link->sendError = "Broken pipe";
    ReceiverControlSender sender(std::make_shared<SendTargetBox>());
    LogCapture capture;
    int completions = 0;
    sender.send({{"type", "closing"}}, link, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_NE(capture.take().find("control send error: Broken pipe"), std::string::npos);
}

TEST(ReceiverSendPath, TheTargetMovesOnlyForwardAndIsClearedOnlyByItsOwnGeneration) {
    auto a = std::make_shared<FakeReceiverLink>();
    auto b = std::make_shared<FakeReceiverLink>();
    struct Step {
        const char* what;
        std::function<void(SendTargetBox&)> act;
        ReceiverSessionLink* expected;
    };
    SendTargetBox box;
    // The steps share one box and run in order, each starting from what the last one left.
    // Generation 3 cannot displace 5, an equal 5 can, and clear(4) leaves the target of 5 in
    // place, so a late end of an old connection does not cut off the new one.
    const std::vector<Step> steps = {
        {"adopt a as 5", [&](SendTargetBox& t) { t.adopt(a, 5); }, a.get()},
        {"an older generation is refused", [&](SendTargetBox& t) { t.adopt(b, 3); }, a.get()},
        {"the same generation replaces", [&](SendTargetBox& t) { t.adopt(b, 5); }, b.get()},
        {"another generation's end keeps it", [&](SendTargetBox& t) { t.clear(4); }, b.get()},
        {"its own generation clears it", [&](SendTargetBox& t) { t.clear(5); }, nullptr},
    };
    for (const auto& step : steps) {
        step.act(box);
        EXPECT_EQ(box.connection().get(), step.expected) << step.what;
    }
}

}  // namespace
}  // namespace velkora::testing
