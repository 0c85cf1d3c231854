/*
 * Pins how sender and receiver settle on refresh rates. negotiate() collects one limit per stage,
 * takes the lowest as the ceiling, names the stage responsible and derives the selectable targets
 * and the starting rate. A receiver that reports no effective refresh rate takes a simpler path
 * with a single fixed rate, marked as legacy.
 */
#include <gtest/gtest.h>

#include "sender/video/FrameRatePolicy.h"

namespace velkora {
namespace {

using RefreshNegotiation::Stage;

// The common baseline: performance profile, 1080p, HEVC and a receiver maximum of 120. Tests
// override single fields to bring one limit into play. Passing no effHz selects the legacy path.
RefreshNegotiation::Inputs hevcReceiver(std::optional<int> effHz, std::optional<int> sourceHz) {
    RefreshNegotiation::Inputs in;
    in.profile = StreamingProfile::performance;
    in.receiverMaxFPS = 120;
    in.receiverEffectiveHz = effHz;
    in.sourceRefreshHz = sourceHz;
    in.encodeWidth = 1920;
    in.encodeHeight = 1080;
    in.codecIsHEVC = true;
    return in;
}

// Targets are steps up to the ceiling. A ceiling of 24 or 50 joins the list itself, while 100 adds
// neither 90 nor 100. The starting rate is the highest target that does not exceed 60, so a
// ceiling of 120 starts at 60 and one of 24 at 24.
TEST(RefreshNegotiation, CeilingStageTargetsAndInitialRate) {
    struct Case {
        const char* name;
        RefreshNegotiation::Inputs in;
        int ceiling;
        Stage stage;
        std::vector<int> targets;
        int initial;
    };
    // Takes the inputs by value, so a row's change stays in that row.
    auto with = [](RefreshNegotiation::Inputs in, auto change) {
        change(in);
        return in;
    };
    // In the first row several stages allow 120; the source is named because it precedes the
    // receiver's stages in the order.
    const Case cases[] = {
        {"120 Hz source, equal limits name the first", hevcReceiver(120, 120), 120, Stage::source, {20, 30, 60, 120}, 60},
        {"90 Hz source", hevcReceiver(120, 90), 90, Stage::source, {20, 30, 60, 90}, 60},
        {"receiver refresh 100 on a 120 Hz source", hevcReceiver(100, 120), 100, Stage::receiverEffective,
         {20, 30, 60}, 60},
        {"ceiling 24", hevcReceiver(24, 120), 24, Stage::receiverEffective, {20, 24}, 24},
        {"ceiling 15", hevcReceiver(15, 120), 15, Stage::receiverEffective, {15}, 15},
        {"unknown source counts as 60 and offers no high rates", hevcReceiver(120, std::nullopt), 60, Stage::source,
         {20, 30, 60}, 60},
        {"user limit comes first", with(hevcReceiver(120, 120), [](auto& in) { in.userLimitFPS = 30; }), 30,
         Stage::userLimit, {20, 30}, 30},
        {"H.264 held by its macroblock limit", with(hevcReceiver(120, 120), [](auto& in) {
             in.codecIsHEVC = false;
             in.encodeWidth = 7680;
             in.encodeHeight = 4320;
         }),
         15, Stage::senderEncoder, {15}, 15},
        {"decoder pixel rate", with(hevcReceiver(120, 120), [](auto& in) { in.decoderPixelRate = 1920LL * 1080 * 50; }),
         50, Stage::receiverDecoder, {20, 30, 50}, 50},
        {"efficiency profile", with(hevcReceiver(120, 120), [](auto& in) { in.profile = StreamingProfile::efficiency; }),
         60, Stage::profile, {20, 30, 60}, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = RefreshNegotiation::negotiate(c.in);
        EXPECT_FALSE(result.isLegacy);
        EXPECT_EQ(result.capabilityCeilingFPS, c.ceiling);
        EXPECT_EQ(result.limitingStage, c.stage);
        EXPECT_EQ(result.allowedTargets, c.targets);
        EXPECT_EQ(result.initialTargetFPS, c.initial);
    }
}

TEST(RefreshNegotiation, StageLimitsKeepTheirOrder) {
    auto in = hevcReceiver(120, 120);
    // A user limit of 0 is raised to 1; it does not mean "no limit".
    in.userLimitFPS = 0;
    in.codecIsHEVC = false;
    in.encodeWidth = 1280;
    in.encodeHeight = 720;
    const auto result = RefreshNegotiation::negotiate(in);
    // The list follows stage order, not size, which is why 575 sits in the middle. That figure is
    // the H.264 limit for 1280x720, or 80 * 45 = 3600 macroblocks. No decoder entry appears, as
    // the baseline sets no decoder pixel rate.
    const std::vector<RefreshNegotiation::StageLimit> expected{
        {Stage::userLimit, 1},         {Stage::source, 120},         {Stage::receiverEffective, 120},
        {Stage::receiverMaximum, 120}, {Stage::senderEncoder, 575},  {Stage::profile, 120},
        {Stage::productCeiling, 120}};
    EXPECT_EQ(result.stageLimits, expected);
    EXPECT_EQ(result.capabilityCeilingFPS, 1);
    EXPECT_EQ(result.allowedTargets, std::vector<int>{1});
}

// Without an effective refresh rate the result collapses to one number: ceiling, starting rate and
// sole target are equal, and one stage limit is listed. Code that reads the negotiated fields
// therefore works for these receivers as well.
TEST(RefreshNegotiation, ReceiverWithoutRefreshRateGetsThePolicyRate) {
    struct Case {
        const char* name;
        RefreshNegotiation::Inputs in;
        int fps;
        Stage stage;
    };
    auto h264Large = hevcReceiver(std::nullopt, 120);
    h264Large.codecIsHEVC = false;
    h264Large.encodeWidth = 7680;
    h264Large.encodeHeight = 4320;
    auto ceiling = hevcReceiver(std::nullopt, 120);
    ceiling.userLimitFPS = 24;
    const Case cases[] = {
        {"maxFPS 120 still one target", hevcReceiver(std::nullopt, 120), 120, Stage::receiverMaximum},
        {"H.264 limit", h264Large, 15, Stage::senderEncoder},
        {"user ceiling", ceiling, 24, Stage::userLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = RefreshNegotiation::negotiate(c.in);
        EXPECT_TRUE(result.isLegacy);
        EXPECT_EQ(result.legacyFPS, c.fps);
        EXPECT_EQ(result.capabilityCeilingFPS, c.fps);
        EXPECT_EQ(result.initialTargetFPS, c.fps);
        EXPECT_EQ(result.allowedTargets, std::vector<int>{c.fps});
        EXPECT_EQ(result.limitingStage, c.stage);
        EXPECT_EQ(result.stageLimits, (std::vector<RefreshNegotiation::StageLimit>{{c.stage, c.fps}}));
    }
}

}  // namespace
}  // namespace velkora
