/*
 * Checks the two steps by which bytes from a waiting sender are judged: extractJSONFrames cuts the
 * buffer into length-prefixed frames, and examineWaitingSender draws a finding from the messages
 * in it.
 */
#include <gtest/gtest.h>

#include "PipelineFixture.h"
#include "receiver/invitations/WaitingSenderFrames.h"

namespace velkora::testing {
namespace {

TEST(WaitingSenderFramesTest, OnlyWholeSmallJsonObjectFramesAreKept) {
    const std::string big = "{" + std::string(32'766, 'a');  // 32,767 bytes: the largest inspected
    const std::string tooBig = big + "a";
    // The explicit length of 7 keeps the zero byte and the closing brace; without it the string
    // would end at the zero.
    const std::string zero = std::string("{\"a\":\0}", 7);
    // The last prefix promises 9 bytes and only 3 follow. The frame big is kept though it is no
    // valid JSON, so extraction does not parse.
    const std::string buffer = framed("{\"type\":\"welcome\"}") + framed("[1]") + framed(zero) + framed(tooBig) +
                               framed(big) + framed("") + framed("{\"x\":1}") + std::string("\0\0\0\x09{\"y", 7);
    const auto frames = extractJSONFrames(buffer);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], "{\"type\":\"welcome\"}");
    EXPECT_EQ(frames[1], big);
    EXPECT_EQ(frames[2], "{\"x\":1}") << "the incomplete last frame ends the walk";
    EXPECT_TRUE(extractJSONFrames(std::string("\xff\xff\xff\xff{", 5)).empty()) << "a huge length waits for more";
}

TEST(WaitingSenderFramesTest, AnInvitationWinsAndOnlyAnOldWelcomeDecides) {
    struct Case {
        std::string buffer;
        WaitingSenderFinding finding;
    };
    // A pv up to 20 marks an old sender, but only as an integer. The largest unsigned value must
    // not wrap to -1, which would count as old. The first welcome decides, even without a pv.
    const std::vector<Case> cases{
        {framed(R"({"type":"welcome","pv":20})"), WaitingSenderFinding::oldSender},
        {framed(R"({"type":"welcome","pv":21})"), WaitingSenderFinding::nothingYet},
        {framed(R"({"type":"welcome","pv":"20"})"), WaitingSenderFinding::nothingYet},
        {framed(R"({"type":"welcome","pv":20.5})"), WaitingSenderFinding::nothingYet},
        {framed(R"({"type":"welcome","pv":18446744073709551615})"), WaitingSenderFinding::nothingYet},
        {framed(R"({"type":"welcome","pv":-1})"), WaitingSenderFinding::oldSender},
        {framed(R"({"type":"welcome"})") + framed(R"({"type":"welcome","pv":3})"), WaitingSenderFinding::nothingYet},
        {framed(R"({"type":"welcome","pv":20})") + framed(R"({"type":"sessionInvite","id":"X"})"),
         WaitingSenderFinding::invitation},
        {framed("{not json") + framed(R"({"type":"sessionInvite"})"), WaitingSenderFinding::invitation},
        {framed(R"({"type":7})"), WaitingSenderFinding::nothingYet},
    };
    for (const auto& c : cases) EXPECT_EQ(examineWaitingSender(c.buffer), c.finding) << c.buffer.substr(4);
}

}  // namespace
}  // namespace velkora::testing
